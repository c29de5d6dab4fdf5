#!/usr/bin/env bash
# The suite on the native target, at -O0 and -O2, and under AddressSanitizer
# with UndefinedBehaviorSanitizer: results must not depend on either.
# The tool, built by default, reads and writes PNG through libpng.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/checks.sh"
need_packages g++ libpng-dev libjpeg62-turbo-dev libtiff-dev libwebp-dev libdeflate-dev pkg-config \
  python3-pil imagemagick icc-profiles-free tmux time

corvel_build_and_test "$corvel_build_root/native-O0" \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g"
corvel_build_and_test "$corvel_build_root/native-O2" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
corvel_build_and_test "$corvel_build_root/native-asan-ubsan" \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DCORVEL_SANITIZE=address,undefined
