# Shared set-up of the scripts that render the Linux window for the docs; sourced.
#   x_screen ARGS...          re-runs the calling script with ARGS on a 1024x768 virtual X display
#                             at 96 dpi with an 8-point desktop font (so the window and its dialogs
#                             keep their designed size), then gives it a scratch folder $work,
#                             removed on exit.
#   start_in FOLDER PROGRAM [ARGS...]
#                             starts the window in FOLDER, so that the open dialog lists it first,
#                             with ARGS on its command line; the window is ended on exit.
#   window_of NAME            the visible window with that caption, waiting up to 10 s.
# Needs xvfb, xdotool, x11-utils and imagemagick.

x_screen() {
  if [ -z "${NORVALE_SCREENSHOT_INNER:-}" ]; then
    exec env NORVALE_SCREENSHOT_INNER=1 xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" \
      "$(realpath "$0")" "$@"
  fi
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  # The window follows the desktop's font, GTK's default larger than the design's; hidden, the
  # settings stay out of the open dialog's listing.
  mkdir -p "$work/.config/gtk-3.0"
  printf '[Settings]\ngtk-font-name=Sans 8\n' > "$work/.config/gtk-3.0/settings.ini"
  export XDG_CONFIG_HOME="$work/.config"
}

start_in() {
  local folder=$1
  shift
  (cd "$folder" && exec "$@") &
  x_screen_pid=$!
  trap 'kill "$x_screen_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
}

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
