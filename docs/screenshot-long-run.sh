#!/usr/bin/env bash
# Renders a long card-dump run on a virtual X display. docs/long-run.png shows the window part-way
# through 200 carved files in a long-named folder: each row's file name whole with the folder
# shortened in the middle, the marks of the files done, and above it the window's title, which
# counts the files and tells the time left (a desktop shows it in the title bar and the taskbar;
# without a window manager it is read from the window and written above the capture).
# docs/end-report.png shows the report at the run's end: the files not written with their reasons
# and every output folder with its "Open folder" button.
# Usage: docs/screenshot-long-run.sh [path/to/norvale]   (default: build/ui/norvale); needs xvfb,
# xdotool, x11-utils and imagemagick, and the samples beside the checkout.
set -euo pipefail
cd "$(dirname "$0")/.."
source docs/x-screenshot.sh

program=$(realpath "${1:-build/ui/norvale}")
docs=$(realpath docs)
sample=$(realpath ../shared/samples/eos-d30.crw)

x_screen "$program"
card="$work/Card of the EOS D30, summer 2003, as PhotoRec carved it back"
for dir in 1 2 3 4; do
  mkdir -p "$card/recup_dir.$dir"
  for i in $(seq 1 50); do
    # Every carve runs on past the shot's end, by a different amount.
    { cat "$sample"; head -c $((i * 37)) /dev/zero; } > \
      "$card/recup_dir.$dir/$(printf 'f%07d' $((dir * 1000 + i))).crw"
  done
done
head -c 2000000 "$sample" > "$card/recup_dir.2/f0002007.crw"  # cut short by the recovery
echo "shopping list" > "$card/recup_dir.3/f0003011.crw"       # not a picture at all

start_in "$work" "$program" "$card"
main=$(window_of Norvale)
xdotool windowmove "$main" 10 10
sleep 2  # the walk of the card and the first paint
eval "$(xdotool getwindowgeometry --shell "$main")"
# Decode, and the capture once the run is well on its way.
xdotool mousemove $((X + 461)) $((Y + 124)) click 1
sleep 3
title=$(xdotool getwindowname "$main")
eval "$(xdotool getwindowgeometry --shell "$main")"
timeout 20 import -window root -crop $((WIDTH + 16))x$((HEIGHT + 16))+$((X - 8))+$((Y - 8)) \
  "$work/run.png"
convert "$work/run.png" -gravity north -background white -splice 0x28 -font DejaVu-Sans \
  -pointsize 14 -annotate +0+6 "Title: $title" "$docs/long-run.png"
echo "wrote $docs/long-run.png ($title)"

# The run takes a while on this card; its report box ends it.
for _ in $(seq 60); do
  xdotool search --onlyvisible --name "^Vardex Decoder For Pelloran Pro\$" >/dev/null 2>&1 && break
  sleep 2
done
report=$(window_of "Vardex Decoder For Pelloran Pro")
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool windowmove "$report" "$X" $((Y + HEIGHT + 8))
sleep 1  # let the first paint settle
eval "$(xdotool getwindowgeometry --shell "$report")"
bottom=$((Y + HEIGHT + 8))
right=$((X + WIDTH + 8))
eval "$(xdotool getwindowgeometry --shell "$main")"
right=$((right > X + WIDTH + 8 ? right : X + WIDTH + 8))
timeout 20 import -window root -crop $((right - X + 8))x$((bottom - Y + 8))+$((X - 8))+$((Y - 8)) \
  "$docs/end-report.png"
echo "wrote $docs/end-report.png"
