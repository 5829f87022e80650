#!/usr/bin/env bash
# The integration engine beside python3-pyfai on 1024 x 1024 frames of the synthetic
# experiment (synth_experiment --frames), 1000 rings, no pixel splitting, solid angle and
# beam-stop mask: one frame on one thread (pyFAI's CSR engine with OMP_NUM_THREADS=1, and with
# its default threads), 20 frames read and integrated against pyFAI integrating the same 20
# frames already in memory, sans reduce on a table of the 20 frames as a whole process, and the
# peak memory of one 1 Mpx geometry.
#
# Usage: benchmarks/integration.sh BIN_DIR WORK_DIR [REPEATS]
# Prints a table; the NAME=VALUE figures are kept in WORK_DIR/integration.txt.
set -euo pipefail

bin=$(cd "$1" && pwd)
work=$2
repeats=${3:-50}
root=$(cd "$(dirname "$0")/.." && pwd)
python=/usr/bin/python3
[[ -x $python ]] || python=python3

rm -rf "$work"
mkdir -p "$work"
"$bin/synth_experiment" --frames "$work/frames" 20
results=$work/integration.txt
"$bin/integration_speed" "$work/frames" "$repeats" >"$results"
"$bin/integration_speed" --memory "$work/frames" | sed 's/^/one_geometry_/' >>"$results"
if "$python" -c "import pyFAI" 2>/dev/null; then
  OMP_NUM_THREADS=1 "$python" "$root/benchmarks/integration_vs_pyfai.py" "$work/frames" "$repeats" |
    sed 's/^pyfai_/pyfai_1_thread_/' >>"$results"
  "$python" "$root/benchmarks/integration_vs_pyfai.py" "$work/frames" "$repeats" |
    sed 's/^pyfai_/pyfai_default_threads_/' >>"$results"
else
  echo "python3-pyfai is not installed: its figures are left out" >&2
fi

# The whole command: sans reduce on a table of the 20 frames (reading, correcting, normalising,
# writing NXcanSAS and the plans as used), the best and the median of 5 runs, with the load of
# the machine (the one-minute load average) before them.
cat >"$work/frames/plan20.toml" <<'EOF'
[regrouping]
centre = [25.73, 25.31]
ring_width = 0.036
distance = 5.0
wavelength = 6.0

[detector]
pixels = [1024, 1024]
pixel_size = 0.5
data = "/entry/data/data"
monitor = "/entry/monitor/integral"
time = "/entry/duration"
solid_angle = true
mask = "MASK.h5:/mask"

[output]
directory = "reduced"
EOF
{
  echo "name,runs,transmission"
  for ((i = 1; i <= 20; i++)); do printf 's%02d,SPHERES-%02d.nxs,0.84\n' "$i" "$i"; done
} >"$work/frames/runs20.csv"
echo "load_before_sans_reduce=$(cut -d' ' -f1 /proc/loadavg)" >>"$results"
times=()
for ((r = 0; r < 5; r++)); do
  rm -rf "$work/frames/reduced"
  start=$(date +%s%N)
  (cd "$work/frames" && "$bin/sans" reduce plan20.toml --table runs20.csv --quiet)
  times+=($(( ($(date +%s%N) - start) / 1000000 )))
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
echo "sans_reduce_20_frames_ms=${sorted[0]}" >>"$results"
echo "sans_reduce_20_frames_median_ms=${sorted[2]}" >>"$results"
(cd "$work/frames" && /usr/bin/time -f "%M" -o "$work/reduce-memory.txt" "$bin/sans" reduce \
  plan20.toml --table runs20.csv --quiet --force)
echo "sans_reduce_20_frames_peak_mb=$(awk '{ printf "%.1f", $1 / 1024 }' "$work/reduce-memory.txt")" >>"$results"

value() { sed -n "s/^$1=//p" "$results"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a > 0 && b > 0) printf "%.1f", a / b; else print "-" }'; }
cat <<TABLE
1024 x 1024 frame, 1000 rings, solid angle and mask ($(value cores) cores)
                                          engine        pyFAI CSR     pyFAI / engine
one frame, one thread (ms)                $(value frame_1_thread_ms)         $(value pyfai_1_thread_frame_ms)         $(ratio "$(value pyfai_1_thread_frame_ms)" "$(value frame_1_thread_ms)")
one frame, all threads (ms)               $(value frame_all_threads_ms)         $(value pyfai_default_threads_frame_ms)         $(ratio "$(value pyfai_default_threads_frame_ms)" "$(value frame_all_threads_ms)")
ring map of the geometry (ms)             $(value build_all_threads_ms)         $(value pyfai_1_thread_first_call_ms) (first call)
20 frames: read + integrate vs in memory  $(value series_all_threads_ms)         $(value pyfai_1_thread_series_in_memory_ms)         $(ratio "$(value pyfai_1_thread_series_in_memory_ms)" "$(value series_all_threads_ms)")
20 frames: sans reduce vs in memory (ms)  $(value sans_reduce_20_frames_ms)         $(value pyfai_1_thread_series_in_memory_ms)         $(ratio "$(value pyfai_1_thread_series_in_memory_ms)" "$(value sans_reduce_20_frames_ms)")
  the same, median of 5 (load $(value load_before_sans_reduce))  $(value sans_reduce_20_frames_median_ms)         $(value pyfai_1_thread_series_in_memory_ms)         $(ratio "$(value pyfai_1_thread_series_in_memory_ms)" "$(value sans_reduce_20_frames_median_ms)")
peak memory, sans reduce of 20 frames (MB) $(value sans_reduce_20_frames_peak_mb)
peak memory, one 1 Mpx geometry (MB)      $(value one_geometry_peak_mb)
TABLE
