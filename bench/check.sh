#!/usr/bin/env bash
# What decoding the raw picture costs --check: `--check -r` over a card folder of 1,000 shots (hard
# links to copies of the samples: the walk follows no symbolic link), against a second program that does not decode (an older norvale-cli, when one
# is given), and per file; then the peak memory of --check and --preview on a sound 30 MB CRW.
# Usage: check.sh NORVALE_CLI SAMPLES_DIR [NORVALE_CLI_WITHOUT_DECODING] [RUNS]
set -euo pipefail
cli=$1
samples=$2
plain=${3:-}
runs=${4:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/card/DCIM/100CANON"
names=(eos-d30 powershot-s40-a powershot-s40-b)
for name in "${names[@]}"; do cp "$samples/$name.crw" "$work/$name.crw"; done
for i in $(seq 1 1000); do
  ln "$work/${names[i % 3]}.crw" "$work/card/DCIM/100CANON/$(printf 'CRW_%04d.CRW' "$i")"
done

seconds() {
  local start end
  start=$(date +%s.%N)
  for _ in $(seq "$runs"); do "$@" >/dev/null 2>&1 || true; done
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" -v n="$runs" 'BEGIN { print (b - a) / n }'
}
with=$(seconds "$cli" --check -r "$work/card")
printf '%-40s %7.2f s   %6.2f ms a file\n' "--check -r, 1,000 files" "$with" \
  "$(awk -v s="$with" 'BEGIN { print s }')"
if [ -n "$plain" ]; then
  without=$(seconds "$plain" --check -r "$work/card")
  printf '%-40s %7.2f s   %6.2f ms a file   ratio %.2f\n' "the same without decoding" \
    "$without" "$(awk -v s="$without" 'BEGIN { print s }')" \
    "$(awk -v a="$with" -v b="$without" 'BEGIN { print a / b }')"
fi

# The S40 sample with 27,000,000 bytes put in front of its records (the root directory's offsets
# moved with them): a sound 29.7 MB file whose picture decodes to its last row.
python3 - "$samples/powershot-s40-a.crw" "$work/big.crw" <<'PY'
import struct, sys
d = open(sys.argv[1], "rb").read()
start = struct.unpack_from("<I", d, 2)[0]
heap = d[start:]
directory = struct.unpack_from("<I", heap, len(heap) - 4)[0]
count = struct.unpack_from("<H", heap, directory)[0]
pad = 27_000_000
out = bytearray(pad) + heap
for i in range(count):
    tag, size, offset = struct.unpack_from("<HII", heap, directory + 2 + 10 * i)
    struct.pack_into("<HII", out, pad + directory + 2 + 10 * i, tag, size, offset + pad)
struct.pack_into("<I", out, len(out) - 4, directory + pad)
open(sys.argv[2], "wb").write(d[:start] + out)
PY
"$cli" --check "$work/big.crw"
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
printf '%-40s %7s KiB\n' "peak, --version" "$(peak "$cli" --version)"
printf '%-40s %7s KiB (the frame alone: %d KiB)\n' "peak, --check of $(stat -c %s "$work/big.crw") bytes" \
  "$(peak "$cli" --check "$work/big.crw")" $((2376 * 1728 * 2 / 1024))
printf '%-40s %7s KiB\n' "peak, --preview of it" "$(peak "$cli" --preview "$work/big.png" "$work/big.crw")"
