#!/usr/bin/env bash
# The suite on 64-bit ARM Linux: cross-built with Debian's aarch64 GCC at -O2
# and run under user-mode emulation (qemu-aarch64), once per kernel, with
# the check that the library holds no fused multiply-add; then a sweep of
# tables must match the native build's bit for bit.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/checks.sh"
source "$corvel_root/scripts/lib/digests.sh"
need_packages qemu-user binutils-aarch64-linux-gnu libc6-dev-arm64-cross \
  libstdc++-12-dev-arm64-cross libgcc-12-dev-arm64-cross

# Debian's gcc-multilib, which 20-linux32 needs, conflicts with every cross
# GCC, so that installing one removes the other. Where the cross compiler is
# not installed, its three packages are unpacked into the build root
# instead; the target's libraries and binutils above come from the system.
corvel_unpack_aarch64_gcc() {
  local root="$corvel_build_root/aarch64-gcc" version
  version=$(dpkg-query -W -f='${Version}' libgcc-12-dev-arm64-cross)
  if [ "$(cat "$root.version" 2>/dev/null)" != "$version" ]; then
    rm -rf "$root" "$root.debs"
    mkdir -p "$root" "$root.debs"
    local packages=("cpp-12-aarch64-linux-gnu=$version" "gcc-12-aarch64-linux-gnu=$version"
      "g++-12-aarch64-linux-gnu=$version")
    # Package lists that are missing or older than the installed libraries
    # are brought up to date once.
    if ! (cd "$root.debs" && apt-get download "${packages[@]}") >"$root.download.log" 2>&1; then
      local sudo=()
      [ "$(id -u)" -ne 0 ] && sudo=(sudo)
      "${sudo[@]}" apt-get update -q >>"$root.download.log" 2>&1
      (cd "$root.debs" && corvel_logged "$root.download.log" apt-get download "${packages[@]}")
    fi
    local deb
    for deb in "$root.debs"/*.deb; do dpkg-deb -x "$deb" "$root"; done
    rm -rf "$root.debs"
    # The driver looks for everything relative to itself: the target's root
    # and the support libraries of libgcc-12-dev-arm64-cross.
    ln -s /usr/aarch64-linux-gnu "$root/usr/aarch64-linux-gnu"
    local lib="$root/usr/lib/gcc-cross/aarch64-linux-gnu/12" entry
    for entry in /usr/lib/gcc-cross/aarch64-linux-gnu/12/*; do
      [ -e "$lib/${entry##*/}" ] || ln -s "$entry" "$lib/"
    done
    echo "$version" >"$root.version"
  fi
  PATH="$root/usr/bin:$PATH"
}
if ! command -v aarch64-linux-gnu-g++ >/dev/null; then
  corvel_unpack_aarch64_gcc
fi

dir="$corvel_build_root/aarch64"
corvel_build_and_test "$dir" \
  -DCMAKE_TOOLCHAIN_FILE="$corvel_root/cmake/toolchains/aarch64-linux-gnu.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O2 -DCMAKE_C_FLAGS_RELEASE=-O2 \
  -DCORVEL_BUILD_TOOLS=OFF
qemu-aarch64 -L /usr/aarch64-linux-gnu "$dir/tests/platform/table_digests" >"$dir.digests.txt"
corvel_compare_digests aarch64 "$dir.digests.txt"
