#!/usr/bin/env bash
# A full disk and two programs racing for the same names.
#
# Full disk: drive C is a tmpfs of 64 KB mounted by the test (root only), filled up to a few
# pages before a session that writes spectra (rondelb, 64 x 64 and 128 x 128 runs, whose 180
# point spectra span two pages), the regrouping file SREGV.P (rondelb), a result (corrix) or a
# mask (tessel). Each must give its disk-full message, and leave every file that was there
# before, and every file it wrote before the failure, complete and byte-identical to the same
# session's files on a disk with room; nothing half-written and no temporary file may remain,
# and every spectrum the screen says was created must be there, complete.
#
# Races: two copies of kopia, and two of rondelb, started together on the same runs and the
# same drives, several times over: both must succeed, and each run must end up with two
# complete spectra under two extensions, identical but for the first header item (the run and
# the extension, columns 1 ... 9). Two corrix on the same sample both store their result,
# under two kk; two tessel saving the same new mask name both keep their edit (the loser is
# told EXISTE DEJA and gives another name). Two rondelb with the same process id (each in a
# pid namespace of its own, as two containers sharing the data directory; root only) both
# succeed, and a reader polling the directory while they write never sees an empty or cut
# spectrum.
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
  # A regrouping series goes on after a spectrum that could not be stored, so the status may
  # be 0; the message and the files tell whether the full disk was noticed.
  if [[ $disk_status -eq 124 || $disk_status -eq 137 ]]; then fail "hang"; fi
  if grep -qE 'Sanitizer|runtime error:' "$disk.err"; then fail "sanitizer report"; fi
  if ! grep -qF "$message" "$disk.out" "$disk.err"; then fail "no message \"$message\""; fi
  # Every spectrum the screen says was created is there and complete.
  local stem ext leaf
  while read -r stem ext; do
    leaf=$(printf '%s.%02d' "$stem" "$((10#$ext))")
    if [[ ! -f $disk/C/DATA/$leaf ]]; then
      fail "the screen says $leaf was created, and it is not there"
    elif ! "$file_check" "$disk/C/DATA/$leaf" >/dev/null; then
      fail "the screen says $leaf was created: $("$file_check" "$disk/C/DATA/$leaf")"
    fi
  done < <(sed -nE 's/.*FICHIER +([A-Za-z0-9]+) +EXT\.= *([0-9]+) CREE.*/\1 \2/p' "$disk.out")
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

# 128 x 128 runs regrouped in 180 rings: a spectrum of 6237 bytes spans two pages, so the
# disk fills up in the middle of one. SREGV.P is there already (a session with the same
# parameters wrote it), so the disk's few free pages go to the spectra.
rondelb_runs_128() {
  local d=$1 r
  mkdir -p "$d/C/DATA" "$d/D/DATA"
  for r in 500 501 502 503 504 505; do
    rawrun "$d/D/DATA/ZI0$r.DAT" --n 128 --run "0$r" --title TOZI --sample "ECH$r" --time 600 \
      --monitor 100000 --date 12-22-2026 --ramp >/dev/null
  done
  [[ -f $work/SREGV-128.P ]] && cp "$work/SREGV-128.P" "$d/C/DATA/SREGV.P"
  return 0
}
scenario=rondelb_spectra_128
if [[ -x $bin_dir/rondelb ]]; then
  mkdir -p "$work/first128"
  rondelb_runs_128 "$work/first128"
  printf 'TOZI\nD\n\nN\nN\n1,0\n2,0\n3,0\n4,0.4\n5,5\n6,10\n7,1\n8,0.5\n9,16\n0\nO\n\n500,500\nSERIE\nN\n' \
    >"$work/rondelb-128-first.answers"
  run_program rondelb "$work/first128" "$work/rondelb-128-first.answers"
  cp "$work/first128/C/DATA/SREGV.P" "$work/SREGV-128.P"
  if ! grep -q ',180$' <(head -n 1 "$work/first128/C/DATA/ZI0500.00" | tr -d '\r'); then
    fail "the 128 x 128 spectrum has not 180 points"
  fi
fi
printf 'TOZI\nD\n\nN\nN\n0\nO\n500,505\nSERIE\nN\n' >"$work/rondelb-128.answers"
full_disk_scenario rondelb rondelb_runs_128 "$work/rondelb-128.answers" 5 "disque plein"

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

# Both copies find the regrouping file of an earlier use, the same as the one they write, so
# that each one's dialogue is the same whichever copy stores SREGV.P first.
rondelb_two_runs() {
  rondelb_runs "$1"
  (cd "$1" && env -u SANS_PRINTER SANS_DRIVES="$1" SANS_PICTURES="$1" timeout 60 \
     "$bin_dir/rondelb" <"$work/rondelb-race.first" >/dev/null 2>&1)
  rm -f "$1"/C/DATA/ZI05*
}
sed -e '2s/.*/D/' -e '4s/.*/N/' -e '20s/.*/500,502/' "$sessions/rondelb/answers" \
  >"$work/rondelb-race.first"
sed -e '2s/.*/D/' "$sessions/rondelb/answers.again" >"$work/rondelb-race.answers"
scenario=race_rondelb
race rondelb rondelb_two_runs "$work/rondelb-race.answers" C/DATA/ZI0500 C/DATA/ZI0501 C/DATA/ZI0502

# Two corrix on the same sample at once: both results are stored, under kk 01 and 02.
scenario=race_corrix
if [[ -x $bin_dir/corrix ]]; then
  ran=$((ran + 1))
  for round in 1 2 3 4 5 6 7 8; do
    d=$work/$scenario.$round
    mkdir -p "$d"
    corrix_spectra "$d"
    for side in a b; do
      (cd "$d" && env -u SANS_PRINTER SANS_DRIVES="$d" SANS_PICTURES="$d" SANS_GRAPHICS=png \
         "${corrix_env[@]}" timeout 60 "$bin_dir/corrix" <"$sessions/corrix/answers" \
         >"$d.$side.out" 2>"$d.$side.err"; echo $? >"$d.$side.status") &
    done
    wait
    for side in a b; do
      [[ $(cat "$d.$side.status") == 0 ]] || fail "round $round: a copy ended with $(cat "$d.$side.status")"
      grep -q 'CREE' "$d.$side.out" || fail "round $round: a copy stored no result: $(grep -i 'fichier' "$d.$side.out" | head -n 2)"
    done
    for kk in 01 02; do
      [[ -f $d/C/DATA/ZI0501.$kk ]] || fail "round $round: no result ZI0501.$kk"
      "$file_check" "$d/C/DATA/ZI0501.$kk" >/dev/null || fail "round $round: $("$file_check" "$d/C/DATA/ZI0501.$kk")"
    done
    [[ -e $d/C/DATA/ZI0501.03 ]] && fail "round $round: a third result"
    if find "$d" -name '.*' -type f | grep -q .; then fail "round $round: temporary file left"; fi
  done
  echo "$scenario: 8 rounds of two copies at once"
fi

# Two tessel saving the same new mask name at once: one has it, the other is told EXISTE DEJA
# (at the prompt, or when the name is taken while it writes) and stores its edit as OTHER.
scenario=race_tessel
if [[ -x $bin_dir/tessel ]]; then
  ran=$((ran + 1))
  printf '1\n2\n5\n1,1\n-1\n1\nSAME\n\nOTHER\n\nN\n' >"$work/tessel-race.answers"
  for round in 1 2 3 4 5 6 7 8; do
    d=$work/$scenario.$round
    mkdir -p "$d/C/DATA"
    for side in a b; do
      mkdir -p "$d.$side"
      (cd "$d" && env -u SANS_PRINTER SANS_DRIVES="$d" SANS_PICTURES="$d.$side" SANS_GRAPHICS=png \
         timeout 60 "$bin_dir/tessel" <"$work/tessel-race.answers" >"$d.$side/out" \
         2>"$d.$side/err"; echo $? >"$d.$side/status") &
    done
    wait
    for side in a b; do
      [[ $(cat "$d.$side/status") == 0 ]] || fail "round $round: a copy ended with $(cat "$d.$side/status"): $(tail -n 2 "$d.$side/out")"
    done
    for m in SAME OTHER; do
      [[ -f $d/C/DATA/$m ]] || fail "round $round: no mask $m"
      "$file_check" "$d/C/DATA/$m" >/dev/null || fail "round $round: $("$file_check" "$d/C/DATA/$m")"
    done
    cmp -s "$d/C/DATA/SAME" "$d/C/DATA/OTHER" || fail "round $round: the two edits differ"
    [[ $(grep -c 'EXISTE DEJA' "$d.a/out" "$d.b/out" | awk -F: '{s += $2} END {print s}') == 1 ]] ||
      fail "round $round: not exactly one copy was told EXISTE DEJA"
  done
  echo "$scenario: 8 rounds of two copies at once"
fi

# Two rondelb with the same process id (1, each in a pid namespace of its own) on the same
# drives, while a reader polls the spectra as they appear.
scenario=same_process_id
if [[ -x $bin_dir/rondelb ]] && unshare -pf --mount-proc true 2>/dev/null; then
  ran=$((ran + 1))
  d=$work/$scenario
  mkdir -p "$d"
  rondelb_two_runs "$d"
  sed -e '2s/.*/D/' -e '8s/.*/500,509/' "$sessions/rondelb/answers.again" \
    >"$work/rondelb-pid.answers"
  : >"$work/reader.bad"
  (end=$((SECONDS + 20))
   while [[ ! -e $work/reader.stop && $SECONDS -lt $end ]]; do
     for f in "$d"/C/DATA/ZI05*.[0-9][0-9]; do
       [[ -e $f ]] || continue
       "$file_check" "$f" >/dev/null || "$file_check" "$f" >>"$work/reader.bad"
     done
   done) &
  reader=$!
  for side in a b; do
    (cd "$d" && env -u SANS_PRINTER SANS_DRIVES="$d" SANS_PICTURES="$d" SANS_GRAPHICS=png \
       unshare -pf --mount-proc sh -c 'echo $$ >"$0"; exec "$@"' "$d.$side.pid" \
       timeout 60 "$bin_dir/rondelb" <"$work/rondelb-pid.answers" >"$d.$side.out" \
       2>"$d.$side.err"; echo $? >"$d.$side.status") &
  done
  wait $(jobs -p | grep -vx "$reader")
  touch "$work/reader.stop"
  wait "$reader"
  for side in a b; do
    [[ $(cat "$d.$side.status") == 0 ]] || fail "a copy ended with $(cat "$d.$side.status"): $(tail -n 3 "$d.$side.out" "$d.$side.err")"
    [[ $(cat "$d.$side.pid") == 1 ]] || fail "a copy did not run as process 1"
  done
  for r in 500 501 502 503 504 505 506 507 508 509; do
    for e in 00 01; do
      "$file_check" "$d/C/DATA/ZI0$r.$e" >/dev/null || fail "ZI0$r.$e: $("$file_check" "$d/C/DATA/ZI0$r.$e")"
    done
  done
  "$file_check" "$d/C/DATA/SREGV.P" >/dev/null || fail "SREGV.P: $("$file_check" "$d/C/DATA/SREGV.P")"
  if find "$d" -name '.*' -type f | grep -q .; then fail "temporary file left"; fi
  if [[ -s $work/reader.bad ]]; then fail "the reader saw: $(head -n 3 "$work/reader.bad")"; fi
  echo "$scenario: two rondelb as process 1 on the same drives, a reader beside them"
else
  echo "skipped $scenario: needs root and unshare -p (pid namespaces)"
fi

if [[ $ran -eq 0 ]]; then
  echo "SKIP: none of the programs is built yet"
  exit 77
fi
if [[ $failures -ne 0 ]]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "ok"
