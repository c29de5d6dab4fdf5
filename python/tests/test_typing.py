"""The package's types under mypy --strict: the README's Python examples as
they stand, and typed uses that pin what each call returns."""
import ast
import builtins
import re
import sys
import textwrap
from pathlib import Path

import pytest

SOURCE_ROOT = Path(__file__).resolve().parents[2]
PACKAGE_SOURCE = SOURCE_ROOT / "python" / "src"

# Pillow has no types; dask's modules export their names without saying so.
# corvel and numpy must be found typed.
CONFIG = """\
[mypy]
strict = True
allow_redefinition = True

[mypy-PIL.*]
ignore_missing_imports = True

[mypy-dask.*]
implicit_reexport = True

# The examples' own functions may go without annotations; their bodies are
# still checked (strict checks untyped definitions).
[mypy-readme_examples]
allow_untyped_defs = True
allow_untyped_calls = True
"""


@pytest.fixture(scope="module")
def mypy_cache(tmp_path_factory):
    """One cache for the module's runs: numpy's stubs are read once."""
    return tmp_path_factory.mktemp("mypy-cache")


def run_mypy(tmp_path, cache, name, code):
    api = pytest.importorskip("mypy.api")
    (tmp_path / "mypy.ini").write_text(CONFIG)
    (tmp_path / name).write_text(code)
    # The package from its source tree, so that its own code is checked too.
    stdout, stderr, status = api.run([
        "--config-file", str(tmp_path / "mypy.ini"), "--cache-dir", str(cache),
        "--python-executable", sys.executable, "--no-error-summary", "--show-error-codes",
        str(PACKAGE_SOURCE / "corvel"), str(tmp_path / name)])
    return status, stdout + stderr


def python_blocks(path, section=None):
    """The ```python blocks of a Markdown file, or of one of its ## sections."""
    text = path.read_text(encoding="utf-8")
    if section is not None:
        match = re.search(rf"^## {re.escape(section)}\n(.*?)(?=^## |\Z)", text, re.M | re.S)
        text = match.group(1) if match else ""
    return [textwrap.dedent(block) for block in re.findall(r"^```python\n(.*?)^```", text,
                                                           re.M | re.S)]


def free_names(code):
    """Names the code reads but never binds: the examples' own inputs."""
    tree = ast.parse(code)
    bound, read = set(dir(builtins)), set()
    for node in ast.walk(tree):
        if isinstance(node, ast.Name):
            (read if isinstance(node.ctx, ast.Load) else bound).add(node.id)
        elif isinstance(node, (ast.Import, ast.ImportFrom)):
            bound.update((a.asname or a.name).split(".")[0] for a in node.names)
        elif isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)):
            bound.add(node.name)
        elif isinstance(node, ast.arg):
            bound.add(node.arg)
    return sorted(read - bound)


def test_readme_examples_pass_mypy_strict(tmp_path, mypy_cache):
    # Wherever the examples live: the package's own readme, and the Python
    # section of the top-level one. Blocks follow on from each other.
    blocks = (python_blocks(SOURCE_ROOT / "python" / "README.md")
              + python_blocks(SOURCE_ROOT / "README.md", "Python"))
    assert blocks, "no ```python blocks in python/README.md nor in README.md's Python section"
    code = "\n".join(blocks)
    # What the examples take as given is an 8-bit image, such as `rgba`.
    inputs = free_names(code)
    prelude = "import numpy as np\nimport numpy.typing as npt\nimport corvel\n" + "".join(
        f"{name}: npt.NDArray[np.uint8]\n" for name in inputs)
    status, output = run_mypy(tmp_path, mypy_cache, "readme_examples.py", prelude + code)
    assert status == 0, f"free names taken as uint8 images: {inputs}\n{output}\n{prelude + code}"


# Every `type: ignore` below must be needed: strict mode reports an unused one.
TYPED_USES = """\
from decimal import Decimal
from fractions import Fraction
from pathlib import Path
from typing import Tuple, Union, assert_type

import numpy as np
import numpy.typing as npt

import corvel

settings = corvel.ToneSettings(gamma=np.float32(2.2), input_levels=[8, 245],
                               output_levels=np.array([0, 250]),
                               curve_points=[[64, 80], (192, np.int64(200))])
corvel.ToneSettings(brightness=np.int32(3), gain=np.float32(1.5), gamma=Fraction(11, 5))
corvel.ToneSettings(gamma=Decimal("2.2"), curve_points=np.array([[64, 80]]))
assert_type(settings.gamma, float)
assert_type(settings.input_levels, Tuple[int, int])
assert_type(settings.curve_points, Tuple[Tuple[int, int], ...])
table = corvel.mapping_table(settings, 256, 65536, dark_table=list(range(32)))
assert_type(table, npt.NDArray[np.uint16])

grey = np.zeros((2, 3), np.uint8)
deep = np.zeros((2, 3), np.uint16)
assert_type(corvel.apply_table(grey, table), npt.NDArray[np.uint8])
assert_type(corvel.apply_table(deep, table), npt.NDArray[np.uint16])
assert_type(corvel.apply_table(grey, table, dtype=np.uint16), npt.NDArray[np.uint16])
assert_type(corvel.apply_table(deep, table, dtype=np.dtype(np.uint8)), npt.NDArray[np.uint8])
assert_type(corvel.apply_table(grey, [0] * 256, out=deep), npt.NDArray[np.uint16])
assert_type(corvel.apply_table([[1, 2]], table), npt.NDArray[Union[np.uint8, np.uint16]])
assert_type(corvel.apply_table(grey, table, dtype="uint16"),
            npt.NDArray[Union[np.uint8, np.uint16]])

rgb = np.zeros((2, 3, 3), np.uint8)
assert_type(corvel.adjust_hue_saturation(rgb, 120, np.int16(-30), "bgr"), npt.NDArray[np.uint8])
assert_type(corvel.adjust_hue_saturation([[[1, 2, 3]]], 120, out=rgb), npt.NDArray[np.uint8])

assert_type(corvel.tone_image(grey, settings), npt.NDArray[np.uint8])
assert_type(corvel.tone_image(deep, settings, alpha=False), npt.NDArray[np.uint16])
assert_type(corvel.tone_image(grey, settings, 16), npt.NDArray[np.uint16])
assert_type(corvel.tone_image(deep, settings, depth=8), npt.NDArray[np.uint8])
assert_type(corvel.tone_image([[1, 2]], settings), npt.NDArray[Union[np.uint8, np.uint16]])
assert_type(corvel.hue_image(rgb, 40, -30, threads=2), npt.NDArray[np.uint8])
corvel.tone_file("in.png", Path("out.tif"), settings, depth=16, compression=9, strip=True)
corvel.hue_file(Path("in.jpg"), "out.jpg", 40, 10, quality=80, sampling="444", max_memory=64)

corvel.ToneSettings(gamma="2.2")  # type: ignore[arg-type]
corvel.ToneSettings(input_levels=255)  # type: ignore[arg-type]
corvel.mapping_table(corvel.ToneSettings(), 256.0)  # type: ignore[arg-type]
corvel.adjust_hue_saturation(rgb, 1.5)  # type: ignore[call-overload]
corvel.adjust_hue_saturation(rgb, 120, order="rbg")  # type: ignore[call-overload]
corvel.adjust_hue_saturation([[[1, 2, 3]]], 120)  # type: ignore[call-overload]
corvel.tone_image(grey, settings, alpha=1)  # type: ignore[call-overload]
corvel.tone_file("in.png", "out.gif", settings, format="gif")  # type: ignore[arg-type]
corvel.hue_file("in.png", "out.jpg", 40, sampling="411")  # type: ignore[arg-type]
corvel.hue_file("in.png", "out.png", 40, colour=True)  # type: ignore[call-arg]
"""


def test_typed_uses_have_exact_types(tmp_path, mypy_cache):
    status, output = run_mypy(tmp_path, mypy_cache, "typed_uses.py", TYPED_USES)
    assert status == 0, output
