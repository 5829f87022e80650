#!/usr/bin/env bash
# Checks the case runner itself: every case of BAD_DIR must fail the way its harness_expect
# file says (line 1 the runner's exit status, each further line a text its report must
# contain, one per FAIL line of the report: a case fails for its stated reasons only), and
# SANS_UPDATE_CASES=1 / =all must rebuild a good case of GOOD_DIR that then passes.
#
# Usage: self_test.sh RUNNER PROBE BAD_DIR GOOD_DIR BIN_DIR
set -uo pipefail
runner=$1 probe=$2 bad_dir=$3 good_dir=$4 bin_dir=$5
failures=0
fail() {
  echo "SELF-TEST FAILURE: $*"
  failures=$((failures + 1))
}

for case_dir in "$bad_dir"/*/; do
  name=$(basename "$case_dir")
  want_status=$(sed -n 1p "$case_dir/harness_expect")
  # Only the case that hangs is given a short limit: the others must not time out on a
  # loaded machine (sanitizer builds, parallel tests).
  limit=25
  [[ $name == hang ]] && limit=2
  report=$(SANS_CASE_TIMEOUT=$limit bash "$runner" "$probe" "$case_dir" "$bin_dir" 2>&1)
  got_status=$?
  if [[ $got_status != "$want_status" ]]; then
    fail "$name: runner status $got_status, expected $want_status"$'\n'"$report"
    continue
  fi
  texts=0
  ok=1
  while IFS= read -r want_text; do
    texts=$((texts + 1))
    if [[ $report != *"$want_text"* ]]; then
      fail "$name: report lacks '$want_text'"$'\n'"$report"
      ok=0
    fi
  done < <(sed -n '2,$p' "$case_dir/harness_expect")
  fails=$(grep -c '^FAIL ' <<<"$report")
  if [[ $want_status == 1 && $fails != "$texts" ]]; then
    fail "$name: $fails FAIL lines, expected $texts"$'\n'"$report"
    ok=0
  fi
  [[ $ok == 1 ]] && echo "ok $name"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/sans-selftest.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT

# Every good case passes as it stands.
for case_dir in "$good_dir"/*/; do
  bash "$runner" "$probe" "$case_dir" "$bin_dir" >"$work/out" 2>&1 ||
    fail "$(basename "$case_dir") does not pass:"$'\n'"$(cat "$work/out")"
done

# SANS_UPDATE_CASES=1 rewrites stdout and status and refreshes the listed files only.
cp -R "$good_dir/full" "$work/one"
rm "$work/one/stdout" "$work/one/status"
printf 'stale\n' >"$work/one/expected/C/DATA/OUT.TXT"
rm "$work/one/expected/C/DATA/IN.TXT"
SANS_UPDATE_CASES=1 bash "$runner" "$probe" "$work/one" "$bin_dir" >/dev/null 2>&1 ||
  fail "update=1 failed"
cmp -s "$work/one/stdout" "$good_dir/full/stdout" || fail "update=1: stdout not rewritten"
cmp -s "$work/one/status" "$good_dir/full/status" || fail "update=1: status not rewritten"
cmp -s "$work/one/expected/C/DATA/OUT.TXT" "$good_dir/full/expected/C/DATA/OUT.TXT" ||
  fail "update=1: listed file not refreshed"
[[ ! -e $work/one/expected/C/DATA/IN.TXT ]] || fail "update=1 added a file that was not listed"
bash "$runner" "$probe" "$work/one" "$bin_dir" >/dev/null 2>&1 || fail "updated case fails"

# SANS_UPDATE_CASES=all adds every file the program created or changed, and nothing that
# drives/ or setup put there unchanged.
cp -R "$good_dir/full" "$work/all"
rm -r "$work/all/expected" "$work/all/stdout"
mkdir "$work/all/expected"
SANS_UPDATE_CASES=all bash "$runner" "$probe" "$work/all" "$bin_dir" >/dev/null 2>&1 ||
  fail "update=all failed"
diff -r "$work/all/expected" "$good_dir/full/expected" >"$work/out" 2>&1 ||
  fail "update=all: expected/ differs from the reference:"$'\n'"$(cat "$work/out")"

# The temporary drives directories are removed.
# (in a temporary directory of its own: the cases of other tests running at the same time
# make and remove theirs in the common one)
mkdir "$work/tmp"
TMPDIR=$work/tmp bash "$runner" "$probe" "$good_dir/full" "$bin_dir" >/dev/null 2>&1
left=$(find "$work/tmp" -mindepth 1 -maxdepth 1 | wc -l)
[[ $left == 0 ]] || fail "the runner left its temporary directory behind"

if [[ $failures != 0 ]]; then
  echo "$failures self-test failure(s)"
  exit 1
fi
echo "harness self-test passed"
