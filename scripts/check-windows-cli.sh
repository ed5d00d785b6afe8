#!/usr/bin/env bash
# Runs a 64-bit norvale-cli.exe under wine as a Windows user would: a real CRW with surplus bytes
# appended, under a Japanese name in a folder with a Japanese name and a blank, given as a
# backslashed drive path. The copy must equal the original sample byte for byte, the input must be
# left as it was, and the result line must carry the name intact, redirected and on a console.
#   bash scripts/check-windows-cli.sh NORVALE-CLI.EXE [WINEPREFIX]
# Without a wine prefix, one is made in a temporary folder (that takes some seconds).
set -euo pipefail
exe=$(realpath "$1")
prefix=${2:+$(realpath -m "$2")}
cd "$(dirname "$0")/.."

sample=${NORVALE_SAMPLES_DIR:-$PWD/../shared/samples}/eos-d30.crw
work=$(mktemp -d)
own_prefix=""
if [ -z "$prefix" ]; then own_prefix=1; fi
export WINEPREFIX=${prefix:-$work/wineprefix}
export WINEDEBUG=-all
# No Mono or Gecko installer prompts in a fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine turns the arguments into UTF-16 through the locale's character set.
export LC_ALL=C.UTF-8
# A prefix made here is ours to end before its folder goes.
cleanup() {
  if [ -n "$own_prefix" ]; then /usr/lib/wine/wineserver -w 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

folder="$work/写真 2004"
name="画像_0001.CRW"
mkdir -p "$folder"
{
  cat "$sample"
  head -c 100 /dev/urandom
} >"$folder/$name"
cp "$folder/$name" "$work/input-before"

# Wine shows the host's root as drive Z:.
windows_path="Z:${folder//\//\\}\\$name"
status=0
(cd "$work" && /usr/lib/wine/wine64 "$exe" "$windows_path") >"$work/stdout" 2>"$work/stderr" ||
  status=$?

fail() {
  echo "check-windows-cli: $1" >&2
  echo "-- stdout:" >&2
  cat "$work/stdout" >&2
  echo "-- stderr:" >&2
  cat "$work/stderr" >&2
  exit 1
}
[ "$status" -eq 0 ] || fail "norvale-cli.exe exited with $status"
cmp -s "$folder/PostProcessed/$name" "$sample" || fail "the copy differs from the original sample"
cmp -s "$folder/$name" "$work/input-before" || fail "the input was changed"
# Text mode ends lines with CR LF.
tr -d '\r' <"$work/stdout" | grep -qxF "$name:Post-processed successfully! - saved as $name" ||
  fail "the result line does not name $name"

# On a console (a terminal gives wine one) the name must show as itself: written as UTF-8 bytes,
# wine's console showed each byte as a character of its own.
rm -rf "$folder/PostProcessed"
(cd "$work" && timeout 120 script -qec "/usr/lib/wine/wine64 '$exe' -q '$windows_path'" /dev/null) \
  >"$work/console" </dev/null || fail "norvale-cli.exe on a console failed"
sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$work/console" | tr -d '\r' >"$work/stdout"
: >"$work/stderr"
grep -qxF "$name:Post-processed successfully! - saved as $name" "$work/stdout" ||
  fail "the console does not show $name"
cmp -s "$folder/PostProcessed/$name" "$sample" || fail "the copy made on a console differs"
echo "check-windows-cli: $(basename "$exe") cut \"$name\" back to the original sample, byte for byte, and named it intact on a console"
