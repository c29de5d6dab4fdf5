#!/usr/bin/env bash
# Writes src/numeric/power_tables.inc, the power function's constants and
# tables, from quadruple precision: builds the generator (tools/gen, needs
# GCC with libquadmath on x86-64 and CMake) in build/gen and runs it. The
# native test suite checks that the committed file is what it writes.
set -euo pipefail

corvel_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$corvel_root/scripts/lib/build.sh"

dir=$corvel_root/build/gen
out=$corvel_root/src/numeric/power_tables.inc

corvel_configure "$dir" -DCMAKE_BUILD_TYPE=Release -DCORVEL_BUILD_TESTS=OFF -DCORVEL_BUILD_TOOLS=OFF
corvel_build "$dir" --target generate_power_tables \
  || { echo "the generator needs GCC with libquadmath on x86-64" >&2; exit 1; }

"$dir/tools/gen/generate_power_tables" >"$out.tmp" || { rm -f "$out.tmp"; exit 1; }
mv "$out.tmp" "$out"
echo "wrote ${out#"$corvel_root"/}"
