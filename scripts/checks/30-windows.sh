# The library's original home: a 32-bit Windows DLL. Cross-built with
# mingw-w64 at -O2, the whole suite runs as Windows programs under Wine,
# with the checks of the DLL's export and import tables and a C host that
# loads it by name; then a sweep of tables must match the native build's.
need_packages g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine wine32:i386

# corvel_windows_build_and_test DIR [CMAKE ARGS...]
corvel_windows_build_and_test() {
  local dir=$1
  shift
  cmake -S "$corvel_root" -B "$dir" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$corvel_root/cmake/toolchains/i686-w64-mingw32.cmake" \
    "$@" >"$dir.configure.log" 2>&1 \
    || { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$corvel_jobs" >"$dir.build.log" 2>&1 \
    || { tail -n 80 "$dir.build.log"; return 1; }

  # The same Wine settings as the toolchain gives CTest, in a subshell so
  # that later checks do not see them.
  (
    export WINEPREFIX="$dir/wineprefix" WINEARCH=win32 WINEDEBUG=-all \
      WINEDLLOVERRIDES="mscoree,mshtml="
    # A server left by an earlier run of this tree would keep its settings.
    wineserver -k 2>/dev/null || true
    wineserver -w
    # The prefix is made once. Then a server that lingers 30 s after the last
    # program starts Wine's own services, outside CTest, whose pipes they
    # would otherwise hold open; it is stopped at the end in any case.
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot -i </dev/null >"$dir.wineboot.log" 2>&1 || { cat "$dir.wineboot.log"; exit 1; }
      wineserver -w
    fi
    wineserver -p30
    wineboot </dev/null >>"$dir.wineboot.log" 2>&1
    status=0
    ctest --test-dir "$dir" -j "$corvel_jobs" --output-on-failure --timeout 900 || status=$?
    if [ "$status" -eq 0 ]; then
      (cd "$dir/tests/platform" && /bin/sh "$corvel_root/cmake/toolchains/wine-run.sh" \
        "$WINEPREFIX" table_digests.exe) | tr -d '\r' >"$dir.digests.txt" || status=$?
    fi
    wineserver -k
    wineserver -w
    exit "$status"
  )
}

corvel_windows_build_and_test "$corvel_build_root/windows" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O2 -DCMAKE_C_FLAGS_RELEASE=-O2 \
  -DCORVEL_BUILD_TOOLS=OFF
echo "corvel.dll exports: $(i686-w64-mingw32-objdump -p "$corvel_build_root/windows/src/corvel.dll" \
  | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^\t\[ *[0-9]*\] //p' | tr '\n' ' ')"
echo "corvel.dll imports: $(i686-w64-mingw32-objdump -p "$corvel_build_root/windows/src/corvel.dll" \
  | sed -n 's/^\tDLL Name: //p' | tr '\n' ' ')"
source "$corvel_root/tests/platform/compare_digests.sh"
corvel_compare_digests windows "$corvel_build_root/windows.digests.txt"
