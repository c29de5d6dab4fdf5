#!/usr/bin/env bash
# Writes src/numeric/power_tables.inc, the power function's constants and
# tables, from quadruple precision: builds the generator (tools/gen, needs
# GCC with libquadmath on x86-64 and CMake) in build/gen and runs it. The
# native test suite checks that the committed file is what it writes.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=$root/build/gen
out=$root/src/numeric/power_tables.inc
mkdir -p "$dir"

cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release \
  -DCORVEL_BUILD_TESTS=OFF -DCORVEL_BUILD_TOOLS=OFF >"$dir/configure.log" 2>&1 \
  || { cat "$dir/configure.log"; exit 1; }
cmake --build "$dir" --target generate_power_tables >"$dir/build.log" 2>&1 \
  || { tail -n 40 "$dir/build.log"; echo "the generator needs GCC with libquadmath on x86-64" >&2; exit 1; }

"$dir/tools/gen/generate_power_tables" >"$out.tmp" || { rm -f "$out.tmp"; exit 1; }
mv "$out.tmp" "$out"
echo "wrote ${out#"$root"/}"
