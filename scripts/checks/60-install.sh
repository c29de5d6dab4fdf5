#!/usr/bin/env bash
# Installs Corvel into a scratch prefix and builds the example programs of
# tests/install/consumer against it, once through find_package(Corvel) and
# once through pkg-config, and runs them and the installed tool; checks the
# installed manual page and bash completion against the tool's help, and
# that every place that states the version states the header's.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/checks.sh"
need_packages cmake g++ make libpng-dev libjpeg62-turbo-dev libtiff-dev libwebp-dev libdeflate-dev pkg-config binutils \
  man-db groff-base

build="$corvel_build_root/install-build"
prefix="$corvel_build_root/install-prefix"
consumer_build="$corvel_build_root/install-consumer"
consumer_source="$corvel_root/tests/install/consumer"
rm -rf "$prefix" "$consumer_build"

corvel_configure "$build" -DCMAKE_BUILD_TYPE=Release -DCORVEL_BUILD_TESTS=OFF
corvel_build "$build"
# The prefix is given when installing, not when configuring: the package
# files must follow it.
corvel_logged "$build.install.log" cmake --install "$build" --prefix "$prefix"

libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
version=$(sed -n 's/^#define CORVEL_VERSION_STRING "\(.*\)"$/\1/p' "$corvel_root/include/corvel.h")

fail() { echo "install check: $*" >&2; exit 1; }

for file in include/corvel.h bin/corvel \
    "$libdir/libcorvel.so" "$libdir/libcorvel.so.1" "$libdir/libcorvel.so.$version" \
    "$libdir/cmake/Corvel/CorvelConfig.cmake" \
    "$libdir/cmake/Corvel/CorvelConfigVersion.cmake" \
    "$libdir/cmake/Corvel/CorvelTargets.cmake" \
    "$libdir/pkgconfig/corvel.pc" \
    share/doc/corvel/LICENSE share/doc/corvel/README.md share/doc/corvel/CHANGELOG.md \
    share/man/man1/corvel.1 share/bash-completion/completions/corvel; do
  [ -e "$prefix/$file" ] || fail "$file is not installed"
done
readelf -d "$prefix/$libdir/libcorvel.so.$version" \
  | grep -q 'SONAME.*\[libcorvel\.so\.1\]' || fail "the SONAME is not libcorvel.so.1"
! grep -rq corvel_build_flags "$prefix/$libdir/cmake/Corvel" \
  || fail "the CMake package refers to build-only targets"

# The installed tool finds the installed library by itself.
[ "$("$prefix/bin/corvel" --version)" = "corvel $version" ] || fail "the installed tool does not run"
ldd "$prefix/bin/corvel" | grep -q "$prefix/bin/../$libdir/libcorvel.so.1" \
  || fail "the installed tool does not use the installed library"

# The licence, installed and in each package's own directory (which the
# wheel and the npm tarball are made from).
for licence in "$prefix/share/doc/corvel/LICENSE" "$corvel_root/python/LICENSE" \
    "$corvel_root/web/LICENSE"; do
  cmp -s "$corvel_root/LICENSE" "$licence" || fail "$licence is not the licence in LICENSE"
done
bash "$corvel_root/tests/install/tool_manual.sh" "$prefix"

# One version: the header's, wherever another file states it.
cmake_version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' \
  "$prefix/$libdir/cmake/Corvel/CorvelConfigVersion.cmake")
[ "$cmake_version" = "$version" ] || fail "the CMake package has version '$cmake_version'"
grep -q "^\.TH CORVEL 1 \"\" \"corvel $version\"" "$prefix/share/man/man1/corvel.1" \
  || fail "the manual page does not give version $version"
for json in web/package.json web/package-lock.json; do
  json_version=$(sed -n '0,/^  "version": "\(.*\)",$/s//\1/p' "$corvel_root/$json")
  [ "$json_version" = "$version" ] || fail "$json has version '$json_version'"
done
changelog_version=$(sed -n '0,/^## \[\([0-9][^]]*\)\].*/s//\1/p' "$corvel_root/CHANGELOG.md")
[ "$changelog_version" = "$version" ] \
  || fail "the latest release in CHANGELOG.md is '$changelog_version'"

check_examples() {
  local dir=$1 example
  for example in tone_example hue_example; do
    diff -u "$consumer_source/$example.expected" <("$dir/$example") \
      || fail "$example built in $dir prints something else"
  done
}

# Through the CMake package.
corvel_configure --source "$consumer_source" "$consumer_build/cmake" \
  -DCMAKE_PREFIX_PATH="$prefix"
corvel_build "$consumer_build/cmake"
check_examples "$consumer_build/cmake"

# Through pkg-config.
mkdir -p "$consumer_build/pkg-config"
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
[ "$(pkg-config --modversion corvel)" = "$version" ] || fail "pkg-config gives another version"
for example in tone_example hue_example; do
  # shellcheck disable=SC2046
  cc -std=c99 -Wall -Wextra -Werror -o "$consumer_build/pkg-config/$example" \
    "$consumer_source/$example.c" $(pkg-config --cflags --libs corvel) \
    -Wl,-rpath,"$(pkg-config --variable=libdir corvel)"
done
check_examples "$consumer_build/pkg-config"
echo "installed into $prefix; the examples built with find_package and pkg-config"
