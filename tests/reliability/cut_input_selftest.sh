#!/usr/bin/env bash
# Checks that cut_input.sh tells a program that ends cleanly at every cut from one that
# leaves a half-written or temporary file, replaces a stored file, hangs or ends with another
# status. Usage: cut_input_selftest.sh FILE_CHECK
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
file_check=$1
failures=0
for mode in good half temporary replace hang zero; do
  FAKE_MODE=$mode SANS_CUT_TIMEOUT=2 bash "$here/cut_input.sh" "$here/selftest/fake_program.sh" \
    "$here/selftest/session" "$here/selftest" "$file_check" >"${TMPDIR:-/tmp}/cut-selftest.$$" 2>&1
  status=$?
  want=1
  [[ $mode == good ]] && want=0
  if [[ $status -ne $want ]]; then
    echo "FAIL mode $mode: cut_input.sh ended with $status, expected $want"
    cat "${TMPDIR:-/tmp}/cut-selftest.$$"
    failures=$((failures + 1))
  else
    echo "ok   mode $mode: $(head -n 1 "${TMPDIR:-/tmp}/cut-selftest.$$")"
  fi
done
rm -f "${TMPDIR:-/tmp}/cut-selftest.$$"
exit $((failures > 0))
