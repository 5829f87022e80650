#!/usr/bin/env bash
# tessel with SANS_GRAPHICS=tek in a real `xterm -t` on a virtual display: two pictures in one
# run. Each must go to xterm's Tek window (brought forward by CSI ? 38 h, the text window back
# with ESC ETX), so that the text window keeps only the menu: its lower half stays blank after
# the second picture, and the Tek window holds a picture. The screenshots are left in the
# current directory (xterm-text.png, xterm-tek.png).
#
# Usage: xterm_tek.sh TESSEL
# Exit status: 0 pass, 1 fail, 77 skipped (no xvfb-run, xterm or ImageMagick).
set -uo pipefail
tessel=$1

for tool in xvfb-run xterm import convert xwininfo xdotool; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is not installed: the xterm test is skipped"
    exit 77
  fi
done
if [[ -z ${SANS_INSIDE_XVFB:-} ]]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" env SANS_INSIDE_XVFB=1 bash "$0" "$@"
fi

out=$PWD
# A program that ended early must make the test say so, not kill it silently at the next answer.
trap '' PIPE
source "$(dirname "${BASH_SOURCE[0]}")/../support/display_session.sh"
open_display_session tessel-xterm

# The answers come through a pipe, slowly, so that each picture is on the screen while the
# program waits for its RETURN.
xterm -t -geometry 80x25 -e sh -c "cd '$work' && SANS_DRIVES='$work' SANS_GRAPHICS=tek \
  '$tessel' <'$work/in'; sleep 60" &
pid=$!
exec 3>"$work/in"
sleep 2
printf '1\n2\n9\n' >&3   # 64 x 64, a new mask, the first picture
sleep 2
printf '\n' >&3          # RETURN: back to the menu
sleep 2
printf '9\n' >&3         # the second picture
sleep 4

text=$(xwininfo -root -tree | awk '/\("xterm" "XTerm"\)/ {print $1; exit}')
tek=$(xwininfo -root -tree | awk '/\("tektronix" "XTerm"\)/ {print $1; exit}')
[[ -n $text && -n $tek ]] || { echo "FAIL: xterm's windows not found"; exit 1; }
import -window "$text" "$out/xterm-text.png" || { echo "FAIL: no screenshot"; exit 1; }
xdotool windowraise "$tek"
sleep 1
import -window "$tek" "$out/xterm-tek.png" || { echo "FAIL: no screenshot"; exit 1; }
printf '\n1\n\n' >&3
exec 3>&-

# The text window: the menu at the top, nothing in its lower half (a picture sent to it would
# fill it with codes).
read -r width height < <(convert "$out/xterm-text.png" -format "%w %h" info:)
blank=$(convert "$out/xterm-text.png" -crop "${width}x$((height * 2 / 5))+0+$((height / 2))" \
        -colorspace gray -format "%[fx:minima]" info:)
[[ $blank == 1 ]] || { echo "FAIL: the second picture reached the text window"; exit 1; }
# The Tek window: a picture (plenty of ink).
ink=$(convert "$out/xterm-tek.png" -colorspace gray -threshold 50% -negate -format "%[fx:mean]" info:)
awk -v ink="$ink" 'BEGIN { exit !(ink > 0.05) }' || { echo "FAIL: no picture in the Tek window ($ink)"; exit 1; }
echo "both pictures in the Tek window; the text window kept the menu (ink $ink)"
