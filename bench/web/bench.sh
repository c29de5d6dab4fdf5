#!/usr/bin/env bash
# Benchmarks the wasm build under Node against the native library, photon
# and a plain JavaScript loop (see bench.mjs, whose output ends with the
# RATIOS line), the package's functions on canvas-sized data (functions.mjs)
# and the demo page's latency on a 6000 x 4000 JPEG in headless Chromium
# (page.mjs): builds the package's wasm modules, its development
# dependencies and a native Release tree with the benchmarks, then runs
# functions.mjs, page.mjs and bench.mjs, each in its own Node process, so
# that the RATIOS line ends the output.
# CORVEL_BENCH_REPETITIONS (default 7), CORVEL_PAGE_CHANGES (default 10).
set -euo pipefail
corvel_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$corvel_root/scripts/lib/packages.sh"
source "$corvel_root/scripts/lib/build.sh"
need_packages build-essential cmake libbenchmark-dev emscripten chromium imagemagick python3-skimage \
  libpng-dev libjpeg62-turbo-dev libtiff-dev libwebp-dev libdeflate-dev pkg-config

native="$corvel_root/build/bench-web-native"
corvel_configure "$native" -DCMAKE_BUILD_TYPE=Release \
  -DCORVEL_BUILD_BENCHMARKS=ON -DCORVEL_BUILD_TESTS=OFF -DCORVEL_BUILD_TOOLS=ON
corvel_build "$native" --target corvel_bench
bash "$corvel_root/web/build-wasm.sh" "$corvel_root/build/web"
(cd "$corvel_root/web" && corvel_logged "$corvel_root/build/web-npm-ci.log" npm ci --no-audit --no-fund)
node "$corvel_root/bench/web/functions.mjs" --repetitions "${CORVEL_BENCH_REPETITIONS:-7}"
echo
node "$corvel_root/bench/web/page.mjs" --changes "${CORVEL_PAGE_CHANGES:-10}"
echo
node "$corvel_root/bench/web/bench.mjs" --native "$native/bench/corvel_bench" \
  --repetitions "${CORVEL_BENCH_REPETITIONS:-7}"
