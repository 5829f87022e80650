#!/usr/bin/env bash
# End of input at every prompt: replays a complete scripted session of a program cut after
# every answer (the first k lines of its answers, k = 0 ... all-1) and checks each cut:
#   - it ends within the time limit with exit status 3 (end of input) and no sanitizer report;
#   - no stored file is replaced and no file is left half-written: a file that was there
#     before is as it was, or byte-identical to the same file after the complete session; a
#     new file is the complete session's, or a complete file of its kind as FILE_CHECK judges
#     it (a state the session passes through, e.g. a parameter file created empty at the
#     start); the printer file holds a beginning of the complete session's listing; no
#     temporary dot-file is left behind.
#
# Usage: cut_input.sh PROGRAM SESSION_DIR BIN_DIR FILE_CHECK
# SESSION_DIR holds `answers` and optionally `setup`, `drives/`, `env` and `status` (the exit
# status of the complete session, default 0), as a dialogue case does.
# Exit status: 0 every cut passes, 1 a cut fails, 77 the program is not built yet (skipped).
set -uo pipefail

if [[ $# -ne 4 ]]; then
  echo "usage: cut_input.sh PROGRAM SESSION_DIR BIN_DIR FILE_CHECK" >&2
  exit 2
fi
# The drives as the session starts, and its environment.
source "$(dirname "${BASH_SOURCE[0]}")/session.sh"
open_session "$1" "$2" "$3" "$4" cut

# run DIR ANSWERS_FILE: the program in a copy of the template, status in DIR.status.
run() {
  local dir=$1 answers=$2
  rm -rf "$dir"
  cp -R "$template" "$dir"
  (cd "$dir" && exec env -u SANS_PRINTER SANS_DRIVES="$dir" SANS_PICTURES="$dir" \
     SANS_GRAPHICS=png "${env_args[@]}" timeout --kill-after=2 "$limit" "$program") \
    <"$answers" >"$dir.stdout" 2>"$dir.stderr"
  echo $? >"$dir.status"
}


total=$(wc -l <"$session/answers")
complete_session "$session/answers"

failures=0
fail() {
  echo "FAIL cut after $k of $total answers: $*"
  failures=$((failures + 1))
}

for ((k = 0; k < total; k++)); do
  head -n "$k" "$session/answers" >"$work/answers.$k"
  cut=$work/cut
  run "$cut" "$work/answers.$k"
  status=$(cat "$cut.status")
  if [[ $status == 124 || $status == 137 ]]; then
    fail "no end within $limit s (hang)"
  elif [[ $status != 3 ]]; then
    fail "exit status $status instead of 3"
  fi
  if grep -qE 'Sanitizer|runtime error:' "$cut.stderr"; then
    fail "sanitizer report:"; head -n 30 "$cut.stderr"
  fi
  while IFS= read -r rel; do
    rel=${rel#./}
    base=$(basename "$rel")
    if [[ $base == .* ]]; then
      fail "temporary file left: $rel"
      continue
    fi
    sum=$(cd "$cut" && sha256sum "$rel" | cut -d' ' -f1)
    if [[ ${base^^} == PRN.TXT ]]; then
      size=$(stat -c %s "$cut/$rel")
      if [[ ! -f $full/$rel ]] || ! cmp -s -n "$size" "$cut/$rel" "$full/$rel"; then
        fail "the printer file $rel is not a beginning of the complete session's listing"
      fi
      continue
    fi
    if grep -qxF "$sum  ./$rel" "$work/before.sums" || grep -qxF "$sum  ./$rel" "$work/full.sums"; then
      continue
    fi
    if grep -q "  ./$rel\$" "$work/before.sums"; then
      fail "stored file $rel replaced by something the complete session does not write"
    elif ! verdict=$("$file_check" "$cut/$rel"); then
      fail "file $rel left behind: ${verdict#*: }"
    fi
  done < <(cd "$cut" && find . -type f | LC_ALL=C sort)
  while IFS= read -r line; do
    rel=${line#*  ./}
    if [[ ! -e $cut/$rel && -e $full/$rel ]]; then fail "stored file $rel removed"; fi
  done <"$work/before.sums"
done

if [[ $failures -ne 0 ]]; then
  echo "$failures failure(s) in $total cuts of $(basename "$program")"
  exit 1
fi
echo "ok: $total cuts of $(basename "$program"), each ended with status 3, files intact"
