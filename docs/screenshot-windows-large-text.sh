#!/usr/bin/env bash
# Renders the Windows window under wine with Windows' "Make text bigger" at 150% and saves it as
# docs/screenshot-windows-large-text.png.
# Usage: docs/screenshot-windows-large-text.sh [path/to/norvale.exe]   (default:
# build-win64/ui/norvale.exe); needs wine64, xvfb, xdotool and imagemagick.
set -euo pipefail
cd "$(dirname "$0")/.."
source docs/wine-screenshot.sh

program=$(realpath "${1:-build-win64/ui/norvale.exe}")
output=$(realpath docs)/screenshot-windows-large-text.png
wine_screen 1000x800 "$program"

"$wine" reg add 'HKCU\Software\Microsoft\Accessibility' /v TextScaleFactor /t REG_DWORD /d 150 /f \
  >/dev/null 2>&1
"$wine" "$program" >/dev/null 2>&1 &
window=$(find_window '^Norvale$')
sleep 2  # let the first paint settle
timeout 20 import -window "$window" "$output"
echo "wrote $output"
