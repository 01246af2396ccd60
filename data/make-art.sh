#!/bin/sh
# Draws the title picture (resources/title.png: 335 x 289, 16 colours, and
# title@2x.png, the same at twice the size for high-density screens) and
# renders the application icon (resources/kalmor.svg) to PNG at the sizes
# desktops, panels and menus ask for.  Needs ImageMagick, rsvg-convert
# (librsvg2-bin) and the Z003 script face from fonts-urw-base35.  The PNGs
# are committed; rerun this only to change them.
set -eu
cd "$(dirname "$0")/../resources"

font=$(fc-match -f '%{file}' 'Z003:style=Medium Italic')
case "$font" in
  *Z003*) ;;
  *) echo "make-art: the Z003 font is missing; install fonts-urw-base35" >&2; exit 1 ;;
esac

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The title picture at scale k (1 or 2): every length of the 1x drawing
# times k, so the 2x picture is the same drawing with twice the detail.
title() {
  k=$1 out=$2
  w=$((335 * k)) h=$((289 * k))
  # Grey ground with a sunken frame, like a panel of the main window.
  convert -size ${w}x${h} xc:'#c0c0c0' \
    -fill none -stroke '#808080' -strokewidth $((2 * k)) \
    -draw "rectangle $((6 * k)),$((6 * k)) $((328 * k)),$((282 * k))" \
    -stroke '#ffffff' -draw "rectangle $((8 * k)),$((8 * k)) $((330 * k)),$((284 * k))" \
    "$tmp/ground.png"

  # The name in script lettering: a soft shadow, a dark outline and a deep
  # blue fill, set large across the middle of the picture.
  convert -size ${w}x${h} xc:none -font "$font" -pointsize $((96 * k)) -gravity center \
    -fill '#00000080' -annotate +$((6 * k))-$((4 * k)) 'Kalmor' -blur 0x$((3 * k)) "$tmp/shadow.png"
  convert -size ${w}x${h} xc:none -font "$font" -pointsize $((96 * k)) -gravity center \
    -stroke '#101040' -strokewidth $((5 * k)) -fill '#101040' -annotate +0-$((10 * k)) 'Kalmor' \
    -stroke none -fill '#2040b0' -annotate +0-$((10 * k)) 'Kalmor' "$tmp/name.png"
  # A lighter stroke through the upper half of the letters gives them relief.
  convert -size ${w}x${h} xc:none -font "$font" -pointsize $((96 * k)) -gravity center \
    -fill '#7090f0' -annotate -$((2 * k))-$((12 * k)) 'Kalmor' \
    \( -size ${w}x${h} gradient:white-black -level 45%,55% \) \
    -compose CopyOpacity -composite "$tmp/light.png"
  convert "$tmp/name.png" "$tmp/light.png" -compose Atop -composite "$tmp/name2.png"

  # A row of letter tiles underneath spells the name in Russian.
  cp "$tmp/ground.png" "$tmp/tiles.png"
  x=58
  for letter in К А Л М О Р; do
    convert "$tmp/tiles.png" \
      -fill '#8a5e2c' -draw "roundrectangle $(((x + 1) * k)),$((213 * k)) $(((x + 33) * k)),$((247 * k)) $((5 * k)),$((5 * k))" \
      -fill '#ecd3a0' -draw "roundrectangle $((x * k)),$((210 * k)) $(((x + 32) * k)),$((243 * k)) $((5 * k)),$((5 * k))" \
      -font DejaVu-Sans-Bold -pointsize $((22 * k)) -fill '#3b2612' \
      -annotate +$(((x + 8) * k))+$((236 * k)) "$letter" "$tmp/tiles.png"
    x=$((x + 37))
  done

  convert "$tmp/tiles.png" "$tmp/shadow.png" -composite "$tmp/name2.png" -composite \
    -dither None -colors 16 -define png:exclude-chunks=date,time "PNG8:$out"
}

# The 1x picture is shown on ordinary screens; Qt picks the 2x one by the
# screen's pixel ratio and scales it down for ratios between 1 and 2.
title 1 title.png
title 2 title@2x.png

# The icon is drawn from the vector source at each size, so small sizes are
# sharp rather than shrunk from a large picture.
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w $size -h $size kalmor.svg -o "$tmp/icon.png"
  convert "$tmp/icon.png" -define png:exclude-chunks=date,time "kalmor-$size.png"
done
