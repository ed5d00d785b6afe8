#!/usr/bin/env bash
# Times the rebuild of a 3 MB CRW cut short against cp of the same file, as whole processes.
#
#   bench/rebuild.sh BUILD_DIR [SAMPLES_DIR [RUNS]]   (or: cmake --build BUILD_DIR --target bench-rebuild)
#
# Builds nothing: BUILD_DIR must hold bench/norvale-rebuild (a Release build gives meaningful
# figures). The inputs are cut from the two PowerShot S40 samples, one the damaged file and the
# other the reference: cut inside the raw data (so the copy gets zeros after it and the properties
# from the reference) and cut in the properties (raw data and previews whole). Each cut file is
# 3,000,000 bytes or more. Both commands run with hyperfine -N (no shell) and write a fresh
# output, deleted by a prepare step that is not timed. A missed target is reported, not failed.
set -euo pipefail

if [[ $# -lt 1 || $# -gt 3 ]]; then
  echo "usage: $0 BUILD_DIR [SAMPLES_DIR [RUNS]]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
samples=${2:-$(dirname "$0")/../../shared/samples}
runs=${3:-60}
tool=$build/bench/norvale-rebuild
[[ -x $tool ]] || { echo "missing $tool; build the target norvale-rebuild" >&2; exit 1; }
for t in hyperfine jq; do
  command -v "$t" > /dev/null || { echo "missing $t (Debian packages hyperfine, jq)" >&2; exit 1; }
done
damaged=$samples/powershot-s40-b.crw
reference=$samples/powershot-s40-a.crw
[[ -r $damaged && -r $reference ]] || { echo "no samples in $samples" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/norvale-bench-rebuild.XXXXXX")
trap 'rm -rf "$work"' EXIT
head -c 3000000 "$damaged" > "$work/in-raw.crw"
head -c 3443000 "$damaged" > "$work/in-props.crw"
cp "$reference" "$work/ref.crw"
"$tool" "$work/in-raw.crw" "$work/ref.crw" "$work/check.crw" > /dev/null ||
  { echo "norvale-rebuild failed on the benchmark input" >&2; exit 1; }
for _ in 1 2; do cat "$work"/*.crw > /dev/null; done

ratio() {  # label input
  local input=$1 json=$work/$(basename "$1").json
  hyperfine -N --style none --warmup 5 --runs "$runs" --prepare "rm -f $work/out.crw" \
    --export-json "$json" \
    -n cp "cp $input $work/out.crw" \
    -n rebuild "$tool $input $work/ref.crw $work/out.crw" > /dev/null 2>> "$work/hyperfine.log"
  jq -r '.results[] | [.command, (.times | sort | .[length / 2 | floor]) * 1000, .mean * 1000]
    | @tsv' "$json" | awk -F'\t' -v l="$2" -v size="$(stat -c %s "$input")" '
    { median[$1] = $2; mean[$1] = $3 }
    END {
      r = median["rebuild"] / median["cp"]
      printf "%-40s %9d bytes: rebuild median %6.2f ms (mean %6.2f), cp median %6.2f ms (mean %6.2f); ratio of medians %4.2f, target <= 1.5 %s\n",
             l, size, median["rebuild"], mean["rebuild"], median["cp"], mean["cp"], r, (r <= 1.5 ? "met" : "MISSED")
    }'
}
ratio "$work/in-raw.crw" "cut in the raw data (zeros added)"
ratio "$work/in-props.crw" "cut in the properties (raw data whole)"
