#!/usr/bin/env bash
# Times norvale-cli --card on a card image with nothing in pieces against cat IMAGE > /dev/null,
# warm cache, and prints the peak memory of the run.
#
#   bench/card-image.sh BUILD_DIR [SAMPLES_DIR [RUNS [MIB]]]  (or: cmake --build BUILD_DIR --target bench-card-image)
#
# The card is a FAT32 image of MIB MiB (256 by default) with 2 KiB clusters, made with mkfs.vfat
# and filled with mtools from the three sample shots until it is nearly full. Each figure is the
# median of RUNS runs (9 by default); the recovery runs once writing its outputs and once with -n
# (the scan alone), and cat IMAGE > FILE shows what writing every byte read costs by itself.
# PhotoRec (Debian package testdisk) runs once as a peer when it is installed. A missed target (1.2x of cat) is
# reported, not failed.
set -euo pipefail

if [[ $# -lt 1 || $# -gt 4 ]]; then
  echo "usage: $0 BUILD_DIR [SAMPLES_DIR [RUNS [MIB]]]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
samples=${2:-$(dirname "$0")/../../shared/samples}
runs=${3:-9}
mib=${4:-256}
cli=$build/cli/norvale-cli
[[ -x $cli ]] || { echo "missing $cli; build the target norvale-cli" >&2; exit 1; }
export PATH=$PATH:/sbin:/usr/sbin MTOOLS_SKIP_CHECK=1
for t in mkfs.vfat mcopy mmd; do
  command -v "$t" > /dev/null || { echo "missing $t (Debian packages dosfstools, mtools)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/norvale-bench-card-image.XXXXXX")
trap 'rm -rf "$work"' EXIT
image=$work/card.img
truncate -s "${mib}M" "$image"
mkfs.vfat -F 32 -S 512 -s 4 -n EOS_DIGITAL "$image" > /dev/null
mmd -i "$image" ::DCIM ::DCIM/100CANON
shots=(eos-d30.crw powershot-s40-a.crw powershot-s40-b.crw)
room=$(( mib * 1024 * 1024 - 8 * 1024 * 1024 ))
n=0
used=0
while :; do
  sample=$samples/${shots[$((n % 3))]}
  size=$(stat -c %s "$sample")
  (( used + size < room )) || break
  mcopy -i "$image" "$sample" "$(printf '::DCIM/100CANON/CRW_%04d.CRW' $((n + 1)))"
  used=$((used + size))
  n=$((n + 1))
done

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] / 1e6 }'; }
timed() {  # command...: prints the median wall time in ms over $runs runs
  local i start
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/out"
    start=$(now)
    "$@" > /dev/null 2>&1 || true
    echo $(( $(now) - start ))
  done | median
}
for _ in 1 2 3; do cat "$image" > /dev/null; done

cat_ms=$(timed sh -c "cat '$image' > /dev/null")
# The floor of any run that writes what it reads: the same bytes copied to a file there.
copy_ms=$(timed sh -c "mkdir -p '$work/out' && cat '$image' > '$work/out/copy'")
dry_ms=$(timed "$cli" --card "$image" -o "$work/out" -n -q)
run_ms=$(timed "$cli" --card "$image" -o "$work/out" -q)
rm -rf "$work/out"
"$cli" --card "$image" -o "$work/out" --report tsv -q > "$work/report.tsv"
found=$(( $(wc -l < "$work/report.tsv") - 1 ))
whole=$(awk -F'\t' 'NR > 1 && ($5 == "recovered" || $5 == "reassembled")' "$work/report.tsv" | wc -l)
rm -rf "$work/out"
peak_kib=$(/usr/bin/time -f %M "$cli" --card "$image" -o "$work/out" -q 2>&1 > /dev/null | tail -1)

awk -v c="$cat_ms" -v k="$copy_ms" -v d="$dry_ms" -v r="$run_ms" -v n="$n" -v f="$found" -v w="$whole" \
    -v mib="$mib" -v peak="$peak_kib" 'BEGIN {
  printf "card image of %d MiB, %d shots written, %d found, %d whole\n", mib, n, f, w
  printf "cat IMAGE > /dev/null      %8.1f ms\n", c
  printf "cat IMAGE > FILE           %8.1f ms  (%4.2fx cat: reading and writing every byte)\n", k, k / c
  printf "norvale-cli --card -n      %8.1f ms  (%4.2fx cat: the scan and checks alone)\n", d, d / c
  printf "norvale-cli --card -o DIR  %8.1f ms  (%4.2fx cat, target <= 1.2: %s)\n", r, r / c,
         (r / c <= 1.2 ? "met" : "MISSED")
  printf "peak memory of the run     %8.1f MiB\n", peak / 1024
}'

if command -v photorec > /dev/null; then
  rm -rf "$work/photorec" "$work/home"
  mkdir -p "$work/photorec" "$work/home"
  start=$(now)
  HOME=$work/home photorec /log /d "$work/photorec/recup_dir" /cmd "$image" \
    options,paranoid,fileopt,everything,disable,crw,enable,wholespace,search > /dev/null 2>&1 || true
  got=$(find "$work/photorec" -type f -iname '*.crw' | wc -l)
  awk -v t="$(( $(now) - start ))" -v c="$cat_ms" -v got="$got" 'BEGIN {
    printf "photorec (peer, one run)   %8.1f ms  (%4.2fx cat), %d CRW files\n", t / 1e6, t / 1e6 / c, got }'
fi
