# Sourced by the tests that drive a program whose pictures go to a virtual display
# (tests/plotting/window_test.sh, tests/terminal/tessel_window.sh, tests/terminal/xterm_tek.sh).
#
# open_display_session NAME: a scratch directory `work` (NAME.*, removed at exit) holding the
# fifo $work/in that feeds the program's standard input; `pid`, once the script has started
# the program in the background, is killed at exit if it still runs.
open_display_session() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX") || exit 1
  pid=
  trap 'exec 3>&- 2>/dev/null; [[ -n $pid ]] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
  mkfifo "$work/in"
}

# wait_count TEXT FILE [COUNT]: waits up to 20 s until FILE holds TEXT COUNT times (1 unless
# given); fails at once when the program has ended.
wait_count() {
  local text=$1 file=$2 count=${3:-1}
  for _ in $(seq 200); do
    (( $(grep -cF -- "$text" "$file" 2>/dev/null) >= count )) && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
