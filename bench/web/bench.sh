#!/usr/bin/env bash
# Benchmarks the wasm build under Node against the native library, photon
# and a plain JavaScript loop (see bench.mjs, whose output ends with the
# RATIOS line), and the package's functions on canvas-sized data
# (functions.mjs): builds the package's wasm modules, its development
# dependencies and a native Release tree with the benchmarks, then runs
# functions.mjs and bench.mjs, each in its own Node process, so that the
# RATIOS line ends the output.
# CORVEL_BENCH_REPETITIONS (default 7).
set -euo pipefail
corvel_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$corvel_root/scripts/lib/packages.sh"
source "$corvel_root/scripts/lib/build.sh"
need_packages build-essential cmake libbenchmark-dev emscripten \
  libpng-dev libjpeg62-turbo-dev libtiff-dev libwebp-dev libdeflate-dev pkg-config

native="$corvel_root/build/bench-web-native"
corvel_configure "$native" -DCMAKE_BUILD_TYPE=Release \
  -DCORVEL_BUILD_BENCHMARKS=ON -DCORVEL_BUILD_TESTS=OFF -DCORVEL_BUILD_TOOLS=ON
corvel_build "$native" --target corvel_bench
bash "$corvel_root/web/build-wasm.sh" "$corvel_root/build/web"
(cd "$corvel_root/web" && corvel_logged "$corvel_root/build/web-npm-ci.log" npm ci --no-audit --no-fund)
node "$corvel_root/bench/web/functions.mjs" --repetitions "${CORVEL_BENCH_REPETITIONS:-7}"
echo
node "$corvel_root/bench/web/bench.mjs" --native "$native/bench/corvel_bench" \
  --repetitions "${CORVEL_BENCH_REPETITIONS:-7}"
