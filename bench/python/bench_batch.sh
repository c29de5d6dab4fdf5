#!/usr/bin/env bash
# Benchmarks `python -m corvel batch tone` on Dask workers against the tool
# on the same files (bench/python/bench_batch.py): installs what it needs
# (Debian packages), builds the tool in a Release tree, installs the Python
# package into a venv of Debian's python3 as python/README.md says, makes a
# photo from the sample photos (bench/tool/photo.sh) and runs the benchmark.
# Its tables go to standard output, progress to standard error. It writes
# under $CORVEL_BENCH_BATCH_DIR (default build/bench-batch) alone: the
# package's build tree too, through DIST_EXTRA_CONFIG, not python/build.
#
# Options through the environment: CORVEL_BENCH_REPETITIONS (default 3; the
# tables show medians), CORVEL_BENCH_BATCH_FILES (default 120),
# CORVEL_BENCH_BATCH_PYTHON (an interpreter with corvel and Dask installed,
# used as it is), CORVEL_BENCH_BATCH_TOOL (a corvel binary to compare with
# instead of building one), CORVEL_BENCH_BATCH_DIR.
set -euo pipefail

corvel_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$corvel_root/scripts/lib/packages.sh"
source "$corvel_root/scripts/lib/build.sh"
need_packages build-essential cmake pkg-config python3 python3-dev python3-venv python3-pip \
  python3-setuptools python3-wheel python3-numpy python3-pybind11 pybind11-dev \
  python3-dask python3-distributed python3-skimage imagemagick libvips-tools \
  libpng-dev libjpeg62-turbo-dev libtiff-dev libwebp-dev libdeflate-dev

dir=${CORVEL_BENCH_BATCH_DIR:-$corvel_root/build/bench-batch}
mkdir -p "$dir"

if [ -n "${CORVEL_BENCH_BATCH_TOOL-}" ]; then
  corvel=$CORVEL_BENCH_BATCH_TOOL
else
  echo "building the tool in $dir/tree" >&2
  corvel_configure "$dir/tree" -DCMAKE_BUILD_TYPE=Release -DCORVEL_BUILD_TESTS=OFF
  corvel_build "$dir/tree" --target corvel_tool
  corvel=$dir/tree/tools/corvel/corvel
fi

if [ -n "${CORVEL_BENCH_BATCH_PYTHON-}" ]; then
  python=$CORVEL_BENCH_BATCH_PYTHON
else
  venv=$dir/venv
  [ -x "$venv/bin/python" ] || /usr/bin/python3 -m venv --system-site-packages "$venv"
  cat >"$dir/setup.cfg" <<EOF
[build]
build_base = $dir/python-build
[egg_info]
egg_base = $dir/python-build
EOF
  echo "installing the package into $venv" >&2
  (cd "$corvel_root" && DIST_EXTRA_CONFIG=$dir/setup.cfg CMAKE_BUILD_PARALLEL_LEVEL=$corvel_jobs \
    corvel_logged "$dir/pip.log" "$venv/bin/python" -m pip install --no-build-isolation \
    --no-index ./python)
  python=$venv/bin/python
fi

photo=$dir/photo-9000x6000.v
if [ ! -f "$photo" ]; then
  echo "making $photo from the sample photos" >&2
  bash "$corvel_root/bench/tool/photo.sh" 9000 6000 "$photo.part.v" >&2
  mv "$photo.part.v" "$photo"
fi

# From the work directory, so that no corvel/ of the checkout shadows the
# installed package.
cd "$dir"
"$python" -B "$corvel_root/bench/python/bench_batch.py" --tool "$corvel" --photo "$photo" \
  --python "$python" --dir "$dir" --files "${CORVEL_BENCH_BATCH_FILES:-120}" \
  --repetitions "${CORVEL_BENCH_REPETITIONS:-3}"
