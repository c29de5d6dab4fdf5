#!/usr/bin/env bash
# The demo: installs the Debian packages it needs, builds Corvel and its tool
# (Release, without tests) into build/demo, and runs `corvel demo DIR`, which
# writes a built-in sample image, what a tone table and a hue change make of
# it, and a plot of the tone curve into DIR (default ./corvel-demo).
#   scripts/demo.sh [DIR]
set -euo pipefail

corvel_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$corvel_root/scripts/lib/packages.sh"
source "$corvel_root/scripts/lib/build.sh"

need_packages cmake g++ make libpng-dev libjpeg62-turbo-dev libtiff-dev libwebp-dev libdeflate-dev pkg-config

demo_build=${CORVEL_DEMO_BUILD_DIR:-$corvel_root/build/demo}
demo_dir=${1:-corvel-demo}

echo "building the corvel tool in $demo_build ..."
corvel_configure "$demo_build" \
  -DCMAKE_BUILD_TYPE=Release -DCORVEL_BUILD_TESTS=OFF -DCORVEL_BUILD_TOOLS=ON
corvel_build "$demo_build"

"$demo_build/tools/corvel/corvel" demo "$demo_dir"
echo "the tool itself: $demo_build/tools/corvel/corvel --help"
