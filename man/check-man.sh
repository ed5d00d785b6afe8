#!/bin/sh
# Renders a manual page with man's warnings on and fails when groff has anything to say about it.
# Usage: check-man.sh MAN PAGE
set -eu
man=$1 page=$2
# Rendered as a UTF-8 terminal shows it, whatever the caller's locale: a C locale renders for ASCII,
# which has no glyph for the menu's "…".
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 "$man" --warnings -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  printf '%s\n' "$warnings"
  exit 1
fi
