"""The C library as the reference: its shared library (through ctypes) and
the table digest program of the C suite. scripts/checks/70-python.sh passes
both in CORVEL_C_LIBRARY and CORVEL_TABLE_DIGESTS; without them they are
built once into build/python-reference of the source tree."""
import ctypes
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

SOURCE_ROOT = Path(__file__).resolve().parents[2]


class CurvePoint(ctypes.Structure):
    _pack_ = 1
    _fields_ = [("X", ctypes.c_int32), ("Y", ctypes.c_int32)]


class EnhanceSetting(ctypes.Structure):
    _pack_ = 1
    _fields_ = [("StructSize", ctypes.c_uint32), ("Brightness", ctypes.c_int32),
                ("Contrast", ctypes.c_int32), ("Gain", ctypes.c_float), ("Gamma", ctypes.c_int8),
                ("InputShadow", ctypes.c_uint32), ("InputHighlight", ctypes.c_uint32),
                ("OutputShadow", ctypes.c_uint32), ("OutputHighlight", ctypes.c_uint32),
                ("CurvePointCount", ctypes.c_int8), ("CurvePoints", ctypes.POINTER(CurvePoint))]


class CLibrary:
    """The two functions of libcorvel.so, on numpy arrays."""

    def __init__(self, path):
        self.lib = ctypes.CDLL(str(path))
        self.lib.CreateMappingTable.restype = ctypes.c_bool
        self.lib.CreateMappingTable.argtypes = [
            ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint32, ctypes.POINTER(EnhanceSetting),
            ctypes.c_bool, ctypes.c_void_p]
        self.lib.HueSaturationAdjustment.restype = ctypes.c_bool
        self.lib.HueSaturationAdjustment.argtypes = [
            ctypes.c_void_p, ctypes.c_int32, ctypes.c_uint16, ctypes.c_uint16, ctypes.c_int32,
            ctypes.c_int32]

    def mapping_table(self, settings, in_levels=256, out_levels=256, dark_table=None):
        points = (CurvePoint * max(1, len(settings.curve_points)))(*settings.curve_points)
        record = EnhanceSetting(
            ctypes.sizeof(EnhanceSetting), settings.brightness, settings.contrast, settings.gain,
            settings.gamma_tenths, *settings.input_levels, *settings.output_levels,
            len(settings.curve_points), points)
        table = np.zeros(in_levels, np.uint16)
        dark = None if dark_table is None else np.ascontiguousarray(dark_table, np.uint16)
        assert self.lib.CreateMappingTable(table.ctypes.data, in_levels, out_levels,
                                           ctypes.byref(record), dark is not None,
                                           None if dark is None else dark.ctypes.data)
        return table

    def adjust(self, pixels, hue, saturation, bgr=False):
        """Adjusts a C-contiguous (H, W, 3) uint8 array in place, H, W < 65536."""
        assert pixels.flags.c_contiguous and pixels.dtype == np.uint8
        height, width, _ = pixels.shape
        assert self.lib.HueSaturationAdjustment(pixels.ctypes.data, int(bgr), width, height,
                                                hue, saturation)
        return pixels


def _release_build(name, targets, *options):
    """A Release build of targets, into build/NAME of the source tree."""
    build = SOURCE_ROOT / "build" / name
    subprocess.run(["cmake", "-S", str(SOURCE_ROOT), "-B", str(build),
                    "-DCMAKE_BUILD_TYPE=Release", *options], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(build), "-j", "8", "--target", *targets],
                   check=True, stdout=subprocess.DEVNULL)
    return build


def _reference_build():
    build = _release_build("python-reference", ["corvel", "table_digests"],
                           "-DCORVEL_BUILD_TOOLS=OFF")
    return build / "src" / "libcorvel.so", build / "tests" / "platform" / "table_digests"


@pytest.fixture(scope="session")
def reference_paths():
    library = os.environ.get("CORVEL_C_LIBRARY")
    digests = os.environ.get("CORVEL_TABLE_DIGESTS")
    if library and digests:
        return Path(library), Path(digests)
    return _reference_build()


@pytest.fixture(scope="session")
def clib(reference_paths):
    return CLibrary(reference_paths[0])


@pytest.fixture(scope="session")
def all_colours():
    """Every 24-bit colour once, as a 4096 x 4096 x 3 uint8 image (read only)."""
    values = np.arange(1 << 24, dtype=np.uint32)
    image = np.empty((4096, 4096, 3), np.uint8)
    image[..., 0] = (values >> 16).reshape(4096, 4096)
    image[..., 1] = (values >> 8).reshape(4096, 4096)
    image[..., 2] = values.reshape(4096, 4096)
    image.flags.writeable = False
    return image


def _tool_build():
    build = _release_build("python-tool", ["corvel_tool"], "-DCORVEL_BUILD_TESTS=OFF")
    return build / "tools" / "corvel" / "corvel"


class Tool:
    """The corvel command, run as a user runs it (without the sanitizer
    runtimes a test run may preload into Python)."""

    def __init__(self, path):
        self.path = path
        self.env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}

    def run(self, *args, check=True):
        done = subprocess.run([str(self.path), *map(str, args)], capture_output=True,
                              text=True, env=self.env)
        if check:
            assert done.returncode == 0, done.stderr
        return done


@pytest.fixture(scope="session")
def tool():
    """The corvel tool: CORVEL_TOOL (scripts/checks/70-python.sh passes it),
    else built once into build/python-tool of the source tree."""
    path = os.environ.get("CORVEL_TOOL")
    return Tool(Path(path) if path else _tool_build())
