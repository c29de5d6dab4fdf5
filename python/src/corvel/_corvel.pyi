# The compiled core; the documented API is in corvel/__init__.py.
from typing import Any, List, Optional, Tuple

import numpy as np
import numpy.typing as npt

__version__: str
SETTING_SIZE: int
MAX_CURVE_POINTS: int

# brightness, contrast, gain, gamma in tenths, input shadow and highlight,
# output shadow and highlight, curve points.
ToneTuple = Tuple[int, int, float, int, int, int, int, int, List[Tuple[int, int]]]
# format, quality (0: not given), lossless, compression (-1: the default),
# strip, sampling, max_pixels, max_memory in MiB, threads (0: one per core).
FileTuple = Tuple[str, int, bool, int, bool, str, int, int, int]

def mapping_table(settings: ToneTuple, in_levels: int, out_levels: int,
                  dark_table: Optional[npt.NDArray[np.uint16]]) -> npt.NDArray[np.uint16]: ...
def apply_table(image: npt.NDArray[Any], table: npt.NDArray[np.uint16], out: npt.NDArray[Any],
                keep_alpha: bool) -> None: ...
def adjust_hue_saturation(image: npt.NDArray[Any], out: npt.NDArray[Any], hue: int,
                          saturation: int, bgr: bool) -> None: ...
def tone_samples(image: npt.NDArray[Any], out: npt.NDArray[Any], settings: ToneTuple,
                 pixels: int, channels: int, alpha: bool) -> str: ...
def hue_samples(image: npt.NDArray[np.uint8], out: npt.NDArray[np.uint8], height: int,
                width: int, channels: int, hue: int, saturation: int, threads: int) -> None: ...
def default_threads() -> int: ...
def tone_file(src: bytes, dst: bytes, settings: ToneTuple, depth: int,
              options: FileTuple) -> Tuple[bool, str, List[Tuple[str, str]]]: ...
def hue_file(src: bytes, dst: bytes, hue: int, saturation: int,
             options: FileTuple) -> Tuple[bool, str, List[Tuple[str, str]]]: ...
