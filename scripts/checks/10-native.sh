#!/usr/bin/env bash
# Every relative link of the Markdown files resolves, and every C and C++
# file is laid out as .clang-format says; then the suite on the native target, at -O0 and -O2, and under AddressSanitizer with
# UndefinedBehaviorSanitizer: results must not depend on either.
# The tool, built by default, reads and writes PNG through libpng. The -O2
# tree's files are then checked against .clang-tidy's naming.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/checks.sh"
need_packages g++ libpng-dev libjpeg62-turbo-dev libtiff-dev libwebp-dev libdeflate-dev pkg-config \
  python3-pil imagemagick icc-profiles-free tmux webp libimage-exiftool-perl time libjpeg-turbo-progs \
  libsixel-examples python3-imageio libtiff-tools python3 git clang-format clang-tidy

python3 "$corvel_root/tests/docs/check_links.py" "$corvel_root"
# The generated tables (*.inc) stay as their generator writes them.
(cd "$corvel_root" && git ls-files -z '*.c' '*.cc' '*.cpp' '*.h' |
  xargs -0 clang-format --dry-run -Werror)
echo "layout: every C and C++ file as .clang-format says"

corvel_build_and_test "$corvel_build_root/native-O0" \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g"
corvel_build_and_test "$corvel_build_root/native-O2" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
# clang reads the tree as GCC builds it: GCC's own headers (quadmath.h) too.
corvel_logged "$corvel_build_root/native-O2.tidy.log" run-clang-tidy -quiet -j "$corvel_jobs" \
  -p "$corvel_build_root/native-O2" -extra-arg="-idirafter$(g++ -print-file-name=include)" \
  "^$corvel_root/(src|tools|tests|bench)/"
echo "naming: every file of the native tree as .clang-tidy says"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
corvel_build_and_test "$corvel_build_root/native-asan-ubsan" \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DCORVEL_SANITIZE=address,undefined
