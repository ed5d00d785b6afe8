#!/usr/bin/env bash
# Times a recovered card dump through "norvale-cli -r -o DIR --report json" against "cp -r" of the
# same tree, and a walk over 100,000 entries that holds no CRW file.
#
#   bench/card.sh BUILD_DIR [COUNT [ROUNDS]]   (or: cmake --build BUILD_DIR --target bench-card)
#
# COUNT CRW files of 3-9 MB (default 1,000, about 6 GB; as much again is needed for each copy) are
# generated once. Each round times cp and norvale-cli back to back, in alternating order, each
# after a sync and with its output folder removed first (neither is timed), so that both write the
# same amount into a cold output folder; the ratio of every pair is printed and their median is
# checked against the target, beside the ratio of processor times and of the fastest runs. Needs
# hyperfine for the walk and GNU time. Missed targets are reported, not failed.
set -euo pipefail

if [[ $# -lt 1 || $# -gt 3 ]]; then
  echo "usage: $0 BUILD_DIR [COUNT [ROUNDS]]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
count=${2:-1000}
rounds=${3:-5}
cli=$build/cli/norvale-cli
gen=$build/bench/norvale-bench-card
for tool in "$cli" "$gen"; do
  [[ -x $tool ]] || { echo "missing $tool; build norvale-cli and norvale-bench-card" >&2; exit 1; }
done
command -v hyperfine > /dev/null || { echo "missing hyperfine" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "missing GNU time (package time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/norvale-card.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Input, one copy and the slack: three times 9 MB per file at most.
need_kib=$((count * 27 * 1024))
free_kib=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
if ((free_kib < need_kib)); then
  echo "not enough free space in $work: $((free_kib / 1024)) MiB, need $((need_kib / 1024)) MiB" >&2
  exit 1
fi

"$gen" card "$work/card" "$count"
"$gen" empty "$work/empty" 100000

# The timed runs only count if the run does the right thing: every file reported, a third cut.
"$cli" -q -r -o "$work/out" --report json "$work/card" > "$work/report.json" 2> "$work/stderr.log"
lines=$(wc -l < "$work/report.json")
cut=$(grep -c '"result":"cut"' "$work/report.json" || true)
clean=$(grep -c '"result":"clean"' "$work/report.json" || true)
if ((lines != count || cut != (count + 2) / 3 || cut + clean != count)); then
  echo "norvale-cli reported $lines files, $cut cut, $clean clean; expected $count, $(((count + 2) / 3)) cut" >&2
  exit 1
fi
rm -rf "$work/out"

# Reads come from the page cache for both sides.
for _ in 1 2; do find "$work/card" -type f -exec cat {} + > /dev/null; done

timed() {  # command...: "wall cpu" seconds of one run, output folder removed and synced first
  rm -rf "$work/out"
  sync
  # With a report the closing message goes to stderr; it is kept out of the figures.
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" > /dev/null 2>> "$work/stderr.log"
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$work/time"
}
median() { sort -n | awk '{ r[NR] = $1 } END { print r[int((NR + 1) / 2)] }'; }

echo "== $count files: cp -r against norvale-cli -r -o DIR --report json, $rounds paired rounds =="
ratios=() cpu_ratios=() walls_cp=() walls_nv=()
for ((round = 1; round <= rounds; ++round)); do
  if ((round % 2)); then
    read -r t_cp c_cp < <(timed cp -r "$work/card" "$work/out")
    read -r t_nv c_nv < <(timed "$cli" -q -r -o "$work/out" --report json "$work/card")
  else
    read -r t_nv c_nv < <(timed "$cli" -q -r -o "$work/out" --report json "$work/card")
    read -r t_cp c_cp < <(timed cp -r "$work/card" "$work/out")
  fi
  ratio=$(awk -v n="$t_nv" -v c="$t_cp" 'BEGIN { printf "%.3f", n / c }')
  cpu_ratio=$(awk -v n="$c_nv" -v c="$c_cp" 'BEGIN { printf "%.3f", n / c }')
  ratios+=("$ratio") cpu_ratios+=("$cpu_ratio") walls_cp+=("$t_cp") walls_nv+=("$t_nv")
  printf "  round %d: cp %6.2f s (cpu %5.2f)  norvale-cli %6.2f s (cpu %5.2f)  ratio %s (cpu %s)\n" \
    "$round" "$t_cp" "$c_cp" "$t_nv" "$c_nv" "$ratio" "$cpu_ratio"
done
rm -rf "$work/out"
med=$(printf '%s\n' "${ratios[@]}" | median)
cpu_med=$(printf '%s\n' "${cpu_ratios[@]}" | median)
# Wall time is what the target is about; the processor time (user + system) of each side does not
# depend on what else the machine is doing, so it tells a noisy machine from a slow trim.
# The fastest run of each side is the one least disturbed by writeback and other processes.
min_cp=$(printf '%s\n' "${walls_cp[@]}" | sort -n | head -1)
min_nv=$(printf '%s\n' "${walls_nv[@]}" | sort -n | head -1)
awk -v n="$min_nv" -v c="$min_cp" 'BEGIN { printf "fastest runs: cp %.2f s, norvale-cli %.2f s, ratio %.3f\n", c, n, n / c }'
awk -v m="$med" -v c="$cpu_med" 'BEGIN { printf "median ratio norvale-cli / cp: %.3f (processor time %.3f)  target <= 1.1  %s\n", m, c, (m <= 1.1 ? "met" : "MISSED") }'

echo
echo "== walking 100,000 entries (1,000 folders) without a CRW file: norvale-cli -r -n =="
# An empty queue ends with "Sorry, no files selected." and status 2, hence -i.
hyperfine -N -i --style basic --warmup 3 --runs 20 --export-json "$work/walk.json" \
  "$cli -q -r -n $work/empty" 2> /dev/null | grep -E 'Time|Range' || true
mean=$(grep -o '"mean": *[0-9.e-]*' "$work/walk.json" | head -1 | awk -F': *' '{ print $2 }')
awk -v m="$mean" 'BEGIN { printf "walk mean %.1f ms  target well under 1 s  %s\n", m * 1000, (m < 0.5 ? "met" : "MISSED") }'
