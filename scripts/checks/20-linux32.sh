#!/usr/bin/env bash
# The suite on 32-bit x86 Linux (-m32, SSE2 arithmetic, 4-byte pointers and so
# the 38-byte record), at -O2, run natively; then a sweep of tables through
# the shipped library, which must match the native build's bit for bit.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/checks.sh"
source "$corvel_root/scripts/lib/digests.sh"
need_packages g++-multilib

corvel_build_and_test "$corvel_build_root/linux32" \
  -DCMAKE_TOOLCHAIN_FILE="$corvel_root/cmake/toolchains/i686-linux-gnu.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O2 -DCMAKE_C_FLAGS_RELEASE=-O2 \
  -DCORVEL_BUILD_TOOLS=OFF
"$corvel_build_root/linux32/tests/platform/table_digests" >"$corvel_build_root/linux32.digests.txt"
corvel_compare_digests linux32 "$corvel_build_root/linux32.digests.txt"
