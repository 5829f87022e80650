#!/usr/bin/env bash
# A full disk and two programs racing for the same names.
#
# Full disk: drive C is a tmpfs of 64 KB mounted by the test (root only), filled up to a few
# pages before a session that writes spectra (rondelb), the regrouping file SREGV.P (rondelb),
# a result (corrix) or a mask (tessel). Each must stop with its disk-full message, and leave
# every file that was there before, and every file it wrote before the failure, complete and
# byte-identical to the same session's files on a disk with room; nothing half-written and no
# temporary file may remain.
#
# Races: two copies of kopia, and two of rondelb, started together on the same runs and the
# same drives, several times over: both must succeed, and each run must end up with two
# complete spectra under two extensions, identical but for the first header item (the run and
# the extension, columns 1 ... 9).
#
# Usage: full_disk.sh BIN_DIR FILE_CHECK SESSIONS_DIR
# Exit status: 0 passed, 1 a failure, 77 skipped (not root, no tmpfs, or no program built).
set -uo pipefail
bin_dir=$(cd "$1" && pwd) || exit 2
file_check=$(realpath -m "$2")
sessions=$(cd "$3" && pwd) || exit 2
here=$(cd "$(dirname "$0")" && pwd)
export PATH=$bin_dir:$PATH

if [[ $(id -u) -ne 0 ]]; then
  echo "SKIP: the full-disk test mounts a tmpfs and needs root"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/sans-full.XXXXXX") || exit 2
mounted=()
cleanup() {
  local m
  for m in "${mounted[@]}"; do umount "$m" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/probe"
if ! mount -t tmpfs -o size=64k tmpfs "$work/probe" 2>/dev/null; then
  echo "SKIP: cannot mount a tmpfs here"
  exit 77
fi
umount "$work/probe"

failures=0
ran=0
fail() {
  echo "FAIL $scenario: $*"
  failures=$((failures + 1))
}

# run_program PROGRAM DRIVES ANSWERS [NAME=value...]: status in $status, output in DRIVES.out/err.
run_program() {
  local program=$1 drives=$2 answers=$3
  shift 3
  (cd "$drives" && exec env -u SANS_PRINTER SANS_DRIVES="$drives" SANS_PICTURES="$drives" \
     SANS_GRAPHICS=png "$@" timeout --kill-after=2 60 "$bin_dir/$program") \
    <"$answers" >"$drives.out" 2>"$drives.err"
  status=$?
}

sums() { (cd "$1" && find . -type f ! -name FILLER -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum); }

# full_disk_scenario PROGRAM PREPARE ANSWERS FREE_PAGES MESSAGE [NAME=value...]
#   PREPARE  a function filling $1 (a drives directory) with what the session starts from
#   The session runs once on a normal disk (the reference), then with drive C a tmpfs with
#   FREE_PAGES pages of 4 KB left free.
full_disk_scenario() {
  local program=$1 prepare=$2 answers=$3 free=$4 message=$5
  shift 5
  if [[ ! -x $bin_dir/$program ]]; then
    echo "skipped $scenario: $program is not built yet"
    return
  fi
  ran=$((ran + 1))
  local ref=$work/$scenario.ref disk=$work/$scenario.disk
  mkdir -p "$ref" "$disk"
  "$prepare" "$ref"
  "$prepare" "$disk"
  run_program "$program" "$ref" "$answers" "$@"
  if [[ $status -ne 0 ]]; then
    fail "the session on a disk with room ended with status $status"
    tail -n 5 "$ref.out" "$ref.err"
    return
  fi
  # Drive C becomes the tmpfs, holding what it held, then filled up to FREE_PAGES pages.
  mv "$disk/C" "$disk/C.before"
  mkdir "$disk/C"
  mount -t tmpfs -o size=64k tmpfs "$disk/C" || { fail "mount"; return; }
  mounted+=("$disk/C")
  cp -R "$disk/C.before/." "$disk/C/"
  rm -rf "$disk/C.before"
  local used
  used=$(df -k --output=used "$disk/C" | tail -n 1)
  local fill=$(( (64 - used) / 4 - free ))
  if [[ $fill -gt 0 ]]; then
    dd if=/dev/zero of="$disk/C/FILLER" bs=4k count="$fill" 2>/dev/null
  fi
  sums "$disk" >"$work/$scenario.before"
  run_program "$program" "$disk" "$answers" "$@"
  local disk_status=$status
  echo "$scenario: status $disk_status; last lines:"
  tail -n 2 "$disk.out" | sed 's/^/    out: /'
  sed 's/^/    err: /' "$disk.err" | head -n 3
  if [[ $disk_status -eq 0 ]]; then fail "the session did not notice the full disk"; fi
  if [[ $disk_status -eq 124 || $disk_status -eq 137 ]]; then fail "hang"; fi
  if grep -qE 'Sanitizer|runtime error:' "$disk.err"; then fail "sanitizer report"; fi
  if ! grep -qF "$message" "$disk.out" "$disk.err"; then fail "no message \"$message\""; fi
  # Every file on the full disk: as before, or as the reference session wrote it.
  local rel sum
  while IFS= read -r rel; do
    rel=${rel#./}
    [[ $rel == C/FILLER ]] && continue
    if [[ $(basename "$rel") == .* ]]; then fail "temporary file left: $rel"; continue; fi
    sum=$(cd "$disk" && sha256sum "$rel" | cut -d' ' -f1)
    if grep -qxF "$sum  ./$rel" "$work/$scenario.before"; then continue; fi
    if [[ -f $ref/$rel ]] && cmp -s "$disk/$rel" "$ref/$rel"; then continue; fi
    if [[ ${rel^^} == PRN.TXT ]] && cmp -s -n "$(stat -c %s "$disk/$rel")" "$disk/$rel" "$ref/$rel"; then
      continue
    fi
    fail "file $rel is neither as it was nor as the session writes it: $("$file_check" "$disk/$rel")"
  done < <(cd "$disk" && find . -type f | LC_ALL=C sort)
  while IFS= read -r line; do
    rel=${line#*  ./}
    [[ -f $disk/$rel ]] || fail "file $rel was there before and is gone"
  done <"$work/$scenario.before"
  umount "$disk/C" && mounted=("${mounted[@]/$disk\/C/}")
}

# ---- rondelb: spectra and SREGV.P ---------------------------------------------------------

rondelb_runs() {
  local d=$1 r
  mkdir -p "$d/C/DATA" "$d/D/DATA"
  for r in 500 501 502 503 504 505 506 507 508 509; do
    rawrun "$d/D/DATA/ZI0$r.DAT" --n 64 --run "0$r" --title TOZI --sample "ECH$r" --time 600 \
      --monitor 100000 --date 12-22-2026 --ramp >/dev/null
  done
  cp "$sessions/rondelb/drives/C/DATA/MASQM" "$d/C/DATA/"
}
# The regrouping file of another ring width already on C.
rondelb_runs_and_old_sregv() {
  rondelb_runs "$1"
  cp "$work/old-SREGV.P" "$1/C/DATA/SREGV.P"
}

# The rondelb session with the raw runs on D, everything written on C, runs 500 ... 509.
sed -e '2s/.*/D/' -e '20s/.*/500,509/' "$sessions/rondelb/answers" >"$work/rondelb.answers"
# The same with a ring width of 0.9 cm, which recomputes SREGV.P.
sed -e '2s/.*/D/' -e '9s/.*/4,0.9/' -e '20s/.*/500,501/' "$sessions/rondelb/answers" \
  >"$work/rondelb-recompute.answers"

scenario=rondelb_spectra
full_disk_scenario rondelb rondelb_runs "$work/rondelb.answers" 5 "disque plein"

scenario=rondelb_regrouping_file
if [[ -x $bin_dir/rondelb ]]; then
  mkdir -p "$work/old"
  rondelb_runs "$work/old"
  run_program rondelb "$work/old" "$work/rondelb.answers"
  cp "$work/old/C/DATA/SREGV.P" "$work/old-SREGV.P"
fi
full_disk_scenario rondelb rondelb_runs_and_old_sregv "$work/rondelb-recompute.answers" 1 \
  "disque plein"

# ---- corrix: the result ------------------------------------------------------------------

corrix_spectra() {
  mkdir -p "$1"
  cp -R "$sessions/corrix/drives/." "$1/"
}
corrix_env=()
while IFS= read -r line; do [[ -n $line ]] && corrix_env+=("$line"); done <"$sessions/corrix/env"
scenario=corrix_result
full_disk_scenario corrix corrix_spectra "$sessions/corrix/answers" 1 \
  "PAS DE PLACE DANS LA DISQUETTE" "${corrix_env[@]}"

# ---- tessel: a mask ----------------------------------------------------------------------

if [[ -f $here/full_disk/tessel.answers ]]; then
  tessel_drive() { mkdir -p "$1/C/DATA"; }
  scenario=tessel_mask
  full_disk_scenario tessel tessel_drive "$here/full_disk/tessel.answers" 0 \
    "$(cat "$here/full_disk/tessel.message")"
fi

# ---- races -------------------------------------------------------------------------------

# race PROGRAM PREPARE ANSWERS SPECTRUM_GLOB...: two copies at once, five times over.
race() {
  local program=$1 prepare=$2 answers=$3
  shift 3
  if [[ ! -x $bin_dir/$program ]]; then
    echo "skipped $scenario: $program is not built yet"
    return
  fi
  ran=$((ran + 1))
  local round
  for round in 1 2 3 4 5; do
    local d=$work/$scenario.$round
    mkdir -p "$d"
    "$prepare" "$d"
    mkdir -p "$d.a" "$d.b"
    (cd "$d" && env -u SANS_PRINTER SANS_DRIVES="$d" SANS_PICTURES="$d.a" SANS_GRAPHICS=png \
       timeout 60 "$bin_dir/$program" <"$answers" >"$d.a/out" 2>"$d.a/err"; echo $? >"$d.a/status") &
    (cd "$d" && env -u SANS_PRINTER SANS_DRIVES="$d" SANS_PICTURES="$d.b" SANS_GRAPHICS=png \
       timeout 60 "$bin_dir/$program" <"$answers" >"$d.b/out" 2>"$d.b/err"; echo $? >"$d.b/status") &
    wait
    local side
    for side in a b; do
      if [[ $(cat "$d.$side/status") != 0 ]]; then
        fail "round $round: one copy ended with status $(cat "$d.$side/status")"
        tail -n 3 "$d.$side/out" "$d.$side/err"
      fi
      if grep -qE 'Sanitizer|runtime error:' "$d.$side/err"; then fail "sanitizer report"; fi
    done
    local stem
    for stem in "$@"; do
      local first=$d/$stem.00 second=$d/$stem.01
      if [[ ! -f $first || ! -f $second || -e $d/$stem.02 ]]; then
        fail "round $round: $stem has not exactly the two spectra .00 and .01: $(cd "$d" && ls "$stem".* 2>/dev/null | tr '\n' ' ')"
        continue
      fi
      "$file_check" "$first" "$second" >/dev/null || fail "round $round: $("$file_check" "$first" "$second")"
      if ! cmp -s <(tail -n +2 "$first") <(tail -n +2 "$second") ||
         ! cmp -s <(head -n 1 "$first" | cut -c10-) <(head -n 1 "$second" | cut -c10-); then
        fail "round $round: $stem.00 and $stem.01 differ beyond their extension"
      fi
    done
    if find "$d" -name '.*' -type f | grep -q .; then fail "round $round: temporary file left"; fi
  done
  echo "$scenario: 5 rounds of two copies at once"
}

kopia_runs() {
  mkdir -p "$1/A/DATA"
  cp -R "$sessions/kopia/drives/." "$1/"
}
scenario=race_kopia
race kopia kopia_runs "$sessions/kopia/answers" A/DATA/LA0512 A/DATA/LA0562

rondelb_two_runs() {
  rondelb_runs "$1"
}
sed -e '2s/.*/D/' -e '4s/.*/N/' -e '20s/.*/500,502/' "$sessions/rondelb/answers" \
  >"$work/rondelb-race.answers"
scenario=race_rondelb
race rondelb rondelb_two_runs "$work/rondelb-race.answers" C/DATA/ZI0500 C/DATA/ZI0501 C/DATA/ZI0502

if [[ $ran -eq 0 ]]; then
  echo "SKIP: none of the programs is built yet"
  exit 77
fi
if [[ $failures -ne 0 ]]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "ok"
