#!/usr/bin/env bash
# Runs scripts/demo with the programs of a build (nothing installed or built) in a fresh
# temporary directory and checks what it produced: the demo's own verdict, the corrix result
# file, the PNG pictures of tessel and grafel, the exports of sans, and the fitted Rg within 3 %
# of the true one.
# Usage: run_demo.sh SOURCE_DIR BIN_DIR [KEEP_DIR]
# With KEEP_DIR, the demo is made there and kept once checked (the sans.cli tests copy it);
# without, it is made in a temporary directory and removed.
set -euo pipefail
source_dir=$1
bin_dir=$2
keep=${3:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/sans-demo.XXXXXX")
demo=$work/demo
if [[ -n $keep ]]; then
  mkdir -p "$(dirname "$keep")"
  demo=$(cd "$(dirname "$keep")" && pwd)/$(basename "$keep")
  # Made afresh: an earlier run's demo is removed first, so that a failed run leaves none.
  rm -rf "$demo"
fi

fail() {
  echo "demo test: $*" >&2
  echo "demo test: the demo directory is kept in $demo" >&2
  exit 1
}

status=0
"$source_dir/scripts/demo" --bin "$bin_dir" "$demo" >"$work/summary.txt" 2>&1 || status=$?
cat "$work/summary.txt"
((status == 0)) || fail "scripts/demo exited with status $status"

# The result file corrix stored: C/DATA/ZI0505.01, a spectrum header of 13 items and as many
# point lines as item 13 announces.
result=$demo/C/DATA/ZI0505.01
[[ -s $result ]] || fail "no result file $result"
points=$(head -n 1 "$result" | tr -d '\r' | awk -F, '{ print $13 + 0 }')
lines=$(($(wc -l <"$result") - 1))
((points > 0 && points == lines)) || fail "result file: $points points announced, $lines lines"

# Both pictures, as real PNG files.
for picture in tessel-1.png grafel-1.png; do
  [[ $(head -c 8 "$demo/pictures/$picture" 2>/dev/null | od -An -tx1 | tr -d ' \n') == \
     89504e470d0a1a0a ]] || fail "pictures/$picture is missing or not a PNG file"
done

# The result exported by sans: an HDF5 file (its signature) and a canSAS 1D XML document, and
# sans info --json describing the files of the demo.
[[ $(head -c 8 "$result.h5" 2>/dev/null | od -An -tx1 | tr -d ' \n') == 894844460d0a1a0a ]] ||
  fail "no NXcanSAS export $result.h5"
grep -q '<SASroot xmlns="urn:cansas1d:1.1"' "$result.xml" 2>/dev/null ||
  fail "no canSAS XML export $result.xml"
for kind in raw mask sregv srega spectrum settings ring-run; do
  grep -q "\"kind\": \"$kind\"" "$demo/logs/sans-info.json" ||
    fail "sans info --json did not describe a file of kind $kind"
done
grep -q '^Exported: .*ZI0505.01.h5 (NXcanSAS) .*ZI0505.01.xml (canSAS 1D XML)' "$work/summary.txt" ||
  fail "the summary does not say where the exports are"

# The Rg of the summary, recomputed from grafel's fit line and the true value of TRUTH.TXT.
slope=$(sed -n 's/^a= *\([-+0-9.Ee]*\).*/\1/p' "$demo/logs/grafel.txt" | head -n 1)
truth=$(sed -n 's/^radius of gyration Rg (A) *//p' "$demo/TRUTH.TXT")
[[ -n $slope && -n $truth ]] || fail "no fitted slope in logs/grafel.txt or no true Rg"
awk -v a="$slope" -v t="$truth" 'BEGIN {
  a += 0; t += 0
  if (a >= 0) exit 1
  rg = sqrt(-3 * a); dev = (rg - t) / t
  exit (dev <= 0.03 && dev >= -0.03) ? 0 : 1 }' ||
  fail "fitted slope $slope gives an Rg more than 3 % off the true $truth A"
grep -q '^Fitted Rg: .*Rg = sqrt(-3 a)' "$work/summary.txt" || fail "the summary shows no fitted Rg"

rm -rf "$work"
