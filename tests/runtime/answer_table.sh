#!/usr/bin/env bash
# Runs a table of dialogue cases: one line per case, each a program session with the piped
# answers of an operator, checked for what it must and must not do.
#
# Usage: answer_table.sh PROGRAM TABLE [BIN_DIR]
#
# A line of TABLE is "ID | SETUP | ANSWERS | STATUS | CHECKS" (blank lines and lines starting
# with # are skipped), or "define NAME = ANSWERS": {NAME} in the ANSWERS of the lines after it
# stands for these answers (a common start of session, say).
#   SETUP    bash lines run in a fresh drives directory with BIN_DIR first on the PATH; TESTS
#            names the tests directory (for fixture files), and `session PROGRAM 'A;B;...'`
#            runs a program of BIN_DIR with answers written as in ANSWERS (its screen is
#            dropped); "-" for none. No "|" here: it separates the columns
#   ANSWERS  the lines piped to the program, separated by ";" (an empty field is an empty line)
#   STATUS   the exit status expected
#   CHECKS   bash run in the drives directory after the program, every command must succeed;
#            besides the usual tools it has
#              shows TEXT       the screen holds TEXT (fixed string)
#              lacks TEXT       the screen does not hold TEXT
#              times N TEXT     the screen holds TEXT on exactly N lines
#              unchanged FILE   FILE is byte for byte as it was before the program ran
#              absent FILE      FILE does not exist
#              line FILE N TEXT line N of FILE (CR removed) is TEXT
#            and $OUT, the file holding the screen.
# The program runs as in the dialogue cases: cwd = SANS_DRIVES = SANS_PICTURES = the drives
# directory, SANS_GRAPHICS=png, TZ=UTC, SANS_PRINTER unset (PRN.TXT in the drives directory).
#
# Exit status: 0 every case passes, 1 a case failed, 2 the table could not be run.
set -uo pipefail

if [[ $# -lt 2 || $# -gt 3 ]]; then
  echo "usage: answer_table.sh PROGRAM TABLE [BIN_DIR]" >&2
  exit 2
fi
program=$(realpath -e "$1" 2>/dev/null) || { echo "program not found: $1" >&2; exit 2; }
table=$(realpath -e "$2" 2>/dev/null) || { echo "table not found: $2" >&2; exit 2; }
bin_dir=$(cd "${3:-$(dirname "$program")}" && pwd) || exit 2
TESTS=$(cd "$(dirname "$0")/.." && pwd)
export TESTS

work=$(mktemp -d "${TMPDIR:-/tmp}/sans-table.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT

shows() { grep -qF -- "$1" "$OUT" || { echo "  screen lacks: $1"; return 1; }; }
lacks() { ! grep -qF -- "$1" "$OUT" || { echo "  screen shows: $1"; return 1; }; }
times() {
  local n
  n=$(grep -cF -- "$2" "$OUT")
  [[ $n == "$1" ]] || { echo "  '$2' on $n lines, expected $1"; return 1; }
}
unchanged() {
  cmp -s "$1" "$work/before/$1" || { echo "  $1 was changed"; return 1; }
}
absent() { [[ ! -e $1 ]] || { echo "  $1 exists"; return 1; }; }
line() {
  local got
  got=$(sed -n "$2{s/\r\$//;p}" "$1")
  [[ $got == "$3" ]] || { echo "  line $2 of $1 is '$got', expected '$3'"; return 1; }
}

# The answers of a table line as the lines piped to a program.
answer_lines() { printf '%s\n' "${1//;/$'\n'}"; }
session() {
  answer_lines "$2" | env -u SANS_PRINTER SANS_PICTURES="$SANS_DRIVES" SANS_GRAPHICS=png TZ=UTC \
    timeout 20 "$1" >/dev/null 2>&1 || true
}
export -f answer_lines session

trim() {
  local s=$1
  s=${s#"${s%%[![:space:]]*}"}
  s=${s%"${s##*[![:space:]]}"}
  printf '%s' "$s"
}

failures=0
cases=0
declare -A defined=()
while IFS= read -r row || [[ -n $row ]]; do
  [[ -z ${row//[[:space:]]/} || $row =~ ^[[:space:]]*# ]] && continue
  if [[ $row =~ ^define[[:space:]]+([A-Za-z0-9_]+)[[:space:]]*=(.*)$ ]]; then
    defined[${BASH_REMATCH[1]}]=$(trim "${BASH_REMATCH[2]}")
    continue
  fi
  IFS='|' read -r id setup answers status checks <<<"$row"
  id=$(trim "$id")
  setup=$(trim "$setup")
  answers=$(trim "$answers")
  for name in "${!defined[@]}"; do answers=${answers//"{$name}"/${defined[$name]}}; done
  status=$(trim "$status")
  checks=$(trim "$checks")
  if [[ -z $id || -z $status || -z $checks ]]; then
    echo "bad line in $table: $row" >&2
    exit 2
  fi
  cases=$((cases + 1))
  drives=$work/$id
  rm -rf "$drives" "$work/before"
  mkdir -p "$drives"
  if [[ $setup != - ]]; then
    if ! (cd "$drives" && PATH="$bin_dir:$PATH" SANS_DRIVES="$drives" bash -e -c "$setup") \
        >"$work/setup.out" 2>&1; then
      echo "FAIL $id: setup failed"
      cat "$work/setup.out"
      failures=$((failures + 1))
      continue
    fi
  fi
  cp -R "$drives" "$work/before"
  OUT=$work/$id.out
  export OUT
  # The answers: ";" separates the lines; every line, the last one too, ends with LF.
  (cd "$drives" && answer_lines "$answers" |
    env -u SANS_PRINTER SANS_DRIVES="$drives" SANS_PICTURES="$drives" SANS_GRAPHICS=png TZ=UTC \
      timeout 20 "$program" >"$OUT" 2>"$work/$id.err")
  got=$?
  result=ok
  if [[ $got != "$status" ]]; then
    echo "  exit status $got, expected $status"
    result=failed
  fi
  if ! (cd "$drives" && eval "$checks"); then result=failed; fi
  if [[ $result != ok ]]; then
    echo "FAIL $id"
    tail -n 12 "$OUT" | sed 's/^/       | /'
    sed 's/^/       ! /' "$work/$id.err" | head -n 5
    failures=$((failures + 1))
  else
    echo "ok   $id"
  fi
done <"$table"

if [[ $cases == 0 ]]; then
  echo "no case in $table" >&2
  exit 2
fi
if [[ $failures != 0 ]]; then
  echo "$failures of $cases case(s) failed"
  exit 1
fi
exit 0
