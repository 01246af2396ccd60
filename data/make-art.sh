#!/bin/sh
# Draws the title picture (resources/title.png: 335 x 289, 16 colours) and
# renders the application icon (resources/kalmor.svg) to PNG at the sizes
# desktops ask for.  Needs ImageMagick and the Z003 script face from
# fonts-urw-base35.  The PNGs are committed; rerun this only to change them.
set -eu
cd "$(dirname "$0")/../resources"

font=$(fc-match -f '%{file}' 'Z003:style=Medium Italic')
case "$font" in
  *Z003*) ;;
  *) echo "make-art: the Z003 font is missing; install fonts-urw-base35" >&2; exit 1 ;;
esac

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Grey ground with a sunken frame, like a panel of the main window.
convert -size 335x289 xc:'#c0c0c0' \
  -fill none -stroke '#808080' -strokewidth 2 -draw 'rectangle 6,6 328,282' \
  -stroke '#ffffff' -draw 'rectangle 8,8 330,284' \
  "$tmp/ground.png"

# The name in script lettering: a soft shadow, a dark outline and a deep
# blue fill, set large across the middle of the picture.
convert -size 335x289 xc:none -font "$font" -pointsize 96 -gravity center \
  -fill '#00000080' -annotate +6-4 'Kalmor' -blur 0x3 "$tmp/shadow.png"
convert -size 335x289 xc:none -font "$font" -pointsize 96 -gravity center \
  -stroke '#101040' -strokewidth 5 -fill '#101040' -annotate +0-10 'Kalmor' \
  -stroke none -fill '#2040b0' -annotate +0-10 'Kalmor' "$tmp/name.png"
# A lighter stroke through the upper half of the letters gives them relief.
convert -size 335x289 xc:none -font "$font" -pointsize 96 -gravity center \
  -fill '#7090f0' -annotate -2-12 'Kalmor' \
  \( -size 335x289 gradient:white-black -level 45%,55% \) \
  -compose CopyOpacity -composite "$tmp/light.png"
convert "$tmp/name.png" "$tmp/light.png" -compose Atop -composite "$tmp/name2.png"

# A row of letter tiles underneath spells the name in Russian.
cp "$tmp/ground.png" "$tmp/tiles.png"
x=58
for letter in К А Л М О Р; do
  convert "$tmp/tiles.png" \
    -fill '#8a5e2c' -draw "roundrectangle $((x+1)),213 $((x+33)),247 5,5" \
    -fill '#ecd3a0' -draw "roundrectangle $x,210 $((x+32)),243 5,5" \
    -font DejaVu-Sans-Bold -pointsize 22 -fill '#3b2612' \
    -annotate +$((x+8))+236 "$letter" "$tmp/tiles.png"
  x=$((x+37))
done

convert "$tmp/tiles.png" "$tmp/shadow.png" -composite "$tmp/name2.png" -composite \
  -dither None -colors 16 -define png:exclude-chunks=date,time PNG8:title.png

for size in 48 64 128 256; do
  convert -background none kalmor.svg -resize ${size}x${size} \
    -define png:exclude-chunks=date,time "kalmor-$size.png"
done
