#!/usr/bin/env bash
# Renders the details window of the Windows window under wine on a virtual X display and saves it
# as docs/details-windows.png: a sample with surplus bytes is queued through the real open dialog
# (Ctrl+O), and Enter on the list opens its details.
# Usage: docs/details-windows-screenshot.sh [path/to/norvale.exe]
#   (default: build-win64/ui/norvale.exe); needs wine64, xvfb, xdotool and imagemagick, and the
#   samples beside the checkout.
set -euo pipefail
cd "$(dirname "$0")/.."
source docs/wine-screenshot.sh

program=$(realpath "${1:-build-win64/ui/norvale.exe}")
output=$(realpath docs)/details-windows.png
samples=$(realpath "${NORVALE_SAMPLES_DIR:-../shared/samples}")

wine_screen 1024x768 "$program"

# The sample as a card dump gives it back: 100 bytes of surplus after its end.
{ cat "$samples/eos-d30.crw"; head -c 100 /dev/zero | tr '\0' 'Z'; } >"$work/IMG_0001.CRW"

start_and_select "$program" "Z:${work//\//\\}\\IMG_0001.CRW"
# Decode has the focus: Tab to the list, Home selects the file and Enter opens its details.
xdotool windowfocus --sync "$main" 2>/dev/null || true
xdotool key Tab Home Return
details=$(find_window '^IMG_0001.CRW$')
sleep 2  # let the first paint settle
timeout 20 import -window "$details" "$output"
echo "wrote $output"
