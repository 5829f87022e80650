#!/usr/bin/env bash
# Every manual page of man/ renders without a warning, in a UTF-8 locale and in the C locale
# (an ASCII terminal, where the pages' fallbacks stand in for the characters it lacks): no
# output at all from `groff -ww -man -z` (-Tutf8, and -Tascii with the terminal fallbacks
# that man loads), no warning from `man --warnings -l`, nothing on standard error from
# `env -i man -l`; its source is plain ASCII (other characters, and control characters but
# the tab, are written as groff escapes) and its .TH names the page as the file does.
# Usage: check_man_pages.sh MAN_DIR
set -uo pipefail
dir=${1:?usage: check_man_pages.sh MAN_DIR}
export LC_ALL=C.UTF-8 MANWIDTH=80
shopt -s nullglob
pages=("$dir"/*.[157])
((${#pages[@]})) || { echo "no manual page in $dir" >&2; exit 1; }
failed=0
fail() { echo "FAIL $page: $*" >&2; failed=1; }
for page in "${pages[@]}"; do
  name=$(basename "$page")
  before=$failed; failed=0
  out=$(groff -ww -man -Tutf8 -z "$page" 2>&1)
  [[ -z $out ]] || fail "groff -ww says:"$'\n'"$out"
  out=$(man --warnings -l "$page" 2>&1 >/dev/null)
  [[ -z $out ]] || fail "man --warnings says:"$'\n'"$out"
  out=$(groff -ww -man -Tascii -mtty-char -z "$page" 2>&1)
  [[ -z $out ]] || fail "groff -ww -Tascii says:"$'\n'"$out"
  out=$(env -i LC_ALL=C MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [[ -z $out ]] || fail "in the C locale, man --warnings says:"$'\n'"$out"
  out=$(env -i man -l "$page" 2>&1 >/dev/null)
  [[ -z $out ]] || fail "env -i man -l says:"$'\n'"$out"
  if LC_ALL=C grep -n $'[^[:print:]\t]' "$page" >&2; then
    fail "characters outside printable ASCII (write them as groff escapes)"
  fi
  th=$(sed -n 's/^\.TH[[:space:]]\{1,\}\([^[:space:]]*\)[[:space:]]\{1,\}\([^[:space:]]*\).*/\1.\2/p' "$page" | head -n 1)
  [[ ${th,,} == "${name,,}" ]] || fail ".TH names it \"$th\""
  ((failed)) || echo "ok   $name"
  ((failed |= before))
done
exit $failed
