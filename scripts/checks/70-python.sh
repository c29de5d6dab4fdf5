# The Python package as a user installs it: a wheel with python3 -m build
# (its licence, readme and metadata), no source distribution, the install
# command of python/README.md run as written with another python3 first on
# PATH, a one-line refusal of an interpreter without the build's modules,
# the README's example, and the pytest suite against the C library of a native
# build (its shared library and the table digest program; with scikit-image
# for the gamma's direction and mypy --strict on the README's examples and
# the package's types; the batch on a Dask scheduler and workers of its
# own), then again, the batch tests aside, with the module under
# AddressSanitizer and UndefinedBehaviorSanitizer.
# Runs from scripts/test.sh or alone: bash scripts/checks/70-python.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/checks.sh"

need_packages cmake g++ googletest python3 python3-dev python3-venv python3-pip \
  python3-setuptools python3-wheel python3-build pybind11-dev python3-pybind11 \
  python3-numpy python3-pytest python3-pil python3-dask python3-distributed python3-skimage \
  mypy libpng-dev libjpeg62-turbo-dev libtiff-dev libwebp-dev libdeflate-dev pkg-config \
  libimage-exiftool-perl

# Debian's interpreter, the one its packages serve, whatever else is on PATH.
corvel_python=/usr/bin/python3
corvel_py_dir="$corvel_build_root/python"
rm -rf "$corvel_py_dir" "$corvel_root/python/build"
mkdir -p "$corvel_py_dir"

# The C library and the tool to compare with: from this run's native-O2
# tree (10-native) when there is one, else a Release build of the three
# targets alone.
corvel_py_reference="$corvel_build_root/native-O2"
if [ ! -x "$corvel_py_reference/tests/platform/table_digests" ] \
    || [ ! -e "$corvel_py_reference/src/libcorvel.so" ] \
    || [ ! -x "$corvel_py_reference/tools/corvel/corvel" ]; then
  corvel_py_reference="$corvel_py_dir/reference"
  corvel_configure "$corvel_py_reference" -DCMAKE_BUILD_TYPE=Release
  corvel_build "$corvel_py_reference" --target corvel table_digests corvel_tool
fi
export CORVEL_TOOL="$corvel_py_reference/tools/corvel/corvel"

corvel_version=$(sed -n 's/^#define CORVEL_VERSION_STRING "\(.*\)"$/\1/p' "$corvel_root/include/corvel.h")
export CMAKE_BUILD_PARALLEL_LEVEL="$corvel_jobs"

fail() { echo "python: $*" >&2; exit 1; }
corvel_logged "$corvel_py_dir/wheel.log" \
  "$corvel_python" -m build --no-isolation --wheel --outdir "$corvel_py_dir/dist" "$corvel_root/python"
wheel=$(ls "$corvel_py_dir/dist/corvel-$corvel_version-"*.whl)
"$corvel_python" - "$wheel" "$corvel_root" <<'PY' || fail "the wheel's licence or metadata is wrong"
import sys, zipfile
from pathlib import Path
wheel, root = zipfile.ZipFile(sys.argv[1]), Path(sys.argv[2])
names = wheel.namelist()
info = next(n.split("/")[0] for n in names if n.endswith(".dist-info/METADATA"))
assert wheel.read(f"{info}/LICENSE") == (root / "LICENSE").read_bytes(), "LICENSE"
metadata = wheel.read(f"{info}/METADATA").decode()
assert "\nLicense: MIT\n" in metadata, "License field"
assert "Classifier: License :: OSI Approved :: MIT License" in metadata, "classifier"
assert "Description-Content-Type: text/markdown" in metadata, "readme type"
assert metadata.split("\n\n", 1)[1].strip() == (root / "python/README.md").read_text().strip(), "readme"
PY

# A source distribution could not build (the library's sources are outside
# python/): it is refused with one line, and nothing is written.
status=0
"$corvel_python" -m build --no-isolation --sdist --outdir "$corvel_py_dir/sdist" \
  "$corvel_root/python" >"$corvel_py_dir/sdist.log" 2>&1 || status=$?
[ "$status" -ne 0 ] && ! ls "$corvel_py_dir/sdist/"* >/dev/null 2>&1 \
  && grep -q "^corvel: no source distribution" "$corvel_py_dir/sdist.log" \
  || fail "python3 -m build --sdist was not refused with its message (see $corvel_py_dir/sdist.log)"

# An interpreter of its own first on PATH, as pyenv's or a venv's would be,
# without numpy, pybind11 or wheel.
other="$corvel_py_dir/other-python"
"$corvel_python" -m venv "$other"
status=0
(cd "$corvel_root" && "$other/bin/python" -m pip install --no-build-isolation --no-index \
  ./python >"$corvel_py_dir/other-pip.log" 2>&1) || status=$?
rm -rf "$corvel_root/python/build"
[ "$status" -ne 0 ] || fail "pip with an interpreter lacking numpy and pybind11 did not fail"
[ "$(grep -c '^ *corvel: .* has no .*/usr/bin/python3 -m venv' "$corvel_py_dir/other-pip.log")" -eq 1 ] \
  || fail "a wrong interpreter is not told in one line what to use (see $corvel_py_dir/other-pip.log)"

# python/README.md's install commands (the apt-get line aside), run as
# written with that interpreter first on PATH, from a directory whose
# ./python is the package.
install_dir="$corvel_py_dir/readme-install"
mkdir -p "$install_dir" && ln -s "$corvel_root/python" "$install_dir/python"
awk '/^```sh$/ { on = 1; next } /^```$/ { if (on) exit } on && !/^apt-get /' \
  "$corvel_root/python/README.md" >"$install_dir/install.sh"
grep -q "pip install" "$install_dir/install.sh" || fail "no install command in python/README.md"
(cd "$install_dir" && PATH="$other/bin:$PATH" corvel_logged "$corvel_py_dir/pip.log" \
  bash -e install.sh)
rm -rf "$corvel_root/python/build"
venv="$install_dir/.venv"

# The README's examples, from elsewhere than the source tree.
(cd "$corvel_py_dir" && "$venv/bin/python" - <<'PY'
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
[ "$("$venv/bin/python" -c 'import corvel; print(corvel.__version__)')" \
  = "$corvel_version" ] || { echo "python: the package's version is not $corvel_version" >&2; exit 1; }

CORVEL_C_LIBRARY="$corvel_py_reference/src/libcorvel.so" \
CORVEL_TABLE_DIGESTS="$corvel_py_reference/tests/platform/table_digests" \
  "$venv/bin/python" -m pytest -q -p no:cacheprovider "$corvel_root/python/tests"

# The same suite with the module built under AddressSanitizer and
# UndefinedBehaviorSanitizer (the library's code and the binding's), loaded
# into Debian's interpreter by preloading the runtimes; Python's own
# allocations at exit are not the module's, so leaks are not reported. The
# type checks call no compiled code and ran above. The batch tests are left
# out: they run their jobs in Dask worker processes, where a sanitizer's
# report goes to a worker's log and its abort reads as a lost worker, which
# the batch is built to survive; the file jobs those workers run are the
# ones the other tests run here in process.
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
  --ignore "$corvel_root/python/tests/test_typing.py" \
  --ignore "$corvel_root/python/tests/test_batch.py" "$corvel_root/python/tests"
