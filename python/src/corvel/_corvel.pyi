# The compiled core; the documented API is in corvel/__init__.py.
from typing import Any, List, Optional, Tuple

import numpy as np
import numpy.typing as npt

__version__: str
SETTING_SIZE: int

def mapping_table(brightness: int, contrast: int, gain: float, gamma_tenths: int,
                  input_shadow: int, input_highlight: int, output_shadow: int,
                  output_highlight: int, curve_points: List[Tuple[int, int]], in_levels: int,
                  out_levels: int, dark_table: Optional[npt.NDArray[np.uint16]]
                  ) -> npt.NDArray[np.uint16]: ...
def apply_table(image: npt.NDArray[Any], table: npt.NDArray[np.uint16], out: npt.NDArray[Any],
                keep_alpha: bool) -> None: ...
def adjust_hue_saturation(image: npt.NDArray[Any], out: npt.NDArray[Any], hue: int,
                          saturation: int, bgr: bool) -> None: ...
