#!/usr/bin/env bash
# Measures the PNG image-data encoder at its levels 1..12, on one thread and
# on every core, on a 6000 x 4000 image made from the sample photos
# (bench/tool/photo.sh) and on any PNG files given; prints CSV. Build and images stay in $CORVEL_BENCH_LEVELS_DIR (default
# build/bench-levels).
#   bench/tool/levels.sh [FILE.png...]
set -euo pipefail

corvel_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$corvel_root/scripts/lib/packages.sh"
need_packages build-essential libpng-dev zlib1g-dev libdeflate-dev libvips-tools imagemagick \
  python3-skimage

dir=${CORVEL_BENCH_LEVELS_DIR:-$corvel_root/build/bench-levels}
mkdir -p "$dir"
g++ -O2 -std=c++17 -ffp-contract=off -pthread -I"$corvel_root/tools/corvel" \
  "$corvel_root/bench/tool/png_levels.cpp" "$corvel_root/tools/corvel/formats/png_deflate.cpp" \
  -o "$dir/png_levels" -lpng -lz -ldeflate
photo=$dir/photos-6000x4000.png
[ -f "$photo" ] || bash "$corvel_root/bench/tool/photo.sh" 6000 4000 "$photo"
"$dir/png_levels" "$photo" "$@"
