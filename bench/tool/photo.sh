#!/usr/bin/env bash
# Makes a WIDTH x HEIGHT 8-bit RGB image from the sample photos that Debian's
# python3-skimage ships, in their own detail: strips of the photos side by
# side, each strip at its own height, every other pass mirrored, so that no
# photo repeats within deflate's 32 KiB reach. The strips are made with
# ImageMagick, one at a time, and the whole is written with vips, which
# streams, so the size has no memory limit.
#   bench/tool/photo.sh WIDTH HEIGHT OUT.png|OUT.jpg|OUT.v
set -euo pipefail

width=$1
height=$2
out=$3
photos=/usr/lib/python3/dist-packages/skimage/data
names=(astronaut.png chelsea.png coffee.png rocket.jpg motorcycle_left.png
  hubble_deep_field.jpg retina.jpg ihc.png)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One strip at a time with ImageMagick (each is small), as raw RGB samples
# that simply follow each other.
strip_heights=(520 610 480 700 560 650)
strips=()
filled=0
s=0
while [ "$filled" -lt "$height" ]; do
  h=${strip_heights[$((s % ${#strip_heights[@]}))]}
  full=$h  # the photos' height: the last strip may be cut lower
  [ $((filled + h)) -gt "$height" ] && h=$((height - filled))
  tiles=()
  across=0
  pass=0
  while [ "$across" -lt "$width" ]; do
    for ((i = 0; i < ${#names[@]} && across < width; i++)); do
      name=${names[$(((i + s * 3) % ${#names[@]}))]}
      read -r w0 h0 < <(identify -format '%w %h\n' "$photos/$name" 2>/dev/null)
      flop=()
      [ $((pass % 2)) -eq 1 ] && flop=(-flop)
      tiles+=("(" "$photos/$name" -resize "x$full" "${flop[@]}" ")")
      across=$((across + (w0 * full + h0 - 1) / h0))
    done
    pass=$((pass + 1))
  done
  convert -quiet "${tiles[@]}" +append -crop "${width}x$h+0+0" +repage -colorspace sRGB -depth 8 \
    "rgb:$work/strip-$s.rgb"
  strips+=("$work/strip-$s.rgb")
  filled=$((filled + h))
  s=$((s + 1))
done
cat "${strips[@]}" >"$work/all.rgb"
vips rawload "$work/all.rgb" "$work/all.v" "$width" "$height" 3
vips copy "$work/all.v" "$out" --interpretation srgb
