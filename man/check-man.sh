#!/bin/sh
# Renders a manual page with man's warnings on and fails when groff has anything to say about it.
# Usage: check-man.sh MAN PAGE
set -eu
man=$1 page=$2
warnings=$(MANWIDTH=80 "$man" --warnings -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  printf '%s\n' "$warnings"
  exit 1
fi
