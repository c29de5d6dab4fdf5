#!/usr/bin/env bash
# The same file and settings give the same bytes from every front end: the
# corvel tool, the Python package's file and image jobs and the npm
# package's under Node, on fixtures that the test makes (tests/jobs), with
# the depth rule and the hue job's grey pinned by hand. Reuses the tool of
# 10-native's native-O2 tree (brought up to date), the package that
# 70-python installed and the wasm modules of 80-web (brought up to date);
# run alone, it builds what is missing. (70-python's package is taken as it
# was installed: after a change to python/ or tools/corvel/, run 70-python
# first.)
# Runs from scripts/test.sh or alone: bash scripts/checks/90-jobs.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/checks.sh"
need_packages g++ libpng-dev libjpeg62-turbo-dev libtiff-dev libwebp-dev libdeflate-dev pkg-config \
  python3 python3-dev python3-venv python3-pip python3-setuptools python3-wheel pybind11-dev \
  python3-pybind11 python3-numpy python3-pytest python3-pil python3-tifffile emscripten
# Node may come from elsewhere than Debian.
command -v node >/dev/null || need_packages nodejs

jobs_dir="$corvel_build_root/jobs"
mkdir -p "$jobs_dir"

# The tool, as 10-native configures its native-O2 tree.
tool_tree="$corvel_build_root/native-O2"
if [ ! -f "$tool_tree/CMakeCache.txt" ]; then
  corvel_configure "$tool_tree" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2"
fi
corvel_build "$tool_tree" --target corvel_tool

# The Python package: 70-python's install, else one of this check's own,
# as python/README.md installs it.
venv="$corvel_build_root/python/readme-install/.venv"
if ! "$venv/bin/python" -c "import corvel" 2>/dev/null; then
  venv="$jobs_dir/venv"
  rm -rf "$venv" "$corvel_root/python/build"
  /usr/bin/python3 -m venv --system-site-packages "$venv"
  CMAKE_BUILD_PARALLEL_LEVEL="$corvel_jobs" corvel_logged "$jobs_dir/pip.log" \
    "$venv/bin/python" -m pip install --no-build-isolation --no-index "$corvel_root/python"
  rm -rf "$corvel_root/python/build"
fi

# The npm package's wasm modules, in 80-web's trees.
bash "$corvel_root/web/build-wasm.sh" "$corvel_build_root/web"

CORVEL_TOOL="$tool_tree/tools/corvel/corvel" CORVEL_WEB="$corvel_root/web" \
  "$venv/bin/python" -m pytest -q -p no:cacheprovider --basetemp "$jobs_dir/tmp" \
  "$corvel_root/tests/jobs"
