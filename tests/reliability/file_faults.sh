#!/usr/bin/env bash
# A fault at every file operation: replays a complete scripted session of a program with the
# Nth writing file operation (create, write, fsync, link, rename, close) made to fail with
# ENOSPC or EIO, or the program killed by SIGKILL or SIGTERM just before it, for N = 1, 2, ...
# until N is past the session's last operation (the file layer's SANS_FILE_FAULT hook says on
# standard error when the fault is reached). After each run:
#   - the program ended within the time limit, without a crash, an internal error or a
#     sanitizer report (a killed program may end by the signal or with 128 + its number);
#   - every file that was there before is as it was or as the complete session leaves it;
#     every new file is the complete session's or a complete file of its kind (FILE_CHECK);
#   - no temporary is left, except after a kill between the link of a replaced file's
#     temporary and its rename (or, with SANS_FILE_NO_TMPFILE=1, standing for a file system
#     without unnamed files, between a temporary's creation and its rename): a dot-file of the
#     protocol that no process holds any more (stale, removed by a later writer);
#   - every file that the screen says was created ("CREE", "ENREGISTRE", "image :") exists
#     and is complete.
#
# Usage: file_faults.sh PROGRAM SESSION_DIR BIN_DIR FILE_CHECK [MODES...]
# MODES default to ENOSPC EIO KILL TERM. SESSION_DIR is laid out as for cut_input.sh.
# Exit status: 0 every run passes, 1 a run fails, 77 the program is not built yet (skipped).
set -uo pipefail

if [[ $# -lt 4 ]]; then
  echo "usage: file_faults.sh PROGRAM SESSION_DIR BIN_DIR FILE_CHECK [MODES...]" >&2
  exit 2
fi
# The drives as the session starts, and its environment.
source "$(dirname "${BASH_SOURCE[0]}")/session.sh"
open_session "$1" "$2" "$3" "$4" faults
shift 4
modes=("$@")
[[ ${#modes[@]} -eq 0 ]] && modes=(ENOSPC EIO KILL TERM)

# run DIR FAULT: the program in a copy of the template, status in DIR.status.
run() {
  local dir=$1 fault=$2
  rm -rf "$dir"
  cp -R "$template" "$dir"
  # The inner shell's report of a program killed by a signal goes nowhere.
  ( (cd "$dir" && exec env -u SANS_PRINTER SANS_DRIVES="$dir" SANS_PICTURES="$dir" \
       SANS_GRAPHICS=png SANS_FILE_FAULT="$fault" "${env_args[@]}" \
       timeout --kill-after=2 "$limit" "$program" 2>"$dir.stderr") \
      <"$session/answers" >"$dir.stdout"; echo $? >"$dir.status") 2>/dev/null
}


# The files the screen says were stored, one leaf name (a glob) per line.
claimed() {
  local dir=$1
  sed -nE 's/.*FICHIER +([A-Za-z0-9]+) +EXT\.= *([0-9]+) CREE.*/\1 \2/p' "$dir.stdout" |
    while read -r stem ext; do printf '%s.%02d\n' "$stem" "$((10#$ext))"; done
  sed -nE 's/.*SPECTRE +([0-9]+\.[0-9]+) +CREE.*/??\1/p' "$dir.stdout"
  sed -nE 's/.*SPECTRE +[^ ]*\\([^ \\]+) +ENREGISTRE.*/\1/p' "$dir.stdout"
  sed -nE 's/.*FICHIER MASQUE : [^ ]*\\([^ \\]+) +ENREGISTRE.*/\1/p' "$dir.stdout"
  sed -nE 's/^image : .*\/([^/]+)$/\1/p' "$dir.stderr"
}

complete_session ""

failures=0
fail() {
  echo "FAIL $mode at file operation $n ($(sed -nE 's/^SANS_FILE_FAULT: operation [0-9]+ \((.*)\)$/\1/p' "$cut.stderr")): $*"
  failures=$((failures + 1))
}

summary=()
for mode in "${modes[@]}"; do
  n=0
  while true; do
    n=$((n + 1))
    cut=$work/cut
    run "$cut" "$n:$mode"
    status=$(cat "$cut.status")
    reached=0
    grep -q '^SANS_FILE_FAULT: operation' "$cut.stderr" && reached=1
    if [[ $status == 124 || ($status == 137 && $mode != KILL) ]]; then
      fail "no end within $limit s (hang)"
    elif [[ $status == 70 || $status == 134 || $status == 136 || $status == 139 ]]; then
      fail "crash or internal error (status $status)"; head -n 5 "$cut.stderr"
    fi
    if grep -qE 'Sanitizer|runtime error:|erreur interne' "$cut.stderr"; then
      fail "sanitizer report or internal error:"; head -n 30 "$cut.stderr"
    fi
    while IFS= read -r rel; do
      rel=${rel#./}
      base=$(basename "$rel")
      if [[ $base == .* ]]; then
        if [[ ($mode == KILL || $mode == TERM) && $base =~ \.sans-(new-)?[0-9a-f]{16}$ ]] &&
           flock -n "$cut/$rel" true; then
          continue  # a replaced file's temporary, stale: its writer is gone
        fi
        fail "temporary file left: $rel"
        continue
      fi
      sum=$(cd "$cut" && sha256sum "$rel" | cut -d' ' -f1)
      if [[ ${base^^} == PRN.TXT ]]; then
        # A killed program's listing is a beginning of the complete one; after a failed
        # spectrum a series goes on, so only the kills are held to that.
        if [[ $mode == KILL || $mode == TERM ]]; then
          size=$(stat -c %s "$cut/$rel")
          if [[ ! -f $full/$rel ]] || ! cmp -s -n "$size" "$cut/$rel" "$full/$rel"; then
            fail "the printer file $rel is not a beginning of the complete session's listing"
          fi
        fi
        continue
      fi
      if grep -qxF "$sum  ./$rel" "$work/before.sums" || grep -qxF "$sum  ./$rel" "$work/full.sums"; then
        continue
      fi
      if grep -q "  ./$rel\$" "$work/before.sums" && ! grep -q "  ./$rel\$" "$work/full.sums"; then
        fail "stored file $rel replaced by something the complete session does not write"
      elif ! verdict=$("$file_check" "$cut/$rel"); then
        fail "file $rel left behind: ${verdict#*: }"
      fi
    done < <(cd "$cut" && find . -type f | LC_ALL=C sort)
    while IFS= read -r line; do
      rel=${line#*  ./}
      if [[ ! -e $cut/$rel ]]; then fail "stored file $rel removed"; fi
    done <"$work/before.sums"
    while IFS= read -r leaf; do
      [[ -z $leaf ]] && continue
      found=$(find "$cut" -type f -iname "$leaf" | head -n 1)
      if [[ -z $found ]]; then
        fail "the screen says $leaf was stored, and it is not there"
      elif ! verdict=$("$file_check" "$found"); then
        fail "the screen says $leaf was stored, and it is not complete: ${verdict#*: }"
      fi
    done < <(claimed "$cut")
    if [[ $reached -eq 0 ]]; then
      [[ $n -eq 1 ]] && fail "the fault was never reached: the session writes nothing, or the hook is gone"
      break
    fi
    if [[ $n -ge 5000 ]]; then fail "more than 5000 file operations"; break; fi
  done
  summary+=("$mode: $((n - 1)) operations")
done

if [[ $failures -ne 0 ]]; then
  echo "$failures failure(s) in the faulted sessions of $(basename "$program")"
  exit 1
fi
echo "ok: $(basename "$program"), a fault at every file operation (${summary[*]}); files whole or absent"
