#!/usr/bin/env bash
# The demo page's latency on a 6000 x 4000 JPEG in headless Chromium (see
# page.mjs): builds the package's wasm modules and its development
# dependencies, then runs page.mjs. CORVEL_PAGE_CHANGES (default 10).
set -euo pipefail
corvel_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$corvel_root/scripts/lib/packages.sh"
source "$corvel_root/scripts/lib/build.sh"
need_packages emscripten chromium imagemagick python3-skimage
bash "$corvel_root/web/build-wasm.sh" "$corvel_root/build/web"
(cd "$corvel_root/web" && corvel_logged "$corvel_root/build/web-npm-ci.log" npm ci --no-audit --no-fund)
node "$corvel_root/bench/web/page.mjs" --changes "${CORVEL_PAGE_CHANGES:-10}"
