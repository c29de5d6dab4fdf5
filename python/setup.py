"""Builds corvel._corvel with the library's CMake project (see CMakeLists.txt).

The version is the library's, read from include/corvel.h; the metadata is in
pyproject.toml. The build needs the whole Corvel source tree, so there is no
source distribution: a wheel is built from the checkout.
"""
import importlib.util
import os
import re
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.sdist import sdist

HERE = Path(__file__).resolve().parent
HEADER = HERE.parent / "include" / "corvel.h"

# What the build imports from the interpreter itself (offline, without
# build isolation): Debian's python3 has all of it from its packages.
BUILD_MODULES = {"numpy": "python3-numpy", "pybind11": "python3-pybind11 pybind11-dev",
                 "wheel": "python3-wheel"}


def check_interpreter():
    missing = [name for name in BUILD_MODULES if importlib.util.find_spec(name) is None]
    if missing:
        packages = " ".join(BUILD_MODULES[name] for name in missing)
        sys.exit(f"corvel: {sys.executable} has no {', '.join(missing)}; build with Debian's "
                 f"python3 (apt-get install {packages}): /usr/bin/python3 -m venv "
                 f"--system-site-packages .venv, then .venv/bin/python -m pip install "
                 f"--no-build-isolation --no-index ./python")


def library_version():
    try:
        text = HEADER.read_text(encoding="utf-8")
    except OSError:
        sys.exit(f"corvel: {HEADER} not found; build the package from a Corvel source tree")
    match = re.search(r'^#define CORVEL_VERSION_STRING "([^"]+)"$', text, re.MULTILINE)
    if not match:
        sys.exit(f"corvel: no CORVEL_VERSION_STRING in {HEADER}")
    return match.group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        import pybind11

        target = Path(self.get_ext_fullpath(ext.name)).resolve()
        build_dir = Path(self.build_temp).resolve() / "cmake"
        build_dir.mkdir(parents=True, exist_ok=True)
        config = "Debug" if self.debug else "Release"
        configure = [
            "cmake", "-S", str(HERE), "-B", str(build_dir),
            f"-DCMAKE_BUILD_TYPE={config}",
            f"-DPython_EXECUTABLE={sys.executable}",
            f"-Dpybind11_DIR={pybind11.get_cmake_dir()}",
            f"-DCMAKE_LIBRARY_OUTPUT_DIRECTORY={target.parent}",
        ]
        if os.environ.get("CMAKE_GENERATOR") is None and _have("ninja"):
            configure += ["-G", "Ninja"]
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(8, os.cpu_count() or 1))
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "_corvel", "-j", jobs],
                       check=True)
        if not target.exists():
            sys.exit(f"corvel: the build did not produce {target}")


class NoSdist(sdist):
    def run(self):
        sys.exit("corvel: no source distribution: the module is built from the library's "
                 "sources outside python/; build a wheel from a Corvel checkout instead: "
                 "python3 -m build --no-isolation --wheel python")


def _have(program):
    return any((Path(p) / program).exists() for p in os.environ.get("PATH", "").split(os.pathsep))


check_interpreter()
setup(
    version=library_version(),
    ext_modules=[Extension("corvel._corvel", sources=[])],
    cmdclass={"build_ext": CMakeBuild, "sdist": NoSdist},
)
