#!/usr/bin/env bash
# Renders a run with failures on a virtual X display and saves it as docs/screenshot-failures.png:
# five files are queued through Select (all of them, lower-case names included), Decode runs them,
# and the capture shows the window with each item's mark above the closing report with the files
# that were not written.
# Usage: docs/screenshot-failures.sh [path/to/norvale]   (default: build/ui/norvale); needs xvfb,
# xdotool, x11-utils and imagemagick, and the samples beside the checkout.
set -euo pipefail
cd "$(dirname "$0")/.."
source docs/x-screenshot.sh

program=$(realpath "${1:-build/ui/norvale}")
output=$(realpath docs)/screenshot-failures.png
sample=$(realpath ../shared/samples/eos-d30.crw)

x_screen "$program"
{ cat "$sample"; head -c 100 /dev/zero | tr '\0' 'Z'; } > "$work/IMG_0001.CRW"
{ cat "$sample"; head -c 5000 /dev/zero; } > "$work/img_0002.crw"
head -c 300000 "$sample" > "$work/IMG_0003.CRW"  # cut short by the recovery: no end to find
: > "$work/IMG_0004.CRW"                          # an empty file
echo "shopping list" > "$work/notes.crw"

start_in "$work" "$program"

main=$(window_of Norvale)
sleep 1
# High on the screen, so that the report fits below it and leaves the marks in view.
xdotool windowmove "$main" 210 20
sleep 0.5
# Without a window manager the keyboard follows the pointer.
xdotool mousemove --window "$main" 200 200
xdotool key ctrl+o
sleep 2
# The first row of the dialog, then every row, then Open.
xdotool mousemove 200 56 click 1
sleep 0.5
xdotool key ctrl+a Return
sleep 1
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove $((X + 461)) $((Y + 124)) click 1
report=$(window_of "Vardex Decoder For Pelloran Pro")
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool windowmove "$report" "$X" $((Y + HEIGHT + 8))
sleep 1  # let the first paint settle
timeout 20 import -window root -crop 1024x680+0+0 "$output"
echo "wrote $output"
