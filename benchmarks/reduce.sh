#!/usr/bin/env bash
# The benchmark of sans reduce beside the dialogue chain it replaces, on the demo's runs:
#   dialogues      rondelb (runs 500 ... 505) then corrix (one sample), their answer files piped
#   plan           sans reduce on the demo's plan (spheres.toml: 1D, 2D, a wedge, the report)
#   plan_1d        the same plan for NAME.h5 alone (no 2D, wedge, report or other format), the
#                  outputs of the dialogues
#   through_files  the same with --through-files (the spectra written and read back as files)
#   table_100_jN   a table of 100 samples (every output) with --jobs N, N = 1 and 4
# Each is timed as a whole process, best and median of REPEATS runs (default 5, 3 for the
# tables), in milliseconds.
#
# Usage: benchmarks/reduce.sh BIN_DIR WORK_DIR [REPEATS]
# Writes NAME=VALUE lines to WORK_DIR/reduce.txt and shows them as a table. Not a timed test:
# the figures depend on the machine and its load.
set -euo pipefail

bin=$(cd "$1" && pwd)
work=$2
repeats=${3:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
demo=$work/demo
results=$work/reduce.txt
: >"$results"

"$root/scripts/demo" --bin "$bin" "$demo" >"$work/demo.txt" 2>&1 ||
  { tail -n 20 "$work/demo.txt" >&2; echo "reduce.sh: the demo failed" >&2; exit 1; }
export SANS_DRIVES=$demo SANS_PRINTER=$demo/PRN.TXT SANS_PICTURES=$demo/pictures SANS_GRAPHICS=png

# The table: the demo's plan as the common part, 100 samples of the demo's two sample runs.
python3 - "$demo" <<'EOF'
import sys
demo = sys.argv[1]
text = open(demo + "/spheres.toml").read()
common = text[:text.index("[[sample]]")] + text[text.index("[output]"):]
open(demo + "/table.toml", "w").write(common.replace('directory = "reduced"', 'directory = "table"'))
one = text.replace('directory = "reduced"', 'directory = "one"')
one = "\n".join(l for l in one.splitlines() if not l.startswith(("wedges", "formats")))
open(demo + "/one.toml", "w").write(one.replace("[output]", "[output]\ntwo_d = false\nreport = false") + "\n")
with open(demo + "/runs100.csv", "w") as f:
    f.write("name,runs,transmission,thickness\n")
    for i in range(100):
        f.write("s%03d,C:\\DATA\\ZI0504.DAT C:\\DATA\\ZI0505.DAT,%.3f,1\n" % (i, 0.80 + i * 0.001))
EOF

# ms of one run of the command line "$@" in the demo directory.
elapsed() {
  local start end
  start=$(date +%s%N)
  (cd "$demo" && "$@" >/dev/null 2>>"$work/errors.txt") || { echo "reduce.sh: $* failed" >&2; exit 1; }
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

# time NAME REPEATS COMMAND...: the best and the median of REPEATS runs.
time_it() {
  local name=$1 n=$2
  shift 2
  local times=()
  for ((k = 0; k < n; k++)); do times+=("$(elapsed "$@")"); done
  local sorted
  sorted=$(printf '%s\n' "${times[@]}" | sort -n)
  echo "time_$name=$(head -n 1 <<<"$sorted")" >>"$results"
  echo "median_$name=$(sed -n "$(((n + 1) / 2))p" <<<"$sorted")" >>"$results"
}

dialogues() {
  "$bin/rondelb" <"$demo/logs/rondelb.in" && "$bin/corrix" <"$demo/logs/corrix.in"
}
# The dialogues write new spectra (.01, .02, ...) and results at every run: at most 99 each.
time_it dialogues "$repeats" dialogues
time_it plan "$repeats" "$bin/sans" reduce --quiet --force spheres.toml
time_it plan_1d "$repeats" "$bin/sans" reduce --quiet --force one.toml
time_it through_files "$repeats" "$bin/sans" reduce --quiet --force --through-files spheres.toml
table_repeats=$(((repeats + 1) / 2 > 3 ? 3 : (repeats + 1) / 2))
for jobs in 1 4; do
  time_it "table_100_j$jobs" "$table_repeats" "$bin/sans" reduce --quiet --force --jobs "$jobs" \
    table.toml --table runs100.csv
done

printf '%-16s %10s %10s\n' case "best (ms)" "median (ms)"
for name in dialogues plan plan_1d through_files table_100_j1 table_100_j4; do
  printf '%-16s %10s %10s\n' "$name" "$(sed -n "s/^time_$name=//p" "$results")" \
    "$(sed -n "s/^median_$name=//p" "$results")"
done
echo "cores: $(nproc)"
