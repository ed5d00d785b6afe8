#!/usr/bin/env bash
# Redraws Norvale's icon (a film frame with a red cut line across its tail) at 16 and 32 pixels and
# writes the PNGs for Linux, the XPMs compiled into the program and the .ico for Windows. The larger
# theme sizes come from norvale.svg, the same drawing as the 32-pixel one (needs librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"

draw32=(
  -fill '#1f4e79' -stroke '#10263b' -draw 'roundrectangle 1,1 30,30 5,5'
  -fill '#e8eef4' -stroke none -draw 'rectangle 6,4 25,27'
  -fill '#1f4e79' -draw 'rectangle 8,6 23,18'
  -fill '#f2c14e' -draw 'polygon 9,17 13,11 16,15 18,12 22,17'
  -fill '#9aa7b4' -draw 'rectangle 6,23 25,27'
  -stroke '#d62828' -strokewidth 2 -draw 'line 2,21 29,21'
  -fill '#d62828' -stroke none -draw 'polygon 0,18 4,21 0,24'
)
draw16=(
  -fill '#1f4e79' -stroke none -draw 'roundrectangle 0,0 15,15 3,3'
  -fill '#e8eef4' -draw 'rectangle 3,2 12,13'
  -fill '#1f4e79' -draw 'rectangle 4,3 11,8'
  -fill '#f2c14e' -draw 'polygon 4,8 7,5 9,7 11,8'
  -fill '#9aa7b4' -draw 'rectangle 3,11 12,13'
  -fill '#d62828' -draw 'rectangle 0,10 15,10'
)

convert -size 32x32 xc:none "${draw32[@]}" -define png:exclude-chunks=date,time norvale32.png
convert -size 16x16 xc:none "${draw16[@]}" -define png:exclude-chunks=date,time norvale16.png

# Scaled up, the pixel drawing turns blocky; the vector twin stays sharp at every size.
for size in 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" norvale.svg >"norvale${size}.png"
done

# Windows picks the nearest size for each DPI (the banner's 32 px icon is 64 px at 200%): the pixel
# drawings for the small sizes, the vector ones above.
convert norvale16.png norvale32.png norvale48.png norvale64.png norvale128.png norvale256.png \
  norvale.ico

# wx reads XPM arrays from C++ when they are const; ImageMagick writes them as plain char*.
for size in 16 32 64; do
  convert "norvale${size}.png" "xpm:-" |
    sed -e "s/^static .*\[\] = {/static const char* const norvale${size}_xpm[] = {/" \
        >"norvale${size}.xpm"
done
