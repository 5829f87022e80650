#!/usr/bin/env bash
# Proof that a faster build writes the same bytes as a reference build: runs the same scripted
# rondelb and arcuat sessions with both sets of programs, each in a fresh drives directory,
# and compares the screen transcripts, the exit statuses and every file left behind (spectra,
# SREGV.P, SREGA.P, the printer listing) byte for byte.
#
# Usage: benchmarks/compare_outputs.sh REFERENCE_BIN_DIR NEW_BIN_DIR
# Exit status 0 when every session is identical, 1 otherwise (the differences are listed).
#
# The sessions cover both detector sizes, a perpendicular and a tilted detector, a mask, the
# full and the summary printer listings, extreme counts (0, 65535, a ramp), spectra written a
# second time (.01), and names already taken in another letter case or by a directory.
set -uo pipefail

ref=$(cd "$1" && pwd)
new=$(cd "$2" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
mask64=$root/tests/anisotropic/cases/series_with_mask/drives/C/DATA/MASQ64
work=$(mktemp -d "${TMPDIR:-/tmp}/sans-compare.XXXXXX")
trap '[[ -n ${KEEP:-} ]] || rm -rf "$work"' EXIT
failures=0

# Raw runs 1000 ... 1007 of size N in DIR: a ramp, flat fields, a bright disc, saturated cells.
raw_runs() {  # BIN DIR N
  local bin=$1 dir=$2 n=$3 c=$(($3 / 2))
  mkdir -p "$dir/C/DATA"
  "$bin/rawrun" "$dir/C/DATA/ZI1000.DAT" --n "$n" --run 1000 --title TOZI --sample RAMPE \
    --time 600 --monitor 100000 --date 12-22-2026 --ramp
  "$bin/rawrun" "$dir/C/DATA/ZI1001.DAT" --n "$n" --run 1001 --title TOZI --sample PLAT \
    --time 900 --monitor 123457 --date 12-22-2026 --flat 7
  "$bin/rawrun" "$dir/C/DATA/ZI1002.DAT" --n "$n" --run 1002 --title TOZI --sample DISQUE \
    --time 60 --monitor 999 --date 12-22-2026 --flat 3 --disc "$c,$c,$((n / 4))=4000" \
    --disc "$c,$c,3=0"
  "$bin/rawrun" "$dir/C/DATA/ZI1003.DAT" --n "$n" --run 1003 --title TOZI --sample SATURE \
    --time 1 --monitor 1 --date 12-22-2026 --flat 65535 --cell 3,4=0 --cell "$c,$c=1"
  "$bin/rawrun" "$dir/C/DATA/ZI1004.DAT" --n "$n" --run 1004 --title TOZI --sample VIDE \
    --time 600 --monitor 0 --date 12-22-2026
  "$bin/rawrun" "$dir/C/DATA/ZI1005.DAT" --n "$n" --run 1005 --title TOZI --sample PETIT \
    --time 600 --monitor 50000000 --date 12-22-2026 --disc "$c,$c,$((n / 8))=1"
}

# Runs one session with both builds and compares. NAME N PROGRAM ANSWERS [EXTRA_SETUP]
session() {
  local name=$1 n=$2 program=$3 answers=$4 extra=${5:-}
  local side
  for side in ref new; do
    local bin=$ref
    [[ $side == new ]] && bin=$new
    local dir=$work/$name/$side
    mkdir -p "$dir"
    raw_runs "$bin" "$dir" "$n"
    [[ -n $extra ]] && (cd "$dir" && eval "$extra")
    (cd "$dir" && SANS_DRIVES="$dir" SANS_PICTURES="$dir" SANS_GRAPHICS=png \
      "$bin/$program" <"$answers" >"$work/$name/$side.stdout" 2>"$work/$name/$side.stderr")
    echo "status $?" >>"$work/$name/$side.stdout"
    # A second pass over the same runs writes the .01 spectra.
    (cd "$dir" && SANS_DRIVES="$dir" SANS_PICTURES="$dir" SANS_GRAPHICS=png \
      "$bin/$program" <"$answers" >>"$work/$name/$side.stdout" 2>>"$work/$name/$side.stderr")
    echo "status $?" >>"$work/$name/$side.stdout"
  done
  local a=$work/$name/ref b=$work/$name/new
  local same=1
  if ! cmp -s "$a.stdout" "$b.stdout"; then
    echo "  $name: the screens differ"
    diff "$a.stdout" "$b.stdout" | head -5
    same=0
  fi
  if ! diff -r "$a" "$b" >/dev/null; then
    echo "  $name: the files differ:"
    diff -rq "$a" "$b" | head -10
    same=0
  fi
  local files
  files=$(find "$b" -type f ! -name '*.DAT' | wc -l)
  if ((same)); then
    echo "  $name: identical ($files files written, $(wc -l <"$b.stdout") screen lines)"
  else
    failures=$((failures + 1))
  fi
}

answers=$work/answers
mkdir -p "$answers"
# rondelb, 128 x 128, perpendicular, no mask, full listing.
printf '%s\n' "" "" "" "O" "N" "1,0" "2,31.5" "3,32.25" "4,.5" "5,5" "6,6" "7,2" "8,.5" "9,16" "0" \
  "O" "" "1000,1005" "PERPENDICULAIRE" "N" >"$answers/rondelb-128"
# rondelb, 64 x 64, tilted by 15 degrees, with the mask MASQ64, summary listing.
printf '%s\n' "" "" "" "o" "O" "1,15" "2,10" "3,31" "4,1" "5,2.5" "6,10" "7,1.5" "8,.125" "9,4" \
  "0" "O" "MASQ64" "" "O" "1000,1005" "INCLINE" "N" >"$answers/rondelb-64"
# rondelb, 128 x 128, a small distance and a long wavelength: many rings, large Q.
printf '%s\n' "TOZI" "C" "C" "O" "N" "1,0" "2,20" "3,44" "4,.5" "5,1" "6,20" "7,.001" "8,12.5" \
  "9,16" "0" "O" "" "1000,1005" "GRANDS ANGLES" "N" >"$answers/rondelb-128-wide"
# arcuat, 128 x 128, full listing, sectors of 15 degrees.
printf '%s\n' "" "" "" "O" "N" "1,0" "2,360" "3,15" "4,15" "5,10" "6,32" "7,32" "8,16" "9,5" \
  "10,6" "11,1" "12,.5" "0" "O" "" "1000,1005" "SECTEURS" "N" >"$answers/arcuat-128"
# arcuat, 64 x 64, with the mask MASQ64, full listing, a partial angle range.
printf '%s\n' "" "" "" "O" "O" "1,-10" "2,100" "3,7.5" "4,12" "5,6" "6,30" "7,33" "8,4" "9,2" \
  "10,8" "11,3" "12,.25" "0" "O" "MASQ64" "" "O" "1000,1005" "MASQUE" "N" >"$answers/arcuat-64"

copy_mask='cp "'$mask64'" C/DATA/MASQ64'
taken='mkdir -p C/DATA && : >C/DATA/zi1001.00 && mkdir C/DATA/ZI1002.00 && : >C/DATA/Zi1003.00'

echo "== output comparison: $ref against $new"
session rondelb-128 128 rondelb "$answers/rondelb-128" "$taken"
session rondelb-64 64 rondelb "$answers/rondelb-64" "$copy_mask"
session rondelb-128-wide 128 rondelb "$answers/rondelb-128-wide"
session arcuat-128 128 arcuat "$answers/arcuat-128" "$taken"
session arcuat-64 64 arcuat "$answers/arcuat-64" "$copy_mask"
if ((failures)); then
  echo "sessions differing: $failures"
  exit 1
fi
echo "every session identical"
