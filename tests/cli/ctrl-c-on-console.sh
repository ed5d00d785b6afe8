#!/usr/bin/env bash
# Ctrl-C typed on a console into norvale-cli.exe under wine, which gives a program started on a
# terminal a console of its own: the run stops after the file in progress with status 130 and the
# summary, or at a second Ctrl-C at once; either way every output is whole or absent, no temporary
# file is left, and the console's output code page is the one it had before.
#   bash ctrl-c-on-console.sh WINE-RUN CONSOLE_RUN.EXE NORVALE-CLI.EXE SAMPLES-DIR
set -euo pipefail
wine=$(realpath "$1")
console_run=$(realpath "$2")
# Wine shows the host's root as drive Z:.
cli=$(realpath "$3")
cli="Z:${cli//\//\\}"
sample=$4/eos-d30.crw
files=60
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT

fail() {
  echo "ctrl-c-on-console: $1" >&2
  for f in card/run.txt stdout stderr; do
    echo "-- $f:" >&2
    tr -d '\r' <"$work/$f" >&2 || true
  done
  exit 1
}

# The typed Ctrl-C also reaches the terminal's foreground group as SIGINT (wine turns it into the
# console event); the shell that `script` starts would die of it, so the wine loader replaces it.
# Types Ctrl-C into the console once the first output is whole, a second one half a second later
# when `twice` is set, and waits for the run to end. Two Ctrl-C typed at once reach a program as one.
run() {
  local twice=$1 stdout=$2
  rm -rf "$work/card/PostProcessed" "$work/card/run.txt"
  (
    for _ in $(seq 1200); do
      [ -e "$work/card/PostProcessed/f1.crw" ] && break
      sleep 0.05
    done
    printf '\003'
    if [ -n "$twice" ]; then
      sleep 0.5
      printf '\003'
    fi
    for _ in $(seq 1200); do
      [ -s "$work/card/run.txt" ] && break
      sleep 0.05
    done
  ) | (cd "$work/card" && SHELL=/bin/sh timeout 120 script -qec \
    "exec '$wine' '$console_run' 850 run.txt '$cli' 'f*.crw' >'$stdout' 2>../stderr" /dev/null) \
    >/dev/null || fail "the console run failed"
  tr -d '\r' <"$work/card/run.txt" | grep -qx "exit 130, code page 850" ||
    fail "not status 130 and code page 850"
}

# Every output present is the whole cut, and nothing else is in the output folder.
check_outputs() {
  local written=0
  for f in "$work/card/PostProcessed"/*; do
    case $(basename "$f") in
    f*.crw) cmp -s "$f" "$sample" || fail "$(basename "$f") is not the whole cut" ;;
    *) fail "$(basename "$f") was left in the output folder" ;;
    esac
    written=$((written + 1))
  done
  echo "$written"
}

mkdir "$work/card"
for i in $(seq $files); do
  {
    cat "$sample"
    head -c 100 /dev/urandom
  } >"$work/card/f$i.crw"
done

run "" "$work/stdout"
written=$(check_outputs)
[ "$written" -lt $files ] || fail "one Ctrl-C did not stop the run"
tr -d '\r' <"$work/stderr" | grep -qxF \
  "norvale-cli: files: $written seen, $written written, 0 already clean, $written cut, 0 failed" ||
  fail "one Ctrl-C: no summary of the $written files written"
tr -d '\r' <"$work/stdout" | tail -n 1 | grep -qxF \
  "Post-Process Stopped. - $written of $files files processed; $((files - written)) not." ||
  fail "one Ctrl-C: no line that says where the run stopped"

# The second Ctrl-C comes while the run waits to write its first result line into a full pipe, so
# the file in progress cannot end before it does.
mkfifo "$work/full"
exec 3<>"$work/full"
dd if=/dev/zero of="$work/full" bs=65536 count=1 oflag=nonblock status=none 2>/dev/null || true
run twice "$work/full"
exec 3<&-
[ "$(check_outputs)" = 1 ] || fail "two Ctrl-C: not the first file alone was written"
! grep -q "norvale-cli: files:" "$work/stderr" || fail "two Ctrl-C: the run was not ended at once"
echo "ctrl-c-on-console: one Ctrl-C stopped the run after the file in progress with the summary," \
  "two ended it at once; status 130 and code page 850 both times, no output partial"
