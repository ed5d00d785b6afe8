#!/usr/bin/env bash
# Renders a run of the Windows window with failures under wine on a virtual X display: the closing
# box with its count and list beside the window with each item's mark and a failed item's tooltip,
# saved as docs/screenshot-windows-failures.png. The files are queued through the real open
# dialog (Ctrl+O), typed in as a user would.
# Usage: docs/screenshot-windows-failures.sh [path/to/norvale.exe]
#   (default: build-win64/ui/norvale.exe); needs wine64, xvfb, xdotool and imagemagick.
set -euo pipefail
cd "$(dirname "$0")/.."
source docs/wine-screenshot.sh

program=$(realpath "${1:-build-win64/ui/norvale.exe}")
output=$(realpath docs)/screenshot-windows-failures.png
samples=$(realpath "${NORVALE_SAMPLES_DIR:-../shared/samples}")

wine_screen 1024x768 "$program"

# A card's worth of recovered files: good ones with surplus bytes, one that is no CRW file at all
# and one cut short before the end of its structure.
cards="$work/card"
mkdir -p "$cards"
for n in 1 3 5; do
  { cat "$samples/eos-d30.crw"; head -c 40000 /dev/zero; } >"$cards/IMG_000$n.CRW"
done
head -c 30000 /dev/urandom >"$cards/IMG_0002.CRW"
head -c 1000000 "$samples/eos-d30.crw" >"$cards/IMG_0004.CRW"

# The folder first, then the names in it.
start_and_select "$program" "Z:${cards//\//\\}" \
  '"IMG_0001.CRW" "IMG_0002.CRW" "IMG_0003.CRW" "IMG_0004.CRW" "IMG_0005.CRW"'
# Decode has the focus; Enter presses it.
xdotool windowfocus --sync "$main" 2>/dev/null || true
xdotool key Return
box=$(find_window '^Vardex Decoder For Pelloran Pro$')
sleep 1
timeout 20 import -window "$box" "$work/box.png"
xdotool windowfocus --sync "$box" 2>/dev/null || true
xdotool key Return
sleep 1
# The mouse over the item that is no CRW file, for its tooltip.
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove $((X + 60)) $((Y + 96))
sleep 2
timeout 20 import -window root -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage "$work/window.png"
convert "$work/window.png" -size 16x1 xc:"#808080" "$work/box.png" -background "#808080" -gravity center +append "$output"
echo "wrote $output"
