#!/usr/bin/env bash
# The whole suite under ThreadSanitizer: the library shares nothing between
# calls, and the concurrency test calls both functions from many threads at
# once. A reported race fails the test that shows it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/checks.sh"
need_packages g++ libpng-dev libjpeg62-turbo-dev libtiff-dev libwebp-dev libdeflate-dev pkg-config \
  python3-pil imagemagick icc-profiles-free tmux webp libimage-exiftool-perl time libjpeg-turbo-progs \
  libsixel-examples python3-imageio libtiff-tools

TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
corvel_build_and_test "$corvel_build_root/tsan" \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DCORVEL_SANITIZE=thread
