#!/usr/bin/env bash
# Builds the package's two wasm modules into web/dist: corvel-simd.wasm (with
# the SIMD128 kernel) and corvel.wasm (for engines without SIMD), in Release
# trees under BUILD_ROOT (default build/web). Needs Debian's emscripten.
#   web/build-wasm.sh [BUILD_ROOT]
set -euo pipefail
corvel_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$corvel_root/scripts/lib/build.sh"
build_root=${1:-$corvel_root/build/web}
mkdir -p "$build_root" "$corvel_root/web/dist"

for simd in ON OFF; do
  dir="$build_root/wasm-module-simd-$simd"
  corvel_configure --source "$corvel_root/web" "$dir" \
    -DCMAKE_TOOLCHAIN_FILE="$corvel_root/cmake/toolchains/wasm32-emscripten.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCORVEL_WASM_SIMD=$simd
  corvel_build "$dir"
  cp "$dir"/corvel*.wasm "$corvel_root/web/dist/"
done
