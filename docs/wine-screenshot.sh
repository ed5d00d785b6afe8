# Shared set-up of the scripts that render the Windows window under wine for the docs; sourced.
#   wine_screen WIDTHxHEIGHT ARGS...  re-runs the calling script with ARGS on a virtual X display
#                                     of that size at 96 dpi (so the window keeps its designed
#                                     size), then gives it a wine prefix of its own ($WINEPREFIX,
#                                     or NORVALE_SCREENSHOT_WINEPREFIX when set), $wine and a
#                                     scratch folder $work, all cleaned up on exit.
#   find_window PATTERN               the first window whose caption matches, waiting up to 20 s.
#   start_and_select PROGRAM TEXT...  starts the window and queues files through its open dialog
#                                     (Ctrl+O), typing each TEXT and Enter as a user would; sets
#                                     $main to the window.
# Needs wine64, xvfb, xdotool and imagemagick.

wine_screen() {
  local screen=$1
  shift
  if [ -z "${NORVALE_SCREENSHOT_INNER:-}" ]; then
    exec env NORVALE_SCREENSHOT_INNER=1 xvfb-run -a -s "-screen 0 ${screen}x24 -dpi 96" \
      "$(realpath "$0")" "$@"
  fi
  export WINEPREFIX="${NORVALE_SCREENSHOT_WINEPREFIX:-$(mktemp -d)}"
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  wine=/usr/lib/wine/wine64
  work=$(mktemp -d)
  trap wine_screen_cleanup EXIT
  "$wine" wineboot -i >/dev/null 2>&1 || true
  # There is no window manager: a window wine leaves to one waits for it each time it is hidden.
  "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
}

wine_screen_cleanup() {
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  [ -n "${NORVALE_SCREENSHOT_WINEPREFIX:-}" ] || rm -rf "$WINEPREFIX"
  rm -rf "$work"
}

find_window() {
  local found=""
  for _ in $(seq 100); do
    found=$(xdotool search --name "$1" 2>/dev/null | head -n1 || true)
    [ -n "$found" ] && break
    sleep 0.2
  done
  [ -n "$found" ] || { echo "no window named $1" >&2; exit 1; }
  echo "$found"
}

start_and_select() {
  local program=$1
  shift
  "$wine" "$program" >/dev/null 2>&1 &
  main=$(find_window '^Norvale$')
  sleep 2
  xdotool windowfocus --sync "$main" 2>/dev/null || true
  xdotool key ctrl+o
  local dialog
  dialog=$(find_window '^Open$')
  sleep 1
  xdotool windowfocus --sync "$dialog" 2>/dev/null || true
  for text in "$@"; do
    xdotool type --delay 20 "$text"
    xdotool key Return
    sleep 1
  done
}
