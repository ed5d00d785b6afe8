#!/usr/bin/env bash
# Times norvale-trim against cat and cp as whole processes and reports its peak memory.
#
#   bench/run.sh BUILD_DIR [ROUNDS [RUNS]]   (or: cmake --build BUILD_DIR --target bench)
#
# Builds nothing: BUILD_DIR must already hold bench/norvale-trim and bench/norvale-bench-gen
# (a Release build gives meaningful figures). Needs hyperfine, jq and GNU time (/usr/bin/time).
#
# Fairness: every command runs with hyperfine -N, i.e. exec'd directly with no shell in between,
# and hyperfine sends its standard output to /dev/null. "cat FILE" is therefore exactly
# `cat FILE > /dev/null` without the ~1 ms a shell would add to both sides and so flatter the
# ratio. cp and norvale-trim both write a fresh output: a prepare step (not timed) deletes it first.
# Missed targets are reported, not failed; the exit status is non-zero only when something broke.
set -euo pipefail

if [[ $# -lt 1 || $# -gt 3 ]]; then
  echo "usage: $0 BUILD_DIR [ROUNDS [RUNS]]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
rounds=${2:-6}
runs=${3:-30}
trim=$build/bench/norvale-trim
gen=$build/bench/norvale-bench-gen
for tool in "$trim" "$gen"; do
  [[ -x $tool ]] || { echo "missing $tool; build the targets norvale-trim and norvale-bench-gen" >&2; exit 1; }
done
for tool in hyperfine jq /usr/bin/time; do
  command -v "$tool" > /dev/null || { echo "missing $tool (Debian packages hyperfine, jq, time)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/norvale-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
in=$work/in
out=$work/out
mkdir -p "$out"
"$gen" "$in" > /dev/null

# The timed runs only make sense if the tool does the right thing on these inputs.
check() {
  local input=$1 expected=$2 output=$out/check.crw text
  rm -f "$output"
  text=$("$trim" "$input" "$output" || true)
  if [[ $expected == none ]]; then
    [[ $text == "Failed to post-process - no file tail found." && ! -e $output ]]
  else
    [[ $text == "Post-processed successfully! - saved as check.crw" ]] &&
      cmp -s "$output" <(head -c "$expected" "$input")
  fi || { echo "norvale-trim gave a wrong result on $(basename "$input"): $text" >&2; exit 1; }
}
check "$in/worst-ii.crw" none
check "$in/worst-mm.crw" none
check "$in/clean-8mb.crw" 8000000
check "$in/mem-40mb.crw" 12000000
printf 'I' > "$in/tiny.bin"  # a CRW byte order but below the search floor: start-up cost only

# Warm the page cache so every timed command reads from memory.
for _ in 1 2; do cat "$in"/* > /dev/null; done

# hyperfine times one command after the other, and this machine's speed drifts by a millisecond
# or more between blocks; so each group runs in several rounds, in alternating order, and the
# figures below pool every run of every round.
group() {  # tag, hyperfine options..., then "--", then name/command pairs
  local tag=$1 round
  shift
  local options=()
  while [[ $1 != -- ]]; do options+=("$1"); shift; done
  shift
  local pairs=("$@") order
  for ((round = 1; round <= rounds; ++round)); do
    order=()
    for ((i = 0; i < ${#pairs[@]}; i += 2)); do
      if ((round % 2)); then order+=(-n "${pairs[i]}" "${pairs[i + 1]}")
      else order=(-n "${pairs[i]}" "${pairs[i + 1]}" "${order[@]}"); fi
    done
    hyperfine -N --style none --warmup 5 --runs "$runs" "${options[@]}" \
      --export-json "$work/$tag-$round.json" "${order[@]}" 2>> "$work/hyperfine.log" ||
      { cat "$work/hyperfine.log" >&2; exit 1; }
  done
  jq -s '[.[].results[]] | group_by(.command) | map({
      command: .[0].command,
      times: ([.[].times[]] | sort),
      user: ([.[].user] | add / length),
      system: ([.[].system] | add / length)
    }) | map(. + {
      mean: (.times | add / length),
      median: (.times | .[length / 2 | floor]),
      min: .times[0],
      max: .times[-1]
    }) | map(. + {stddev: ((.times | map(. * .) | add / length) - .mean * .mean | sqrt)})
    | {results: map(del(.times))}' "$work/$tag"-*.json > "$work/$tag.json"
  jq -r '.results[] | [.command, .mean, .stddev, .median, .min, .max, .user, .system]
    | map(if type == "number" then . * 1000 else . end) | @tsv' "$work/$tag.json" |
    awk -F'\t' '{ printf "  %-20s mean %6.2f ms ± %4.2f  median %6.2f  range %6.2f .. %6.2f  user %5.2f  sys %5.2f\n", $1, $2, $3, $4, $5, $6, $7, $8 }'
}

echo "runs per command: $rounds rounds x $runs (in ms)"
echo "== start-up floor (1-byte input, below the search floor) =="
group floor -i -- \
  "cat tiny" "cat $in/tiny.bin" \
  "norvale-trim tiny" "$trim $in/tiny.bin $out/tiny.crw"
echo "== worst case: 30,000,000 bytes, no passing candidate =="
# -i: "no file tail found" is the expected result here and exits with status 1.
group scan -i -- \
  "cat II" "cat $in/worst-ii.crw" \
  "norvale-trim II" "$trim $in/worst-ii.crw $out/worst.crw" \
  "cat MM" "cat $in/worst-mm.crw" \
  "norvale-trim MM" "$trim $in/worst-mm.crw $out/worst.crw"
echo "== clean 8,000,000-byte CRW: the first candidate passes =="
group copy --prepare "rm -f $out/clean.crw" -- \
  "cp clean" "cp $in/clean-8mb.crw $out/clean.crw" \
  "norvale-trim clean" "$trim $in/clean-8mb.crw $out/clean.crw"

# The pooled figures are kept beside the per-round exports (hyperfine's own JSON format).
# Milliseconds of one statistic (mean or median) of a named command.
ms() { jq -r --arg n "$2" --arg s "$3" '.results[] | select(.command == $n) | .[$s] * 1000' "$1"; }
ratio_line() {  # label json ours theirs target
  local mean_o mean_t med_o med_t
  mean_o=$(ms "$2" "$3" mean); mean_t=$(ms "$2" "$4" mean)
  med_o=$(ms "$2" "$3" median); med_t=$(ms "$2" "$4" median)
  awk -v l="$1" -v mo="$mean_o" -v mt="$mean_t" -v mdo="$med_o" -v mdt="$med_t" -v t="$5" 'BEGIN {
    r = mo / mt; rm = mdo / mdt
    printf "%-24s %6.2f ms / %6.2f ms = %5.2f  (medians %5.2f)", l, mo, mt, r, rm
    if (t == "-") printf "  (for reference)\n"
    else printf "  target <= %.1f  %s\n", t, (r <= t && rm <= t ? "met" : "MISSED")
  }'
}

outliers=$(grep -c 'Statistical outliers' "$work/hyperfine.log" || true)
echo "(hyperfine flagged statistical outliers in $outliers of its $((rounds * 8)) timed commands)"
echo
echo "== ratios of the means; a target counts as met when the medians meet it too =="
ratio_line "start-up: ours / cat" "$work/floor.json" "norvale-trim tiny" "cat tiny" -
ratio_line "worst II: ours / cat" "$work/scan.json" "norvale-trim II" "cat II" 1.5
ratio_line "worst MM: ours / cat" "$work/scan.json" "norvale-trim MM" "cat MM" 1.5
ratio_line "clean 8 MB: ours / cp" "$work/copy.json" "norvale-trim clean" "cp clean" 1.0

# Peak resident set size in KiB of one run of the command given.
peak_kib() {
  /usr/bin/time -v "$@" 2> "$work/time.txt" > /dev/null || true
  awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt"
}
echo
echo "== peak memory on a 40,000,000-byte input (CIFF end at 12,000,000) =="
ours=$(peak_kib "$trim" "$in/mem-40mb.crw" "$out/mem.crw")
theirs=$(peak_kib cat "$in/mem-40mb.crw")
[[ -n $ours && -n $theirs ]] || { echo "could not read /usr/bin/time output" >&2; exit 1; }
awk -v o="$ours" -v c="$theirs" 'BEGIN {
  cap = 30000000
  printf "norvale-trim: %d KiB (%d bytes), cap %d bytes: %s; cat on the same file: %d KiB\n",
         o, o * 1024, cap, (o * 1024 <= cap ? "within" : "EXCEEDED"), c
}'
