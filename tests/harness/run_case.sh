#!/usr/bin/env bash
# Runs one dialogue case: a program with scripted answers in a fresh drives directory, then
# compares its exit status, its standard output and the files it leaves with the case.
#
# Usage: run_case.sh PROGRAM CASE_DIR [BIN_DIR]
#
# A case directory holds:
#   answers    the lines piped to standard input (required; may be empty)
#   setup      optional bash lines run in the drives directory before the program, with
#              BIN_DIR first on PATH (e.g. `mkdir -p C/DATA && rawrun C/DATA/ZI0500.DAT ...`)
#   drives/    optional files copied into the drives directory first
#   env        optional NAME=value lines added to the program's environment
#   stdout     expected standard output, compared exactly
#   expected/  files expected in the drives directory afterwards (same relative paths),
#              compared byte for byte
#   status     optional expected exit status (default 0)
#
# The program runs with cwd = SANS_DRIVES = SANS_PICTURES = the drives directory and
# SANS_GRAPHICS=png; SANS_PRINTER is unset (so the printer file is PRN.TXT in the drives
# directory). Lines of `env` override all of these.
#
# SANS_UPDATE_CASES=1 writes the actual stdout and status into the case and refreshes the
# files already listed in expected/ instead of comparing. SANS_UPDATE_CASES=all also copies
# into expected/ every file the run created or changed (files from drives/ and setup that the
# program left unchanged are not copied).
#
# Exit status: 0 the case passes (or was updated), 1 a mismatch, 2 the case could not be run.
set -uo pipefail

if [[ $# -lt 2 || $# -gt 3 ]]; then
  echo "usage: run_case.sh PROGRAM CASE_DIR [BIN_DIR]" >&2
  exit 2
fi
program=$(realpath -e "$1" 2>/dev/null) || { echo "program not found: $1" >&2; exit 2; }
case_dir=$(cd "$2" 2>/dev/null && pwd) || { echo "no case directory: $2" >&2; exit 2; }
bin_dir=${3:-$(dirname "$program")}
bin_dir=$(cd "$bin_dir" 2>/dev/null && pwd) || { echo "no bin directory: $3" >&2; exit 2; }
update=${SANS_UPDATE_CASES:-}
[[ $update == 0 ]] && update=

if [[ ! -x $program ]]; then
  echo "program not found or not executable: $program" >&2
  exit 2
fi
if [[ ! -f $case_dir/answers ]]; then
  echo "case $case_dir has no answers file" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/sans-case.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
drives=$work/drives
mkdir "$drives"

if [[ -d $case_dir/drives ]]; then
  cp -R "$case_dir/drives/." "$drives/" || { echo "cannot copy drives/" >&2; exit 2; }
fi

if [[ -f $case_dir/setup ]]; then
  if ! (cd "$drives" && PATH="$bin_dir:$PATH" SANS_DRIVES="$drives" \
        bash -e "$case_dir/setup") >"$work/setup.out" 2>&1; then
    echo "setup failed:" >&2
    cat "$work/setup.out" >&2
    exit 2
  fi
fi

# Checksums of the files present before the program runs, for SANS_UPDATE_CASES=all.
snapshot() {
  (cd "$drives" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum)
}
snapshot >"$work/before.sums"

env_args=(SANS_DRIVES="$drives" SANS_PICTURES="$drives" SANS_GRAPHICS=png)
if [[ -f $case_dir/env ]]; then
  while IFS= read -r line || [[ -n $line ]]; do
    line=${line%$'\r'}
    [[ -z ${line//[[:space:]]/} || $line == \#* ]] && continue
    if [[ ! $line =~ ^[A-Za-z_][A-Za-z0-9_]*= ]]; then
      echo "bad line in env: $line" >&2
      exit 2
    fi
    env_args+=("$line")
  done <"$case_dir/env"
fi

limit=${SANS_CASE_TIMEOUT:-25}
(cd "$drives" && exec env -u SANS_PRINTER "${env_args[@]}" \
   timeout --kill-after=2 "$limit" "$program") \
  <"$case_dir/answers" >"$work/stdout" 2>"$work/stderr"
status=$?

# Files created or changed by the program, relative to the drives directory.
changed_files() {
  # A file is new or changed when its "sum  path" line is not among the lines before.
  LC_ALL=C sort "$work/before.sums" >"$work/before.sorted"
  snapshot | LC_ALL=C sort | LC_ALL=C comm -13 "$work/before.sorted" - | sed 's/^[0-9a-f]*  \.\///'
}

expected_files() {
  [[ -d $case_dir/expected ]] || return 0
  (cd "$case_dir/expected" && find . -type f | sed 's/^\.\///' | sort)
}

if [[ -n $update ]]; then
  cp "$work/stdout" "$case_dir/stdout"
  if [[ $status != 0 || -f $case_dir/status ]]; then
    echo "$status" >"$case_dir/status"
  fi
  missing=0
  while IFS= read -r rel; do
    if [[ -f $drives/$rel ]]; then
      cp "$drives/$rel" "$case_dir/expected/$rel"
    else
      echo "expected file was not written: $rel (left unchanged in the case)" >&2
      missing=1
    fi
  done < <(expected_files)
  if [[ $update == all ]]; then
    while IFS= read -r rel; do
      [[ -z $rel ]] && continue
      mkdir -p "$(dirname "$case_dir/expected/$rel")"
      cp "$drives/$rel" "$case_dir/expected/$rel"
    done < <(changed_files)
  fi
  echo "case updated: $case_dir (status $status)" >&2
  if [[ -s $work/stderr ]]; then
    echo "--- program stderr ---" >&2
    cat "$work/stderr" >&2
  fi
  exit $missing
fi

failed=0
expected_status=0
if [[ -f $case_dir/status ]]; then
  expected_status=$(tr -d '[:space:]' <"$case_dir/status")
fi
if [[ $status == 124 ]]; then
  echo "FAIL the program timed out after $limit s (SANS_CASE_TIMEOUT)"
  failed=1
elif [[ $status != "$expected_status" ]]; then
  echo "FAIL exit status: expected $expected_status, got $status"
  failed=1
fi

if [[ ! -f $case_dir/stdout ]]; then
  echo "FAIL stdout: the case has no stdout file (run with SANS_UPDATE_CASES=1 to draft it)"
  failed=1
elif ! cmp -s "$case_dir/stdout" "$work/stdout"; then
  echo "FAIL stdout differs (- expected, + actual):"
  diff -u --label expected --label actual "$case_dir/stdout" "$work/stdout" | head -n 200
  if diff -q --strip-trailing-cr "$case_dir/stdout" "$work/stdout" >/dev/null; then
    echo "(the difference is in line ends only)"
  fi
  failed=1
fi

while IFS= read -r rel; do
  want=$case_dir/expected/$rel
  got=$drives/$rel
  if [[ ! -f $got ]]; then
    echo "FAIL file $rel: not written"
    failed=1
  elif ! cmp -s "$want" "$got"; then
    echo "FAIL file $rel differs: $(cmp "$want" "$got" 2>&1 | sed "s|$want|expected|;s|$got|actual|;s|^expected actual differ: |first difference at |;s|^cmp: ||")"
    echo "  sizes: expected $(stat -c %s "$want"), actual $(stat -c %s "$got")"
    diff <(od -Ad -tx1 -v -w16 "$want") <(od -Ad -tx1 -v -w16 "$got") | head -n 12 |
      sed 's/^</  expected/;s/^>/  actual  /'
    failed=1
  fi
done < <(expected_files)

if [[ $failed != 0 && -s $work/stderr ]]; then
  echo "--- program stderr ---"
  head -n 50 "$work/stderr"
fi
exit $failed
