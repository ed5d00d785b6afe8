#!/usr/bin/env bash
# Renders the details window of a sample with surplus bytes on a virtual X display and saves it as
# docs/details.png: the program is started, the file is queued through Select, and Enter on the
# list opens its details.
# Usage: docs/details-screenshot.sh [path/to/norvale]   (default: build/ui/norvale); needs xvfb,
# xdotool, x11-utils and imagemagick, and the samples beside the checkout.
set -euo pipefail
cd "$(dirname "$0")/.."
source docs/x-screenshot.sh

program=$(realpath "${1:-build/ui/norvale}")
output=$(realpath docs)/details.png
sample=$(realpath ../shared/samples/eos-d30.crw)

x_screen "$program"
# The sample as a card dump gives it back: 100 bytes of surplus after its end.
{ cat "$sample"; head -c 100 /dev/zero | tr '\0' 'Z'; } > "$work/IMG_0001.CRW"

# Started in the folder of the file, so that the open dialog lists it first.
start_in "$work" "$program"

main=$(window_of Norvale)
sleep 1
# Without a window manager the keyboard follows the pointer.
xdotool mousemove --window "$main" 200 200
xdotool key ctrl+o
sleep 2
# The dialog opens on the file, chosen: Enter takes it, wherever the dialog's theme puts it.
xdotool key Return
sleep 1
# A click in the list's empty part gives it the keys, whatever the desktop's font makes of its
# rows; Home selects the queued item and Enter opens its details.
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove $((X + 100)) $((Y + 250)) click 1
xdotool key Home Return
details=$(window_of IMG_0001.CRW)
sleep 1  # let the first paint settle
timeout 20 import -window "$details" "$output"
echo "wrote $output"
