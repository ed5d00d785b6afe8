#!/bin/sh
# Fails when an option that the program's --help lists has no bold entry in its manual page.
# Usage: check-options.sh PAGE PROGRAM [ARG...] (the program may be started through an emulator)
set -eu
page=$1
shift
help=$("$@" --help)
missing=0
for option in $(printf '%s\n' "$help" |
  grep -oE -- '(^|[^A-Za-z0-9-])--?[A-Za-z][A-Za-z0-9-]*' | sed 's/^[^-]*//' | sort -u); do
  if ! grep -qF -- "\\fB$option\\fR" "$page"; then
    echo "$page: $option is in --help but not in the page"
    missing=1
  fi
done
exit $missing
