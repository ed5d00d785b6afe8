#!/usr/bin/env bash
# Renders the Windows window under wine on a virtual X display and saves it as
# docs/screenshot-windows.png.
# Usage: docs/screenshot-windows.sh [path/to/norvale.exe]   (default: build-win64/ui/norvale.exe);
# needs wine64, xvfb, xdotool and imagemagick.
set -euo pipefail
cd "$(dirname "$0")/.."
source docs/wine-screenshot.sh

program=$(realpath "${1:-build-win64/ui/norvale.exe}")
output=$(realpath docs)/screenshot-windows.png
wine_screen 800x640 "$program"

"$wine" "$program" >/dev/null 2>&1 &
# Without a window manager there is no frame drawn by X; wine draws the caption itself.
window=$(find_window '^Norvale$')
sleep 2  # let the first paint settle
timeout 20 import -window "$window" "$output"
echo "wrote $output"
