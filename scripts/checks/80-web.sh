#!/usr/bin/env bash
# Corvel as WebAssembly: the suite built with emscripten and run under Node,
# once with the SIMD128 kernel and once for engines without SIMD, and the
# sweep of tables compared with the native build's; then the npm package in
# web/: its tests under Node (against the native corvel tool's output),
# `npm pack` refused without the wasm modules,
# `npm pack` installed into an empty project where its README example runs
# and whose tarball holds the licence and the README, and the demo page in
# headless Chromium, whose canvas must hold the native library's bytes and
# whose downloads the corvel tool's, and
# whose layout, keyboard use and accessibility are checked there too.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/checks.sh"
source "$corvel_root/scripts/lib/digests.sh"
need_packages emscripten chromium g++ libpng-dev libjpeg62-turbo-dev libtiff-dev libwebp-dev \
  libdeflate-dev pkg-config
# The demo page's test makes a 6000 x 4000 JPEG from one of scikit-image's photographs.
need_packages imagemagick python3-skimage
# Node may come from elsewhere than Debian, with its own npm.
command -v npm >/dev/null || need_packages nodejs npm

toolchain=$corvel_root/cmake/toolchains/wasm32-emscripten.cmake

# Threads in wasm need shared memory, which the package does not use (a page
# runs Corvel in a worker instead): the test of many threads at once stays
# with the native targets.
for simd in ON OFF; do
  dir="$corvel_build_root/wasm-simd-$simd"
  corvel_configure "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCORVEL_WASM_SIMD=$simd \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O2 -DCMAKE_C_FLAGS_RELEASE=-O2 \
    -DCORVEL_BUILD_TOOLS=OFF -DBUILD_SHARED_LIBS=OFF
  corvel_build "$dir"
  corvel_test "$dir" -E '^Concurrency\.'
  node "$dir/tests/platform/table_digests.js" >"$dir.digests.txt"
  corvel_compare_digests "wasm-simd-$simd" "$dir.digests.txt"
done

web=$corvel_root/web

# As in a fresh clone, before the wasm build: npm pack refuses with a
# message, and leaves no tarball.
fresh="$corvel_build_root/web-fresh"
rm -rf "$fresh" && mkdir -p "$fresh"
(cd "$web" && git ls-files -z | tar --null -T - -cf -) | tar -xf - -C "$fresh"
status=0
(cd "$fresh" && npm pack --silent >"$fresh.pack.log" 2>&1) || status=$?
if [ "$status" -eq 0 ] || ls "$fresh"/*.tgz >/dev/null 2>&1 \
    || ! grep -q "^corvel: cannot pack without the wasm modules" "$fresh.pack.log"; then
  echo "web: npm pack without the wasm modules did not refuse with its message:" >&2
  cat "$fresh.pack.log" >&2
  exit 1
fi
echo "web: npm pack without the wasm modules refuses: $(grep '^corvel:' "$fresh.pack.log")"

# The native library for the demo page's reference program, and the corvel
# tool whose files the package's tests compare with: 10-native's when this
# run has built it, else one built here.
native="$corvel_build_root/web-native"
corvel_tool=$corvel_build_root/native-O2/tools/corvel/corvel
native_targets=(--target corvel)
[ -x "$corvel_tool" ] || { corvel_tool=$native/tools/corvel/corvel; native_targets+=(--target corvel_tool); }
corvel_configure "$native" -DCMAKE_BUILD_TYPE=Release -DCORVEL_BUILD_TESTS=OFF -DCORVEL_BUILD_TOOLS=ON
corvel_build "$native" "${native_targets[@]}"

# The npm package: its wasm modules, its development tools from the
# registry, its tests and its types.
bash "$web/build-wasm.sh" "$corvel_build_root/web"
(cd "$web" && corvel_logged "$corvel_build_root/web-npm-ci.log" npm ci --no-audit --no-fund)
(cd "$web" && CORVEL_TOOL=$corvel_tool npm test --silent && npm run --silent types)

# The package carries the library's version, which lives in the header.
version=$(sed -n 's/^#define CORVEL_VERSION_STRING "\(.*\)"$/\1/p' "$corvel_root/include/corvel.h")
package_version=$(node -p "require('$web/package.json').version")
if [ "$package_version" != "$version" ]; then
  echo "web: package.json has version $package_version, the library $version" >&2
  exit 1
fi

# `npm pack` installed into an empty project, where the README's example
# prints what the README says.
scratch="$corvel_build_root/web-scratch"
rm -rf "$scratch" && mkdir -p "$scratch"
tarball=$(cd "$web" && npm pack --silent --pack-destination "$scratch")
contents=$(tar -tzf "$scratch/$tarball")
for file in LICENSE README.md dist/corvel.wasm dist/corvel-simd.wasm; do
  grep -qx "package/$file" <<<"$contents" || { echo "web: $tarball lacks $file" >&2; exit 1; }
done
(cd "$scratch" && npm init -y >/dev/null &&
  corvel_logged "$scratch.install.log" npm install --no-audit --no-fund "./$tarball")
awk '/^```js$/ { on = 1; next } /^```$/ { if (on) exit } on' "$web/README.md" >"$scratch/example.mjs"
expected=$(sed -n 's/^It prints `\(.*\)`\.$/\1/p' "$web/README.md")
actual=$(cd "$scratch" && node example.mjs)
if [ "$actual" != "$expected" ]; then
  echo "web: the README example prints '$actual', not '$expected'" >&2
  exit 1
fi
echo "web: $tarball installs into an empty project and its README example prints $actual"

# The installed package bundled for browsers by esbuild and Vite, each
# build run in headless Chromium.
(cd "$web" && node test-bundle/bundle.browser.mjs --project "$scratch")

# The demo page in headless Chromium against the native library's bytes,
# its downloads against the corvel tool's; the screenshot stays in the build
# tree.
cc -std=c99 -O2 -Wall -Wextra -Werror -I"$corvel_root/include" \
  -o "$native/native_reference" "$web/test-browser/native_reference.c" \
  -L"$native/src" -lcorvel -Wl,-rpath,"$native/src"
(cd "$web" && node test-browser/demo.browser.mjs --native "$native/native_reference" \
  --tool "$corvel_tool" --artifacts "$corvel_build_root/web-browser")
(cd "$web" && node test-browser/ui.browser.mjs --artifacts "$corvel_build_root/web-browser")
