# The Python package as a user installs it: a wheel with python3 -m build,
# an install with pip into a fresh venv (offline, Debian's packages), the
# README's example, and the pytest suite against the C library of a native
# build (its shared library and the table digest program; with scikit-image
# for the gamma's direction and mypy --strict on the README's examples and
# the package's types), then again with the module under AddressSanitizer
# and UndefinedBehaviorSanitizer.
# Runs from scripts/test.sh or alone: bash scripts/checks/70-python.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/checks.sh"

need_packages cmake g++ googletest python3 python3-dev python3-venv python3-pip \
  python3-setuptools python3-wheel python3-build pybind11-dev python3-pybind11 \
  python3-numpy python3-pytest python3-pil python3-dask python3-distributed python3-skimage \
  mypy

# Debian's interpreter, the one its packages serve, whatever else is on PATH.
corvel_python=/usr/bin/python3
corvel_py_dir="$corvel_build_root/python"
rm -rf "$corvel_py_dir" "$corvel_root/python/build"
mkdir -p "$corvel_py_dir"

# The C library to compare with: from this run's native-O2 tree (10-native)
# when there is one, else a Release build of the two targets alone.
corvel_py_reference="$corvel_build_root/native-O2"
if [ ! -x "$corvel_py_reference/tests/platform/table_digests" ] \
    || [ ! -e "$corvel_py_reference/src/libcorvel.so" ]; then
  corvel_py_reference="$corvel_py_dir/reference"
  corvel_configure "$corvel_py_reference" -DCMAKE_BUILD_TYPE=Release -DCORVEL_BUILD_TOOLS=OFF
  corvel_build "$corvel_py_reference" --target corvel table_digests
fi

corvel_version=$(sed -n 's/^#define CORVEL_VERSION_STRING "\(.*\)"$/\1/p' "$corvel_root/include/corvel.h")
export CMAKE_BUILD_PARALLEL_LEVEL="$corvel_jobs"

corvel_logged "$corvel_py_dir/wheel.log" \
  "$corvel_python" -m build --no-isolation --wheel --outdir "$corvel_py_dir/dist" "$corvel_root/python"
ls "$corvel_py_dir/dist/corvel-$corvel_version-"*.whl >/dev/null

# The README's install line, into a fresh venv.
"$corvel_python" -m venv --system-site-packages "$corvel_py_dir/venv"
rm -rf "$corvel_root/python/build"
(cd "$corvel_root" && corvel_logged "$corvel_py_dir/pip.log" \
  "$corvel_py_dir/venv/bin/python" -m pip install --no-build-isolation --no-index ./python)

# The README's examples, from elsewhere than the source tree.
(cd "$corvel_py_dir" && "$corvel_py_dir/venv/bin/python" - <<'PY'
import corvel, numpy as np
image = np.array([[[255, 0, 0], [200, 100, 50]]], np.uint8)
corvel.adjust_hue_saturation(image, 120)
assert image.tolist() == [[[0, 255, 0], [49, 200, 100]]], image.tolist()

samples = np.array([0, 1, 2, 8, 16, 32, 64, 128, 192, 254, 255], np.uint8)
table = corvel.mapping_table(corvel.ToneSettings(gamma=2.2))
toned = corvel.apply_table(samples, table)
assert toned.tolist() == [0, 20, 28, 52, 72, 99, 136, 186, 224, 254, 255], toned.tolist()
PY
)
[ "$("$corvel_py_dir/venv/bin/python" -c 'import corvel; print(corvel.__version__)')" \
  = "$corvel_version" ] || { echo "python: the package's version is not $corvel_version" >&2; exit 1; }

CORVEL_C_LIBRARY="$corvel_py_reference/src/libcorvel.so" \
CORVEL_TABLE_DIGESTS="$corvel_py_reference/tests/platform/table_digests" \
  "$corvel_py_dir/venv/bin/python" -m pytest -q -p no:cacheprovider "$corvel_root/python/tests"

# The same suite with the module built under AddressSanitizer and
# UndefinedBehaviorSanitizer (the library's code and the binding's), loaded
# into Debian's interpreter by preloading the runtimes; Python's own
# allocations at exit are not the module's, so leaks are not reported. The
# type checks call no compiled code and ran above.
corvel_py_asan="$corvel_py_dir/asan"
corvel_configure --source "$corvel_root/python" "$corvel_py_asan/build" \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCORVEL_SANITIZE=address,undefined \
  -DPython_EXECUTABLE="$corvel_python" \
  -DCMAKE_LIBRARY_OUTPUT_DIRECTORY="$corvel_py_asan/package/corvel"
corvel_build "$corvel_py_asan/build" --target _corvel
cp "$corvel_root"/python/src/corvel/*.py "$corvel_py_asan/package/corvel/"
LD_PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libubsan.so)" \
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
PYTHONPATH="$corvel_py_asan/package" \
CORVEL_C_LIBRARY="$corvel_py_reference/src/libcorvel.so" \
CORVEL_TABLE_DIGESTS="$corvel_py_reference/tests/platform/table_digests" \
  "$corvel_python" -m pytest -q -p no:cacheprovider \
  --ignore "$corvel_root/python/tests/test_typing.py" "$corvel_root/python/tests"
