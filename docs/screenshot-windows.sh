#!/usr/bin/env bash
# Renders the Windows window under wine on a virtual X display and saves it as
# docs/screenshot-windows.png.
# Usage: docs/screenshot-windows.sh [path/to/norvale.exe]   (default: build-win64/ui/norvale.exe);
# needs wine64, xvfb, xdotool and imagemagick.
set -euo pipefail
cd "$(dirname "$0")/.."

program=$(realpath "${1:-build-win64/ui/norvale.exe}")
output=$(realpath docs)/screenshot-windows.png

if [ -z "${NORVALE_SCREENSHOT_INNER:-}" ]; then
  # 96 dpi so that the window comes out at its designed size.
  exec env NORVALE_SCREENSHOT_INNER=1 xvfb-run -a -s "-screen 0 800x640x24 -dpi 96" "$0" "$program"
fi

# A prefix of its own, so that the shot does not depend on anyone's wine settings.
export WINEPREFIX="${NORVALE_SCREENSHOT_WINEPREFIX:-$(mktemp -d)}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
cleanup() {
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  [ -n "${NORVALE_SCREENSHOT_WINEPREFIX:-}" ] || rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
"$wine" wineboot -i >/dev/null 2>&1 || true

"$wine" "$program" >/dev/null 2>&1 &
# Without a window manager there is no frame drawn by X; wine draws the caption itself.
window=""
for _ in $(seq 100); do
  window=$(xdotool search --name '^Norvale$' 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || { echo "the window did not appear" >&2; exit 1; }
sleep 2  # let the first paint settle
timeout 20 import -window "$window" "$output"
echo "wrote $output"
