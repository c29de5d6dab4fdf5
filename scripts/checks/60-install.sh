# Installs Corvel into a scratch prefix and builds the example programs of
# tests/install/consumer against it, once through find_package(Corvel) and
# once through pkg-config, and runs them and the installed tool.
need_packages cmake g++ make libpng-dev pkg-config binutils

corvel_install_build="$corvel_build_root/install-build"
corvel_install_prefix="$corvel_build_root/install-prefix"
corvel_consumer_build="$corvel_build_root/install-consumer"
rm -rf "$corvel_install_prefix" "$corvel_consumer_build"
mkdir -p "$corvel_install_build"

cmake -S "$corvel_root" -B "$corvel_install_build" -G "Unix Makefiles" \
  -DCMAKE_BUILD_TYPE=Release -DCORVEL_BUILD_TESTS=OFF \
  >"$corvel_install_build.configure.log" 2>&1 \
  || { cat "$corvel_install_build.configure.log"; return 1; }
cmake --build "$corvel_install_build" -j "$corvel_jobs" >"$corvel_install_build.build.log" 2>&1 \
  || { tail -n 80 "$corvel_install_build.build.log"; return 1; }
# The prefix is given when installing, not when configuring: the package
# files must follow it.
cmake --install "$corvel_install_build" --prefix "$corvel_install_prefix" \
  >"$corvel_install_build.install.log" 2>&1 \
  || { cat "$corvel_install_build.install.log"; return 1; }

corvel_libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$corvel_install_build/CMakeCache.txt")
corvel_version=$(sed -n 's/^#define CORVEL_VERSION_STRING "\(.*\)"$/\1/p' "$corvel_root/include/corvel.h")
corvel_consumer_source="$corvel_root/tests/install/consumer"

corvel_install_fail() { echo "install check: $*" >&2; return 1; }

for corvel_file in include/corvel.h bin/corvel \
    "$corvel_libdir/libcorvel.so" "$corvel_libdir/libcorvel.so.1" \
    "$corvel_libdir/libcorvel.so.$corvel_version" \
    "$corvel_libdir/cmake/Corvel/CorvelConfig.cmake" \
    "$corvel_libdir/cmake/Corvel/CorvelConfigVersion.cmake" \
    "$corvel_libdir/cmake/Corvel/CorvelTargets.cmake" \
    "$corvel_libdir/pkgconfig/corvel.pc"; do
  [ -e "$corvel_install_prefix/$corvel_file" ] || corvel_install_fail "$corvel_file is not installed"
done
readelf -d "$corvel_install_prefix/$corvel_libdir/libcorvel.so.$corvel_version" \
  | grep -q 'SONAME.*\[libcorvel\.so\.1\]' || corvel_install_fail "the SONAME is not libcorvel.so.1"
! grep -rq corvel_build_flags "$corvel_install_prefix/$corvel_libdir/cmake/Corvel" \
  || corvel_install_fail "the CMake package refers to build-only targets"

# The installed tool finds the installed library by itself.
[ "$("$corvel_install_prefix/bin/corvel" --version)" = "corvel $corvel_version" ] \
  || corvel_install_fail "the installed tool does not run"
ldd "$corvel_install_prefix/bin/corvel" | grep -q "$corvel_install_prefix/bin/../$corvel_libdir/libcorvel.so.1" \
  || corvel_install_fail "the installed tool does not use the installed library"

corvel_check_examples() {
  local dir=$1 example
  for example in tone_example hue_example; do
    diff -u "$corvel_consumer_source/$example.expected" <("$dir/$example") \
      || corvel_install_fail "$example built in $dir prints something else"
  done
}

# Through the CMake package.
cmake -S "$corvel_consumer_source" -B "$corvel_consumer_build/cmake" \
  -DCMAKE_PREFIX_PATH="$corvel_install_prefix" >"$corvel_consumer_build.configure.log" 2>&1 \
  || { cat "$corvel_consumer_build.configure.log"; return 1; }
cmake --build "$corvel_consumer_build/cmake" >"$corvel_consumer_build.build.log" 2>&1 \
  || { cat "$corvel_consumer_build.build.log"; return 1; }
corvel_check_examples "$corvel_consumer_build/cmake"

# Through pkg-config.
mkdir -p "$corvel_consumer_build/pkg-config"
(
  export PKG_CONFIG_PATH="$corvel_install_prefix/$corvel_libdir/pkgconfig"
  [ "$(pkg-config --modversion corvel)" = "$corvel_version" ] \
    || corvel_install_fail "pkg-config gives another version"
  for example in tone_example hue_example; do
    # shellcheck disable=SC2046
    cc -std=c99 -Wall -Wextra -Werror -o "$corvel_consumer_build/pkg-config/$example" \
      "$corvel_consumer_source/$example.c" $(pkg-config --cflags --libs corvel) \
      -Wl,-rpath,"$(pkg-config --variable=libdir corvel)"
  done
)
corvel_check_examples "$corvel_consumer_build/pkg-config"
echo "installed into $corvel_install_prefix; the examples built with find_package and pkg-config"
