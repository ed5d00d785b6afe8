#!/usr/bin/env sh
# Runs the screen-reader check: the window program on a private session bus (its own accessibility
# bus and registry come up on demand) and a virtual display when there is none. Exits 77, the
# skip status, when a part of AT-SPI is missing. Usage: run-accessible.sh WINDOW CHECK
window=$1
check=$2
# Debian's python, which has pyatspi, whatever python3 comes first on the PATH.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
for tool in dbus-run-session xvfb-run; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: no $tool"; exit 77; }
done
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "skipped: no at-spi-bus-launcher"; exit 77; }
"$python" -c "import pyatspi" 2>/dev/null || { echo "skipped: no pyatspi"; exit 77; }
# GTK asks the session bus for the accessibility bus unless told not to.
unset NO_AT_BRIDGE GTK_A11Y
if [ -n "${DISPLAY:-}" ]; then
  exec dbus-run-session -- "$window" "$python" "$check"
fi
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" "$window" "$python" "$check"
