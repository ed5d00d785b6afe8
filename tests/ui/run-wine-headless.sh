#!/bin/sh
# Runs a Windows window-test program under wine's 64-bit loader on a virtual display of its own.
# Usage: run-wine-headless.sh WINEPREFIX PROGRAM [ARGS...]
# The prefix belongs to the window tests alone: wine's desktop process holds on to the display, so
# the prefix's processes are ended together with each display.
prefix=$1
shift
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
# Wine names the host's files in the locale's character set: without a UTF-8 locale no name
# outside ASCII can be made.
case "${LC_ALL:-${LC_CTYPE:-${LANG:-}}}" in *[Uu][Tt][Ff]-8* | *[Uu][Tt][Ff]8*) ;; *) export LC_ALL=C.UTF-8 ;; esac
server=/usr/lib/wine/wineserver
if [ -z "${NORVALE_WINE_DISPLAY_READY:-}" ]; then
  exec env NORVALE_WINE_DISPLAY_READY=1 xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" "$0" "$prefix" "$@"
fi
if [ ! -f "$prefix/.norvale-ui-ready" ]; then
  mkdir -p "$prefix"
  "$wine" wineboot -i >/dev/null 2>&1
  # There is no window manager on the display: a window wine leaves to one waits two seconds for
  # it each time it is hidden.
  "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  "$server" -w
  touch "$prefix/.norvale-ui-ready"
fi
"$wine" "$@"
status=$?
"$server" -k 2>/dev/null
exit $status
