#!/usr/bin/env bash
# Times norvale-cli --card on two FAT32 card images of MIB MiB (512 by default), made with mkfs.vfat
# and mtools from the three sample shots, and prints the peak memory of each run.
#
#   bench/card-image.sh BUILD_DIR [SAMPLES_DIR [RUNS [MIB]]]  (or: cmake --build BUILD_DIR --target bench-card-image)
#
# 1. Nothing in pieces: the card filled with shots until nearly full, 2 KiB clusters. In RUNS rounds
#    (9 by default), warm cache, cat IMAGE > /dev/null, norvale-cli -n (the scan alone) and
#    norvale-cli -o DIR (writing every shot) run back to back, in turns, and each round's ratio to
#    cat is printed with their median (target: at most 1.2x cat). cat IMAGE > FILE shows what
#    writing the bytes costs by itself. Before each run the output folder is removed and the
#    disks synced (neither timed), so that no run pays for the one before's writeback.
# 2. Shots in pieces: 40 shots each after a 1 MiB JPEG, the JPEGs deleted, 40 more shots written
#    as a camera does (first free cluster, so the first ones fill the holes in 3 to 5 pieces), then
#    the card quick-formatted, 4 KiB clusters. Every output is compared with its sample; the search's
#    cost comes from norvale-bench-card-scan: clusters looked at, bytes decoded, and its time per
#    reassembled shot (the formatted card's scan less the scan of the same card before the format).
# PhotoRec (Debian package testdisk) runs once on each card as a peer when it is installed; its
# CRW files are counted when byte for byte a sample. Missed targets are reported, not failed.
set -euo pipefail

if [[ $# -lt 1 || $# -gt 4 ]]; then
  echo "usage: $0 BUILD_DIR [SAMPLES_DIR [RUNS [MIB]]]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
samples=$(cd "${2:-$(dirname "$0")/../../shared/samples}" && pwd)
runs=${3:-9}
mib=${4:-512}
cli=$build/cli/norvale-cli
scan=$build/bench/norvale-bench-card-scan
for tool in "$cli" "$scan"; do
  [[ -x $tool ]] || { echo "missing $tool; build norvale-cli and norvale-bench-card-scan" >&2; exit 1; }
done
export PATH=$PATH:/sbin:/usr/sbin MTOOLS_SKIP_CHECK=1
for t in mkfs.vfat mcopy mmd mdel; do
  command -v "$t" > /dev/null || { echo "missing $t (Debian packages dosfstools, mtools)" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "missing GNU time (package time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/norvale-bench-card-image.XXXXXX")
trap 'rm -rf "$work"' EXIT
shots=(eos-d30.crw powershot-s40-a.crw powershot-s40-b.crw)

# mtools takes the FSInfo "next free cluster" hint; a camera takes the first free cluster. The
# hint set back to cluster 2 before each copy makes mtools do the same.
first_free() { printf '\x02\x00\x00\x00' | dd of="$1" bs=1 seek=$((512 + 492)) conv=notrunc status=none; }
format() { mkfs.vfat -F 32 -S 512 -s "$2" -n EOS_DIGITAL "$1" > /dev/null; }

now() { date +%s%N; }
ms_of() {  # command...: wall milliseconds of one run, output folder removed and synced first (not timed)
  rm -rf "$work/out"
  sync
  local start
  start=$(now)
  "$@" > /dev/null 2>&1 || true
  echo $(( ($(now) - start) / 1000000 ))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
peak_mib() {  # command...: peak resident memory in MiB
  rm -rf "$work/out"
  /usr/bin/time -f %M "$@" 2>&1 > /dev/null | tail -1 | awk '{ printf "%.1f", $1 / 1024 }'
}

# The outputs against the samples: "whole exact", the shots reported whole and those byte for byte
# a sample (the three samples differ in size).
check_outputs() {  # report.tsv folder
  local whole=0 exact=0 out size s
  while IFS=$'\t' read -r out _ size _ result _; do
    [[ $result == recovered || $result == reassembled ]] || continue
    whole=$((whole + 1))
    for s in "${shots[@]}"; do
      if [[ $(stat -c %s "$samples/$s") == "$size" ]] && cmp -s "$samples/$s" "$out"; then
        exact=$((exact + 1))
      fi
    done
  done < <(tail -n +2 "$1")
  echo "$whole $exact"
}

photorec_peer() {  # image: "milliseconds files exact"
  rm -rf "$work/photorec" "$work/home"
  mkdir -p "$work/photorec" "$work/home"
  local start t got=0 exact=0 f s
  start=$(now)
  # It writes photorec.log into the current folder.
  (cd "$work/home" && HOME=$work/home photorec /log /d "$work/photorec/recup_dir" /cmd "$1" \
    options,paranoid,fileopt,everything,disable,crw,enable,wholespace,search > /dev/null 2>&1) || true
  t=$(( ($(now) - start) / 1000000 ))
  while IFS= read -r -d '' f; do
    got=$((got + 1))
    for s in "${shots[@]}"; do cmp -s "$samples/$s" "$f" && exact=$((exact + 1)); done
  done < <(find "$work/photorec" -type f -iname '*.crw' -print0)
  echo "$t $got $exact"
}

# --- 1. nothing in pieces ---
image=$work/card.img
truncate -s "${mib}M" "$image"
format "$image" 4
mmd -i "$image" ::DCIM ::DCIM/100CANON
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
for _ in 1 2 3; do cat "$image" > /dev/null; done

echo "== card of $mib MiB, $n shots in one piece: $runs rounds, warm cache, in turns =="
cats=() dries=() writes=() copies=()
for ((round = 1; round <= runs; ++round)); do
  c=$(ms_of sh -c "cat '$image' > /dev/null")
  d=$(ms_of "$cli" --card "$image" -o "$work/out" -n -q)
  w=$(ms_of "$cli" --card "$image" -o "$work/out" -q)
  k=$(ms_of sh -c "mkdir -p '$work/out' && cat '$image' > '$work/out/copy'")
  cats+=("$c") dries+=("$(awk -v a="$d" -v b="$c" 'BEGIN { printf "%.3f", a / b }')")
  writes+=("$(awk -v a="$w" -v b="$c" 'BEGIN { printf "%.3f", a / b }')")
  copies+=("$(awk -v a="$k" -v b="$c" 'BEGIN { printf "%.3f", a / b }')")
  printf "  round %d: cat %5d ms  -n %5d ms  -o %5d ms  cat > FILE %5d ms\n" "$round" "$c" "$d" "$w" "$k"
done
cat_ms=$(printf '%s\n' "${cats[@]}" | median)
dry=$(printf '%s\n' "${dries[@]}" | median)
write=$(printf '%s\n' "${writes[@]}" | median)
copy=$(printf '%s\n' "${copies[@]}" | median)
rm -rf "$work/out"
"$cli" --card "$image" -o "$work/out" --report tsv -q > "$work/report.tsv" 2> /dev/null || true
read -r whole exact < <(check_outputs "$work/report.tsv" "$work/out")
peak=$(peak_mib "$cli" --card "$image" -o "$work/out" -q)
awk -v c="$cat_ms" -v d="$dry" -v w="$write" -v k="$copy" -v n="$n" -v wh="$whole" -v ex="$exact" -v p="$peak" 'BEGIN {
  printf "%d shots written, %d whole, %d byte for byte the sample\n", n, wh, ex
  printf "cat IMAGE > /dev/null       median %6d ms\n", c
  printf "norvale-cli --card -n       median %6.2fx cat  (the scan and checks alone; target <= 1.2: %s)\n", d,
         (d <= 1.2 ? "met" : "MISSED")
  printf "norvale-cli --card -o DIR   median %6.2fx cat  (target <= 1.2: %s)\n", w, (w <= 1.2 ? "met" : "MISSED")
  printf "cat IMAGE > FILE            median %6.2fx cat  (writing the bytes alone, the floor of -o DIR)\n", k
  printf "peak memory of the -o run   %6.1f MiB\n", p
}'
if command -v photorec > /dev/null; then
  read -r t got ex < <(photorec_peer "$image")
  echo "photorec (peer, one run)    $t ms, $got CRW files, $ex byte for byte a sample"
fi

# --- 2. shots in pieces ---
pieces=$work/pieces.img
rm -f "$image"
truncate -s "${mib}M" "$pieces"
format "$pieces" 8
mmd -i "$pieces" ::DCIM ::DCIM/100CANON
head -c $((1 << 20)) /dev/urandom > "$work/filler.jpg"
printf '\xff\xd8' | dd of="$work/filler.jpg" conv=notrunc status=none
n=0
for i in $(seq 1 40); do
  first_free "$pieces"
  mcopy -i "$pieces" "$work/filler.jpg" "$(printf '::DCIM/100CANON/IMG_%04d.JPG' "$i")"
  first_free "$pieces"
  n=$((n + 1))
  mcopy -i "$pieces" "$samples/${shots[$((n % 3))]}" "$(printf '::DCIM/100CANON/CRW_%04d.CRW' "$n")"
done
for i in $(seq 1 40); do mdel -i "$pieces" "$(printf '::DCIM/100CANON/IMG_%04d.JPG' "$i")"; done
for i in $(seq 1 40); do
  first_free "$pieces"
  n=$((n + 1))
  mcopy -i "$pieces" "$samples/${shots[$((n % 3))]}" "$(printf '::DCIM/100CANON/CRW_%04d.CRW' "$n")"
done
cp "$pieces" "$work/before-format.img"
format "$pieces" 8
for _ in 1 2; do cat "$pieces" "$work/before-format.img" > /dev/null; done

echo
echo "== card of $mib MiB, $n shots, some in pieces, quick-formatted =="
rm -rf "$work/out"
"$cli" --card "$pieces" -o "$work/out" --report tsv -q > "$work/pieces.tsv" 2> /dev/null || true
read -r whole exact < <(check_outputs "$work/pieces.tsv" "$work/out")
reassembled=$(awk -F'\t' '$5 == "reassembled"' "$work/pieces.tsv" | wc -l)
echo "$n shots written, $whole whole ($reassembled reassembled), $exact byte for byte the sample"
"$scan" "$pieces" "$work/before-format.img" 3
cat_ms=$(for _ in 1 2 3; do ms_of sh -c "cat '$pieces' > /dev/null"; done | median)
run_ms=$(for _ in 1 2 3; do ms_of "$cli" --card "$pieces" -o "$work/out" -q; done | median)
peak=$(peak_mib "$cli" --card "$pieces" -o "$work/out" -q)
awk -v c="$cat_ms" -v r="$run_ms" -v p="$peak" 'BEGIN {
  printf "norvale-cli --card -o DIR   median %d ms, %.1fx cat (%d ms)\n", r, r / c, c
  printf "peak memory of the -o run   %.1f MiB\n", p
}'
if command -v photorec > /dev/null; then
  read -r t got ex < <(photorec_peer "$pieces")
  echo "photorec (peer, one run)    $t ms, $got CRW files, $ex byte for byte a sample"
fi
