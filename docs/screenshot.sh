#!/usr/bin/env bash
# Renders the main window on a virtual X display and saves it as docs/screenshot.png.
# Usage: docs/screenshot.sh [path/to/norvale]   (default: build/ui/norvale); needs xvfb, x11-utils
# and imagemagick.
set -euo pipefail
cd "$(dirname "$0")/.."

program=$(realpath "${1:-build/ui/norvale}")
output=$(realpath docs)/screenshot.png

if [ -z "${NORVALE_SCREENSHOT_INNER:-}" ]; then
  # 96 dpi so that the window comes out at its designed size.
  exec env NORVALE_SCREENSHOT_INNER=1 xvfb-run -a -s "-screen 0 800x600x24 -dpi 96" "$0" "$program"
fi

"$program" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
# Without a window manager there is no frame: the capture is the window's client area.
window=""
for _ in $(seq 50); do
  window=$(xwininfo -root -tree | awk '/"Norvale":/ {print $1; exit}')
  [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || { echo "the window did not appear" >&2; exit 1; }
sleep 1  # let the first paint settle
timeout 20 import -window "$window" "$output"
echo "wrote $output"
