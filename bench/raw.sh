#!/usr/bin/env bash
# Times norvale-bench-raw against LibRaw's unprocessed_raw on the same files, as whole processes,
# and prints each one's peak memory. Usage: raw.sh BUILD_DIR SAMPLES_DIR [RUNS]
set -euo pipefail
build=$1
samples=$2
runs=${3:-10}
tool=$build/bench/norvale-bench-raw
command -v unprocessed_raw >/dev/null || { echo "unprocessed_raw (libraw-bin) is not installed"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# unprocessed_raw writes its picture next to its input.
for name in eos-d30 powershot-s40-a powershot-s40-b; do
  ln -s "$samples/$name.crw" "$work/$name.crw"
  seconds() {
    local start end
    start=$(date +%s.%N)
    for _ in $(seq "$runs"); do "$@" >/dev/null 2>&1; done
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" -v n="$runs" 'BEGIN { print (b - a) / n }'
  }
  ours=$(seconds "$tool" "$work/$name.crw")
  theirs=$(seconds unprocessed_raw -q "$work/$name.crw")
  ourPeak=$(/usr/bin/time -f %M "$tool" "$work/$name.crw" 2>&1 >/dev/null | tail -1)
  theirPeak=$(/usr/bin/time -f %M unprocessed_raw -q "$work/$name.crw" 2>&1 >/dev/null | tail -1)
  printf '%-16s norvale %6.1f ms %6s KiB   unprocessed_raw %6.1f ms %6s KiB   ratio %.2f\n' \
    "$name" "$(awk -v s="$ours" 'BEGIN { print s * 1000 }')" "$ourPeak" \
    "$(awk -v s="$theirs" 'BEGIN { print s * 1000 }')" "$theirPeak" \
    "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { print a / b }')"
done
