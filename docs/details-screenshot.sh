#!/usr/bin/env bash
# Renders the details window of a sample with surplus bytes on a virtual X display and saves it as
# docs/details.png: the program is started, the file is queued through Select, and Enter on the
# list opens its details.
# Usage: docs/details-screenshot.sh [path/to/norvale]   (default: build/ui/norvale); needs xvfb,
# xdotool, x11-utils and imagemagick, and the samples beside the checkout.
set -euo pipefail
cd "$(dirname "$0")/.."

program=$(realpath "${1:-build/ui/norvale}")
output=$(realpath docs)/details.png
sample=$(realpath ../shared/samples/eos-d30.crw)

if [ -z "${NORVALE_SCREENSHOT_INNER:-}" ]; then
  exec env NORVALE_SCREENSHOT_INNER=1 xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" "$0" "$program"
fi

work=$(mktemp -d)
# The sample as a card dump gives it back: 100 bytes of surplus after its end.
{ cat "$sample"; head -c 100 /dev/zero | tr '\0' 'Z'; } > "$work/IMG_0001.CRW"

# Started in the folder of the file, so that the open dialog lists it first.
(cd "$work" && exec "$program") &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT

window_of() {
  local id=""
  for _ in $(seq 50); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true)
    [ -n "$id" ] && break
    sleep 0.2
  done
  [ -n "$id" ] || { echo "no window named $1" >&2; exit 1; }
  echo "$id"
}

main=$(window_of Norvale)
sleep 1
# Without a window manager the keyboard follows the pointer.
xdotool mousemove --window "$main" 200 200
xdotool key ctrl+o
sleep 2
# A double-click on the dialog's first row chooses the file.
xdotool mousemove 200 56 click --repeat 2 --delay 80 1
sleep 1
# A double-click on the queued item opens its details.
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove $((X + 100)) $((Y + 65)) click --repeat 2 --delay 80 1
details=$(window_of IMG_0001.CRW)
sleep 1  # let the first paint settle
timeout 20 import -window "$details" "$output"
echo "wrote $output"
