#!/usr/bin/env bash
# The library's original home: a 32-bit Windows DLL. Cross-built with
# mingw-w64 at -O2, the whole suite runs as Windows programs under Wine,
# with the checks of the DLL's export and import tables, its version
# resource and a C host that loads it by name; then corvel.def and the
# version resource are read without Windows, the install is checked to put
# corvel.def beside the import library, and a sweep of tables must match the
# native build's.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/checks.sh"
source "$corvel_root/scripts/lib/digests.sh"
need_packages g++-mingw-w64-i686-posix binutils-mingw-w64-i686 binutils wine wine32:i386

dir="$corvel_build_root/windows"
corvel_configure "$dir" \
  -DCMAKE_TOOLCHAIN_FILE="$corvel_root/cmake/toolchains/i686-w64-mingw32.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O2 -DCMAKE_C_FLAGS_RELEASE=-O2 \
  -DCORVEL_BUILD_TOOLS=OFF
corvel_build "$dir"

# The same Wine settings as the toolchain gives CTest.
export WINEPREFIX="$dir/wineprefix" WINEARCH=win32 WINEDEBUG=-all \
  WINEDLLOVERRIDES="mscoree,mshtml="
corvel_stop_wine() {
  wineserver -k 2>/dev/null || true
  wineserver -w
}
# A server left by an earlier run of this tree would keep its settings.
corvel_stop_wine
# The prefix is made once. Then a server that lingers 30 s after the last
# program starts Wine's own services, outside CTest, whose pipes they would
# otherwise hold open; it is stopped on the way out in any case.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  corvel_logged "$dir.wineboot.log" wineboot -i </dev/null
  wineserver -w
fi
trap corvel_stop_wine EXIT
wineserver -p30
wineboot </dev/null >>"$dir.wineboot.log" 2>&1
corvel_test "$dir"
(cd "$dir/tests/platform" && /bin/sh "$corvel_root/cmake/toolchains/wine-run.sh" \
  "$WINEPREFIX" table_digests.exe) | tr -d '\r' >"$dir.digests.txt"
corvel_stop_wine
trap - EXIT

echo "corvel.dll exports: $(i686-w64-mingw32-objdump -p "$dir/src/corvel.dll" \
  | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^\t\[ *[0-9]*\] //p' | tr '\n' ' ')"
echo "corvel.dll imports: $(i686-w64-mingw32-objdump -p "$dir/src/corvel.dll" \
  | sed -n 's/^\tDLL Name: //p' | tr '\n' ' ')"
fail() { echo "windows: $*" >&2; exit 1; }
version=$(sed -n 's/^#define CORVEL_VERSION_STRING "\(.*\)"$/\1/p' "$corvel_root/include/corvel.h")
# The version resource as any tool sees it, in UTF-16 strings.
# (Read whole first: grep -q stopping early would fail the pipe.)
dll_strings=$(strings -el "$dir/src/corvel.dll")
grep -qx FileVersion <<<"$dll_strings" || fail "corvel.dll has no FileVersion"
grep -A1 -x FileVersion <<<"$dll_strings" | tail -n 1 | grep -qx "$version" \
  || fail "corvel.dll's FileVersion is not $version"
# corvel.def names exactly the two exports.
def_names=$(sed -n 's/^ *\([A-Za-z_][A-Za-z0-9_]*\)\( @[0-9]*\)\{0,1\}$/\1/p' "$dir/src/corvel.def" \
  | grep -vx -e EXPORTS -e LIBRARY | sort | tr '\n' ' ')
[ "$def_names" = "CreateMappingTable HueSaturationAdjustment " ] \
  || fail "corvel.def lists '$def_names', not the two exports"
prefix="$dir-prefix"
rm -rf "$prefix"
corvel_logged "$dir.install.log" cmake --install "$dir" --prefix "$prefix"
for file in bin/corvel.dll lib/corvel.def share/doc/corvel/LICENSE; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
ls "$prefix"/lib/*corvel*.dll.a >/dev/null 2>&1 || fail "no import library in lib"
echo "windows: corvel.dll $version, corvel.def beside $(cd "$prefix/lib" && ls ./*.dll.a)"
corvel_compare_digests windows "$dir.digests.txt"
