#!/usr/bin/env bash
# tessel with SANS_GRAPHICS=window on a virtual display: the picture is the Tektronix screen,
# black on white, in a window named "tessel" (as large as the PNG where the display is large
# enough, scaled down to fit a smaller one); a key in the window or RETURN on the terminal
# goes on; closing the window goes on too, and the next picture opens a new window.
#
# Usage: tessel_window.sh TESSEL WINDOW_PROBE
# Exit status: 0 pass, 1 fail, 77 skipped (no xvfb-run).
set -uo pipefail
tessel=$1
probe=$2
screen=${SANS_XVFB_SCREEN:-1280x1024}

if [[ -z ${SANS_INSIDE_XVFB:-} ]]; then
  if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "xvfb-run is not installed: the window test is skipped"
    exit 77
  fi
  status=0
  for size in 1280x1024 800x600; do
    xvfb-run -a -s "-screen 0 ${size}x24" env SANS_INSIDE_XVFB=1 SANS_XVFB_SCREEN=$size \
      bash "$0" "$@" || status=1
  done
  exit $status
fi

source "$(dirname "${BASH_SOURCE[0]}")/../support/display_session.sh"
open_display_session tessel-window

fail() {
  echo "FAIL ($screen): $*"
  echo "--- stderr ---"
  cat "$work/err"
  exit 1
}

(cd "$work" && exec env SANS_DRIVES="$work" SANS_PICTURES="$work" SANS_GRAPHICS=window \
   "$tessel" <"$work/in" >"$work/out" 2>"$work/err") &
pid=$!
exec 3>"$work/in"
printf '1\n2\n9\n' >&3  # 64 x 64, a new mask, the picture
wait_count "fenetre : tessel 1024x780" "$work/err" 1 || fail "no window was opened"
size=$("$probe" wait tessel 20) || fail "no window named tessel on the display"
if [[ $screen == 1280x1024 ]]; then
  [[ $size == 1024x780 ]] || fail "window of $size instead of 1024x780"
  "$probe" compare tessel "$work/tessel-1.png" || fail "the window does not show the picture"
else
  # Scaled down, proportions kept, within the display.
  w=${size%x*} h=${size#*x}
  (( w <= 800 && h <= 600 && w * 780 / 1024 - h <= 1 && h - w * 780 / 1024 <= 1 )) ||
    fail "window of $size does not fit $screen"
  grep -qF "(montree en $size)" "$work/err" || fail "the scaled size is not reported"
fi

# Nothing more on standard input: only the key in the window answers.
sleep 1
(( $(grep -cF "OPTION   ?" "$work/out") >= 2 )) && fail "the picture did not wait"
"$probe" key tessel || fail "cannot press a key in the window"
wait_count "OPTION   ?" "$work/out" 2 || fail "the key in the window did not answer"

# The second picture in the same window; closing it answers.
printf '9\n' >&3
wait_count "fenetre : tessel 1024x780" "$work/err" 2 || fail "no second picture"
"$probe" close tessel || fail "cannot close the window"
wait_count "OPTION   ?" "$work/out" 3 || fail "closing the window did not answer"

# The third opens a new window; RETURN on the terminal answers.
printf '9\n' >&3
wait_count "fenetre : tessel 1024x780" "$work/err" 3 || fail "no third picture"
"$probe" wait tessel 20 >/dev/null || fail "no new window after the first was closed"
printf '\n' >&3
wait_count "OPTION   ?" "$work/out" 4 || fail "RETURN did not answer"

printf '1\n\n' >&3  # the end, without saving
exec 3>&-
wait "$pid"
status=$?
pid=
# The end without a name (its stop code belongs to the save dialogue, not to the window).
[[ $status == 0 || $status == 10 ]] || fail "tessel ended with status $status"
echo "$screen: the Tek screen in a window of $size; key, close and RETURN answered"
