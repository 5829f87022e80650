#!/usr/bin/env bash
# The whole-series benchmark: series of raw 128 x 128 runs regrouped by rondelb and by arcuat
# through a piped dialogue, timed as whole processes beside the input/output floor (io_floor:
# reading the same raw files and writing as many spectrum-sized files), and the peak memory
# of every program (the series, and the dialogue cases of tests/<subsystem>/cases).
#
# Usage: benchmarks/series.sh BIN_DIR WORK_DIR [REPEATS]
#
# Writes the figures as NAME=VALUE lines to WORK_DIR/series.txt: time_KIND_RUNS the best and
# median_KIND_RUNS the median of REPEATS timed runs (default 5; half as many for 500 runs), in
# milliseconds; memory_* in KB. Exit status 1
# when a program fails or leaves other files than expected; the budgets are checked by
# scripts/bench.
set -euo pipefail

bin=$(cd "$1" && pwd)
work=$2
repeats=${3:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
first=1000
runs_small=50
runs_large=500

rm -rf "$work"
mkdir -p "$work/raw/C/DATA"
data=$(cd "$work/raw/C/DATA" && pwd)
results=$work/series.txt
: >"$results"

record() {  # NAME VALUE
  echo "$1=$2" >>"$results"
}

# 500 raw runs: a flat background, a bright disc around the beam and a shadowed beam stop,
# the monitor count varying from run to run.
for ((run = first; run < first + runs_large; run++)); do
  "$bin/rawrun" "$data/ZI$run.DAT" --n 128 --run "$run" --title TOZI --sample BENCH \
    --time 600 --monitor $((100000 + run)) --date 12-22-2026 \
    --flat 10 --disc 64,64,30=200 --disc 64,64,4=0
done

# The answers of the sessions. Raw files on C, spectra on D, default experiment, no printer,
# no mask change. rondelb: perpendicular detector, centre (32, 32) cm, rings of 0.5 cm, 5 m,
# 6 A, prefactor 1, concentration .5, 16K. arcuat: the annulus 10 ... 20 cm around (32, 32),
# all angles in sectors of 10 degrees, 16K, 5 m, 6 A, prefactor 1, concentration .5. No mask.
#
# The "map" sessions type the parameters, so that the ring or sector map is computed first;
# the plain sessions, the way a series is regrouped day after day, confirm the parameters
# stored in SREGV.P / SREGA.P at once and go straight to the runs.
rondelb_map_answers() {  # FIRST LAST
  printf '%s\n' "" "" "D" "" "N" "1,0" "2,32" "3,32" "4,.5" "5,5" "6,6" "7,1" "8,.5" "9,16" "0" \
    "O" "" "$1,$2" "SERIE DE MESURE" "N"
}
rondelb_answers() {  # FIRST LAST
  printf '%s\n' "" "" "D" "" "N" "0" "O" "$1,$2" "SERIE DE MESURE" "N"
}
arcuat_map_answers() {  # FIRST LAST
  printf '%s\n' "" "" "D" "" "N" "1,0" "2,360" "3,10" "4,15" "5,10" "6,32" "7,32" "8,16" "9,5" \
    "10,6" "11,1" "12,.5" "0" "O" "" "$1,$2" "SERIE DE MESURE" "N"
}
arcuat_answers() {  # FIRST LAST
  printf '%s\n' "" "" "D" "" "N" "0" "O" "$1,$2" "SERIE DE MESURE" "N"
}
for kind in rondelb rondelb_map arcuat arcuat_map; do
  for runs in $runs_small $runs_large; do
    "${kind}_answers" "$first" $((first + runs - 1)) >"$work/$kind-$runs.txt"
  done
done

# Every timed run gets a fresh drives directory: drive C is the raw data (shared), drive D
# an empty output directory, so that no run finds the files of the one before and no run pays
# for deleting them (a file system slows down the creation of files after many deletions).
# The directories are removed at the end.
fresh_drives() {
  drives=$(mktemp -d "$work/rep.XXXXXX")
  mkdir -p "$drives/D/DATA"
  ln -s "$work/raw/C" "$drives/C"
}
cleanup() { rm -rf "$work"/rep.*; }
trap cleanup EXIT

# Runs KIND RUNS once: the program (or a floor) over the series; prints the elapsed ms. The
# clock is bash's own, so that no process is started around the timed one.
run_once() {
  local kind=$1 runs=$2 start end
  fresh_drives
  cd "$drives"
  export SANS_DRIVES=$drives
  start=$EPOCHREALTIME
  case $kind in
    floor) "$bin/io_floor" "$first" $((first + runs - 1)) 180 >/dev/null ;;
    plainfloor) "$bin/io_floor" --plain "$first" $((first + runs - 1)) 180 >/dev/null ;;
    durablefloor) "$bin/io_floor" --durable "$first" $((first + runs - 1)) 180 >/dev/null ;;
    # Without durability: the same program with fsync made a no-op (libeatmydata), to show
    # what the fsyncs cost.
    rondelb_nosync) LD_PRELOAD=$eatmydata "$bin/rondelb" <"$work/rondelb-$runs.txt" >"$work/$kind.out" ;;
    *) "$bin/${kind%_map}" <"$work/$kind-$runs.txt" >"$work/$kind.out" ;;
  esac
  end=$EPOCHREALTIME
  cd - >/dev/null
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f\n", (b - a) * 1000 }'
  echo "$drives" >"$work/last-drives"
}

# The program must have written one spectrum file per run and ended normally.
check_outputs() {  # KIND RUNS
  local kind=$1 runs=$2 count
  count=$(find "$(cat "$work/last-drives")/D/DATA" -maxdepth 1 -name 'ZI*.00' | wc -l)
  case $kind in
    floor | plainfloor | durablefloor) ;;
    *)
      if ! tail -n 1 "$work/$kind.out" | grep -q '^Stop - Program terminated\.$'; then
        echo "$kind did not end normally; its screen ends with:" >&2
        tail -n 5 "$work/$kind.out" >&2
        exit 1
      fi
      ;;
  esac
  if ((count != runs)); then
    echo "$kind wrote $count spectrum files for $runs runs" >&2
    exit 1
  fi
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
minimum() { sort -g | head -n 1; }

# Times the kinds over a series of RUNS runs, REPEATS times each, interleaved (every
# repetition runs each kind once, in turn), so that a machine busy with other work slows all
# of them alike. Records the best and the median time of each kind.
time_kinds() {  # RUNS REPEATS KIND...
  local runs=$1 n=$2 kind i
  shift 2
  for kind in "$@"; do
    run_once "$kind" "$runs" >/dev/null  # warms the page cache; checks the outputs
    check_outputs "$kind" "$runs"
    : >"$work/times-$kind"
  done
  for ((i = 0; i < n; i++)); do
    for kind in "$@"; do run_once "$kind" "$runs" >>"$work/times-$kind"; done
  done
  for kind in "$@"; do
    record "time_${kind}_$runs" "$(minimum <"$work/times-$kind")"
    record "median_${kind}_$runs" "$(median <"$work/times-$kind")"
  done
}

# Peak resident memory (KB) of one program run: PROGRAM ANSWERS DRIVES [ENV...]
peak_kb() {
  local program=$1 answers=$2 dir=$3
  shift 3
  rm -f "$work/time.txt"
  (cd "$dir" && env -u SANS_PRINTER SANS_DRIVES="$dir" SANS_PICTURES="$dir" SANS_GRAPHICS=png \
    "$@" timeout 60 /usr/bin/time -f '%M' -o "$work/time.txt" "$bin/$program" <"$answers" \
    >/dev/null 2>&1) || true
  if [[ -f $work/time.txt ]]; then tail -n 1 "$work/time.txt"; else echo 0; fi
}

# The map sessions first: they leave SREGV.P and SREGA.P on drive C for the plain ones.
time_kinds $runs_small "$repeats" rondelb_map arcuat_map
# libeatmydata, when installed, times rondelb without durability beside it.
eatmydata=$(ls /usr/lib/*/libeatmydata.so 2>/dev/null | head -n 1 || true)
nosync=()
[[ -n $eatmydata ]] && nosync=(rondelb_nosync)
time_kinds $runs_small "$repeats" plainfloor durablefloor floor rondelb arcuat "${nosync[@]}"
time_kinds $runs_large $(((repeats + 1) / 2)) plainfloor durablefloor floor rondelb arcuat \
  rondelb_map arcuat_map "${nosync[@]}"

# Peak memory of the two series of 500 runs.
for kind in rondelb arcuat; do
  fresh_drives
  record "memory_${kind}_series" "$(peak_kb "$kind" "$work/${kind}_map-$runs_large.txt" "$drives")"
done

# Peak memory of every program over its dialogue cases (the largest of its cases).
declare -A case_dirs=([tessel]=mask_editor [rondelb]=isotropic [arcuat]=anisotropic
  [corrix]=normalisation [grafel]=plotting [kopia]=ring_conversion)
for program in tessel rondelb arcuat corrix grafel kopia; do
  cases=$root/tests/${case_dirs[$program]}/cases
  if [[ ! -x $bin/$program || ! -d $cases ]]; then
    record "memory_${program}_cases" "missing"
    continue
  fi
  largest=0
  count=0
  for case_dir in "$cases"/*/; do
    [[ -f $case_dir/answers ]] || continue
    dir=$(mktemp -d "$work/case.XXXXXX")
    [[ -d $case_dir/drives ]] && cp -R "$case_dir/drives/." "$dir/"
    if [[ -f $case_dir/setup ]]; then
      (cd "$dir" && PATH="$bin:$PATH" SANS_DRIVES="$dir" bash -e "$case_dir/setup") >/dev/null 2>&1 || true
    fi
    env_lines=()
    if [[ -f $case_dir/env ]]; then
      while IFS= read -r line || [[ -n $line ]]; do
        line=${line%$'\r'}
        [[ $line =~ ^[A-Za-z_][A-Za-z0-9_]*= ]] && env_lines+=("$line")
      done <"$case_dir/env"
    fi
    kb=$(peak_kb "$program" "$case_dir/answers" "$dir" "${env_lines[@]}")
    ((kb > largest)) && largest=$kb
    count=$((count + 1))
    rm -rf "$dir"
  done
  record "memory_${program}_cases" "$largest"
  record "cases_${program}" "$count"
  # What the program takes before it does anything: its code and the shared libraries it loads.
  record "memory_${program}_start" "$(/usr/bin/time -f '%M' "$bin/$program" --version 2>&1 >/dev/null | tail -n 1)"
done
