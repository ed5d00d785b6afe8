#!/usr/bin/env sh
# Runs a GUI test program on the current display, or on a virtual one when there is none.
if [ -n "${DISPLAY:-}" ]; then exec "$@"; fi
exec xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" "$@"
