#!/usr/bin/env bash
# Bad files at every open: each case of bad_files.table damages one file of a session's
# drives (after a first complete run of the session has written its stored files), runs the
# session again (with the same answers, or with those of `answers.again`: a session that uses
# the stored parameters instead of recomputing them), and checks that the program ends within the time limit with one of the
# expected statuses, shows the expected message, and raises no sanitizer report.
#
# Usage: bad_files.sh BIN_DIR SESSIONS_DIR TABLE [CASE_ID...]
# Exit status: 0 every case passes, 1 a case fails, 77 none of the programs is built yet.
#
# Table lines: ID PROGRAM RUN FILE DAMAGE STATUSES MESSAGE...
#   RUN       full: the damaged run answers as the first one; again: with `answers.again`
#   FILE      path in the drives directory (e.g. C/DATA/SREGV.P)
#   DAMAGE    empty | half | tail10 | header_only | wrong_marker | bad_length | bad_trailer |
#             last_int32 | monitor_text | line1_col:COL:TEXT | line:N:TEXT | garbage
#   STATUSES  allowed exit statuses, separated by "|"
#   MESSAGE   a fixed text expected in the output (standard output and error)
# In the TEXT of a damage, "_" stands for a blank. SANS_BAD_FILE_SHOW=N shows the last N lines
# of every case's output; SANS_BAD_FILE_KEEP=1 keeps the drives and outputs of every case.
set -uo pipefail
bin_dir=$(cd "$1" && pwd) || exit 2
sessions=$(cd "$2" && pwd) || exit 2
table=$3
shift 3
only=("$@")
limit=${SANS_BAD_FILE_TIMEOUT:-20}
export PATH=$bin_dir:$PATH

work=$(mktemp -d "${TMPDIR:-/tmp}/sans-bad.XXXXXX") || exit 2
if [[ -n ${SANS_BAD_FILE_KEEP:-} ]]; then
  echo "outputs kept in $work"
else
  trap 'rm -rf "$work"' EXIT
fi

env_of() {
  local session=$1 line
  env_args=()
  [[ -f $session/env ]] || return 0
  while IFS= read -r line; do [[ -n $line && $line != \#* ]] && env_args+=("$line"); done <"$session/env"
}

# run PROGRAM DIR SESSION ANSWERS: status in $status; output in DIR.out (stdout then stderr).
run() {
  local program=$1 dir=$2 session=$3 answers=$4
  env_of "$session"
  (cd "$dir" && exec env -u SANS_PRINTER SANS_DRIVES="$dir" SANS_PICTURES="$dir" SANS_GRAPHICS=png \
     "${env_args[@]}" timeout --kill-after=2 "$limit" "$bin_dir/$program") \
    <"$answers" >"$dir.stdout" 2>"$dir.stderr"
  status=$?
  cat "$dir.stdout" "$dir.stderr" >"$dir.out"
}

# The drives of a session after one complete run: its stored files are then on disk.
declare -A primed
prime() {
  local program=$1 session=$sessions/$1 dir=$work/prime.$1
  [[ -n ${primed[$program]:-} ]] && return 0
  mkdir -p "$dir"
  if [[ -d $session/drives ]]; then cp -R "$session/drives/." "$dir/"; fi
  if [[ -f $session/setup ]]; then
    (cd "$dir" && SANS_DRIVES="$dir" bash -e "$session/setup") >/dev/null 2>&1 || return 1
  fi
  run "$program" "$dir" "$session" "$session/answers"
  primed[$program]=1
}

put_byte() { printf "\\x$2" | dd of="$1" bs=1 seek="$3" conv=notrunc 2>/dev/null; }

damage() {
  local f=$1 how=$2 size
  size=$(stat -c %s "$f")
  case $how in
    empty) : >"$f" ;;
    half) truncate -s $((size / 2)) "$f" ;;
    tail10) truncate -s $((size > 10 ? size - 10 : 0)) "$f" ;;
    header_only) truncate -s 256 "$f" ;;
    wrong_marker) put_byte "$f" 58 0 ;;                 # "X" instead of 0x4B
    bad_length) put_byte "$f" 90 1 ;;                   # a length byte above the end marker
    bad_trailer)                                         # the first block's trailing length
      local l
      l=$(od -An -tu1 -j1 -N1 "$f" | tr -d ' ')
      [[ $l == 129 ]] && l=128
      put_byte "$f" 7f $((2 + l)) ;;
    last_int32)                                          # the last 4 data bytes: 0x7FFFFFFF
      put_byte "$f" ff $((size - 6)); put_byte "$f" ff $((size - 5))
      put_byte "$f" ff $((size - 4)); put_byte "$f" 7f $((size - 3)) ;;
    monitor_text) printf 'MONITEUR' | dd of="$f" bs=1 seek=30 conv=notrunc 2>/dev/null ;;
    line1_col:*)                                         # text over line 1 from column COL
      local rest=${how#line1_col:} col text
      col=${rest%%:*}; text=${rest#*:}; text=${text//_/ }
      printf '%s' "$text" | dd of="$f" bs=1 seek=$((col - 1)) conv=notrunc 2>/dev/null ;;
    line:*)                                              # line N replaced by TEXT
      local rest=${how#line:} n text
      n=${rest%%:*}; text=${rest#*:}; text=${text//_/ }
      awk -v n="$n" -v t="$text" 'NR == n { printf "%s\r\n", t; next } { print }' "$f" >"$f.new" &&
        mv "$f.new" "$f" ;;
    garbage) head -c 4096 /dev/zero | tr '\0' '\377' >"$f" ;;
    *) echo "unknown damage $how" >&2; return 1 ;;
  esac
}

failures=0
ran=0
while read -r id program run_with file how statuses message; do
  [[ -z $id || $id == \#* ]] && continue
  if [[ ${#only[@]} -gt 0 && ! " ${only[*]} " == *" $id "* ]]; then continue; fi
  if [[ ! -x $bin_dir/$program ]]; then
    echo "skipped $id: $program is not built yet"
    continue
  fi
  ran=$((ran + 1))
  if ! prime "$program"; then
    echo "FAIL $id: the session of $program could not be prepared"
    failures=$((failures + 1))
    continue
  fi
  dir=$work/$id
  cp -R "$work/prime.$program" "$dir"
  if [[ ! -f $dir/$file ]]; then
    echo "FAIL $id: the session leaves no $file to damage"
    failures=$((failures + 1))
    continue
  fi
  damage "$dir/$file" "$how" || { failures=$((failures + 1)); continue; }
  answers=$sessions/$program/answers
  [[ $run_with == again ]] && answers=$answers.again
  run "$program" "$dir" "$sessions/$program" "$answers"
  verdict=ok
  if [[ $status == 124 || $status == 137 ]]; then
    verdict="no end within $limit s (hang)"
  elif grep -qE 'Sanitizer|runtime error:' "$dir.stderr"; then
    verdict="sanitizer report: $(grep -m1 -E 'ERROR|runtime error' "$dir.stderr")"
  elif [[ ! "|$statuses|" == *"|$status|"* ]]; then
    verdict="exit status $status, expected $statuses"
  elif ! grep -aqF -- "$message" "$dir.out"; then
    verdict="no message \"$message\""
  fi
  if [[ $verdict == ok ]]; then
    printf 'ok   %-32s status %s: %s\n' "$id" "$status" "$message"
    if [[ -n ${SANS_BAD_FILE_SHOW:-} ]]; then
      grep -av '^ *$' "$dir.out" | tail -n "$SANS_BAD_FILE_SHOW" | sed 's/^/       | /'
    fi
  else
    printf 'FAIL %-32s %s\n' "$id" "$verdict"
    grep -av '^ *$' "$dir.out" | tail -n 4 | sed 's/^/       | /'
    failures=$((failures + 1))
  fi
done <"$table"

if [[ $ran -eq 0 ]]; then
  echo "SKIP: none of the programs is built yet"
  exit 77
fi
if [[ $failures -ne 0 ]]; then
  echo "$failures bad-file case(s) failed"
  exit 1
fi
echo "ok: $ran bad-file cases"
