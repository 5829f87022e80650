#!/usr/bin/env bash
# grafel with SANS_GRAPHICS=window on a virtual display: the picture must appear in a window
# named "grafel", show exactly what the PNG holds, and a key pressed in the window must answer
# the wait for a key. Closing the window answers as a key does, and the next picture opens a
# new window.
#
# Usage: window_test.sh GRAFEL WINDOW_PROBE CASE_DIR
#   CASE_DIR/drives/  the drives directory
#   CASE_DIR/before   the answers up to the picture
#   CASE_DIR/after    the answers after it
# Exit status: 0 pass, 1 fail, 77 skipped (no xvfb-run).
set -uo pipefail
grafel=$1
probe=$2
case_dir=$3

if [[ -z ${SANS_INSIDE_XVFB:-} ]]; then
  if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "xvfb-run is not installed: the window test is skipped"
    exit 77
  fi
  exec xvfb-run -a -s "-screen 0 1024x768x24" env SANS_INSIDE_XVFB=1 bash "$0" "$@"
fi

source "$(dirname "${BASH_SOURCE[0]}")/../support/display_session.sh"
open_display_session grafel-window
cp -R "$case_dir/drives/." "$work/"

fail() {
  echo "FAIL: $*"
  echo "--- stdout ---"
  cat "$work/out"
  echo "--- stderr ---"
  cat "$work/err"
  exit 1
}

(cd "$work" && exec env SANS_DRIVES="$work" SANS_PICTURES="$work" SANS_GRAPHICS=window \
   "$grafel" <"$work/in" >"$work/out" 2>"$work/err") &
pid=$!
exec 3>"$work/in"
cat "$case_dir/before" >&3

wait_count "fenetre : grafel 640x480" "$work/err" || fail "no window was opened"
size=$("$probe" wait grafel 20) || fail "no window named grafel on the display"
[[ $size == 640x480 ]] || fail "window of $size instead of 640x480"
"$probe" compare grafel "$work/grafel-1.png" || fail "the window does not show the picture"

# Nothing more is on standard input: only the key in the window can answer.
grep -qF "Voulez vous sauvegarder" "$work/out" && fail "the wait for a key did not wait"
"$probe" key grafel || fail "cannot press a key in the window"
wait_count "Voulez vous sauvegarder" "$work/out" || fail "the key in the window did not answer"

# Key 5 of the options menu draws the picture again, in the same window; closing the window
# answers its wait.
printf 'N\n5\n' >&3
wait_count "fenetre : grafel 640x480" "$work/err" 2 || fail "no second picture"
"$probe" close grafel || fail "cannot close the window"
wait_count "Voulez vous sauvegarder" "$work/out" 2 || fail "closing the window did not answer"
# The next picture opens a new window.
printf 'N\n5\n' >&3
wait_count "fenetre : grafel 640x480" "$work/err" 3 || fail "no third picture"
"$probe" wait grafel 20 >/dev/null || fail "no new window after the first was closed"
"$probe" key grafel || fail "cannot press a key in the new window"
wait_count "Voulez vous sauvegarder" "$work/out" 3 || fail "the key in the new window did not answer"

cat "$case_dir/after" >&3
exec 3>&-
wait "$pid"
status=$?
pid=
[[ $status == 0 ]] || fail "grafel ended with status $status"
echo "window showed the picture and took the key; a closed window answered and came back"
