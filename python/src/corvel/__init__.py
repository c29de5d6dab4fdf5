"""Corvel for numpy: exact tone-mapping tables and hue/saturation adjustment.

The results are the C library's, byte for byte. Every call releases the GIL
while it works, so threads over images or bands of rows run in parallel.

    import corvel
    table = corvel.mapping_table(corvel.ToneSettings(gamma=2.2))
    corvel.apply_table(image, table, out=image)
    corvel.adjust_hue_saturation(image, 120, saturation=-30)
"""
from __future__ import annotations

import math
import numbers
import operator
from dataclasses import dataclass, field
from decimal import Decimal
from typing import Optional, Sequence, Tuple

import numpy as np

from . import _corvel

__version__: str = _corvel.__version__

__all__ = ["ToneSettings", "mapping_table", "apply_table", "adjust_hue_saturation",
           "__version__"]

_INT32 = (-(2**31), 2**31 - 1)
_UINT32 = (0, 2**32 - 1)
_FLOAT32_MAX = float(np.finfo(np.float32).max)


def _integer(name: str, value, low: int, high: int) -> int:
    if isinstance(value, bool) or not hasattr(type(value), "__index__"):
        raise ValueError(f"{name} must be an integer, not {value!r}")
    value = operator.index(value)
    if not low <= value <= high:
        raise ValueError(f"{name} must be within {low}..{high}, not {value}")
    return value


def _pair(name: str, value, low: int, high: int) -> Tuple[int, int]:
    try:
        first, second = value
    except (TypeError, ValueError):
        raise ValueError(f"{name} must be a pair of integers, not {value!r}") from None
    return (_integer(f"{name}[0]", first, low, high), _integer(f"{name}[1]", second, low, high))


def _gamma_tenths(value) -> int:
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise ValueError(f"gamma must be a number such as 2.2, not {value!r}")
    if isinstance(value, numbers.Integral):
        tenths = Decimal(int(value)) * 10
    else:
        if not math.isfinite(float(value)):
            raise ValueError(f"gamma must be finite, not {value!r}")
        # The shortest decimal that reads back as this float: 2.2 is 22 tenths.
        tenths = Decimal(repr(float(value))) * 10
    if tenths != tenths.to_integral_value():
        raise ValueError(f"gamma must be a multiple of 0.1, not {value!r}")
    if not -128 <= tenths <= 127:
        raise ValueError(f"gamma must be within -12.8..12.7, not {value!r}")
    return int(tenths)


@dataclass(frozen=True)
class ToneSettings:
    """The settings of one tone-mapping table, on the 0..255 scale whatever
    the number of levels. The defaults change nothing.

    brightness      signed offset added to every level (32-bit integer)
    contrast        < 0 compresses, > 0 stretches (32-bit integer)
    gain            factor on every level, held as a 32-bit float; NaN and
                    infinities are accepted and give defined tables
    gamma           a multiple of 0.1 within -12.8..12.7, such as 2.2; 1.0
                    changes nothing
    input_levels    (shadow, highlight): the input black and white points
    output_levels   (shadow, highlight): the output black and white points
    curve_points    up to 10 (x, y) control points of a tone curve, with
                    distinct x strictly between 0 and 255 for a meaningful
                    curve; () for none

    Levels are unsigned and curve points signed 32-bit integers; values off
    the 0..255 scale are accepted and clipped by the stages. Anything else
    raises ValueError naming the field.
    """

    brightness: int = 0
    contrast: int = 0
    gain: float = 1.0
    gamma: float = 1.0
    input_levels: Tuple[int, int] = (0, 255)
    output_levels: Tuple[int, int] = (0, 255)
    curve_points: Tuple[Tuple[int, int], ...] = field(default=())

    def __post_init__(self) -> None:
        set_field = object.__setattr__
        set_field(self, "brightness", _integer("brightness", self.brightness, *_INT32))
        set_field(self, "contrast", _integer("contrast", self.contrast, *_INT32))
        gain = self.gain
        if isinstance(gain, bool) or not isinstance(gain, numbers.Real):
            raise ValueError(f"gain must be a number, not {gain!r}")
        gain = float(gain)
        if math.isfinite(gain) and abs(gain) > _FLOAT32_MAX:
            raise ValueError(f"gain must be within the 32-bit float range, not {gain!r}")
        set_field(self, "gain", gain)
        _gamma_tenths(self.gamma)
        set_field(self, "input_levels", _pair("input_levels", self.input_levels, *_UINT32))
        set_field(self, "output_levels", _pair("output_levels", self.output_levels, *_UINT32))
        points = self.curve_points
        if isinstance(points, (str, bytes)) or not isinstance(points, Sequence):
            if not isinstance(points, np.ndarray):
                raise ValueError(f"curve_points must be a sequence of (x, y) pairs, "
                                 f"not {points!r}")
        points = tuple(_pair(f"curve_points[{i}]", p, *_INT32) for i, p in enumerate(points))
        if len(points) > 10:
            raise ValueError(f"curve_points holds at most 10 points, not {len(points)}")
        set_field(self, "curve_points", points)

    @property
    def gamma_tenths(self) -> int:
        """The gamma as the C record holds it, in tenths: 2.2 gives 22."""
        return _gamma_tenths(self.gamma)


def mapping_table(settings: ToneSettings, in_levels: int = 256, out_levels: int = 256,
                  dark_table: Optional[Sequence[int]] = None) -> np.ndarray:
    """The tone-mapping table of ``settings``: a new uint16 array of
    ``in_levels`` entries, entry i being the output level (0..out_levels-1)
    that input level i becomes.

    in_levels, out_levels  numbers of input and output levels, 1..65536 each
                           (256 for 8-bit samples, 65536 for 16-bit ones)
    dark_table             32 levels (0..65535) for the darkest gamma steps,
                           entry 0 unused; only with in_levels=256

    Raises TypeError when settings is not a ToneSettings and ValueError for
    counts or a dark table out of range.
    """
    if not isinstance(settings, ToneSettings):
        raise TypeError(f"settings must be a corvel.ToneSettings, not {type(settings).__name__}")
    in_levels = _integer("in_levels", in_levels, 1, 65536)
    out_levels = _integer("out_levels", out_levels, 1, 65536)
    dark = None
    if dark_table is not None:
        if in_levels != 256:
            raise ValueError(f"dark_table is read only with in_levels=256, not {in_levels}")
        values = np.asarray(dark_table)
        if values.shape != (32,) or values.dtype.kind not in "ui":
            raise ValueError(f"dark_table must hold 32 integer levels, not {values.shape} "
                             f"of {values.dtype}")
        if values.size and (values.min() < 0 or values.max() > 65535):
            raise ValueError("dark_table levels must be within 0..65535")
        dark = values.astype(np.uint16)
    return _corvel.mapping_table(
        settings.brightness, settings.contrast, settings.gain, settings.gamma_tenths,
        settings.input_levels[0], settings.input_levels[1],
        settings.output_levels[0], settings.output_levels[1],
        list(settings.curve_points), in_levels, out_levels, dark)


def _separate(image: np.ndarray, out: np.ndarray) -> np.ndarray:
    """image, copied where out overlaps it without being the same view."""
    if out is image or not np.may_share_memory(image, out):
        return image
    same = (image.__array_interface__["data"][0] == out.__array_interface__["data"][0]
            and image.strides == out.strides and image.dtype.itemsize == out.dtype.itemsize)
    return image if same else image.copy()


_SAMPLE_TYPES = (np.dtype(np.uint8), np.dtype(np.uint16))


def apply_table(image: np.ndarray, table: np.ndarray, out: Optional[np.ndarray] = None, *,
                alpha: bool = False, dtype=None) -> np.ndarray:
    """Looks up every sample of a uint8 or uint16 array of any shape and
    strides in ``table`` (a 1-D array of levels such as mapping_table gives):
    out[...] = table[image[...]]. Returns out.

    out     the destination, of the image's shape, uint8 or uint16; may be the
            image itself. None makes a new array of ``dtype``, by default the
            image's.
    alpha   True leaves the last channel of the last axis alone (RGBA, LA):
            copied, rescaled exactly when the depth changes (x 257 from 8 to
            16 bits, (a * 255 + 32767) // 65535 from 16 to 8).

    Every sample must be an index of the table and every entry it can reach
    must fit the output type, else ValueError before anything is written;
    TypeError for other dtypes, ValueError for a read-only out or another
    shape.
    """
    image = np.asarray(image)
    if dtype is not None:
        dtype = np.dtype(dtype)
    if image.dtype not in _SAMPLE_TYPES:
        raise TypeError(f"image must be uint8 or uint16 (native byte order), not {image.dtype}")
    if out is None:
        out = np.empty(image.shape, dtype=dtype if dtype is not None else image.dtype)
        if out.dtype not in _SAMPLE_TYPES:
            raise TypeError(f"the output must be uint8 or uint16 (native byte order), "
                            f"not {out.dtype}")
    else:
        if not isinstance(out, np.ndarray):
            raise TypeError(f"out must be a numpy array, not {type(out).__name__}")
        if dtype is not None and dtype != out.dtype:
            raise ValueError(f"dtype {dtype} differs from out's {out.dtype}")
        image = _separate(image, out)
    table = np.asarray(table)
    if table.ndim != 1 or table.dtype.kind not in "ui":
        raise ValueError(f"table must be a 1-D array of integer levels, not {table.shape} "
                         f"of {table.dtype}")
    if table.dtype != np.uint16:
        if table.size and (table.min() < 0 or table.max() > 65535):
            raise ValueError("table entries must be within 0..65535")
        table = table.astype(np.uint16)
    if image.dtype.kind == "u" and image.dtype.itemsize == 2 and not image.flags.aligned:
        image = image.copy()
    if out.dtype.itemsize == 2 and not out.flags.aligned:
        raise ValueError("out is not aligned for uint16")
    _corvel.apply_table(image, table, out, bool(alpha))
    return out


_ORDERS = {"rgb": False, "bgr": True}


def _shift(name: str, value, reduce) -> int:
    if isinstance(value, bool) or not hasattr(type(value), "__index__"):
        raise TypeError(f"{name} must be an integer, not {value!r}")
    value = operator.index(value)
    return value if _INT32[0] <= value <= _INT32[1] else reduce(value)


def adjust_hue_saturation(image: np.ndarray, hue: int, saturation: int = 0, order: str = "rgb",
                          out: Optional[np.ndarray] = None) -> np.ndarray:
    """Turns the hue of every pixel by ``hue`` degrees and shifts its
    saturation by ``saturation``/200 of the full range (200 saturates every
    pixel, -200 makes it grey), keeping its lightness. Returns the adjusted
    array: ``image`` itself (in place) or ``out``.

    image       uint8, shape (height, width, 3), or (height, width, 4) with
                the alpha last and untouched; any strides: a crop, a flipped
                view, the colour channels of an RGBA array (rgba[..., :3]).
                Packed rows are adjusted where they lie, without a copy.
    hue         degrees, any integer (taken modulo 360)
    saturation  any integer; the new saturation is clipped to 0..1
    order       "rgb" or "bgr": the order of the three colour channels
    out         None to adjust in place, or an array of the same shape that
                receives the result (alpha copied); image is then only read

    TypeError for another dtype or non-integer shifts, ValueError for
    another shape, a read-only array or an unknown order.
    """
    if order not in _ORDERS:
        raise ValueError(f"order must be 'rgb' or 'bgr', not {order!r}")
    hue = _shift("hue", hue, lambda v: v % 360)
    saturation = _shift("saturation", saturation, lambda v: max(_INT32[0], min(_INT32[1], v)))
    if not isinstance(image, np.ndarray):
        if out is None:
            raise TypeError(f"image must be a numpy array to be adjusted in place, "
                            f"not {type(image).__name__}")
        image = np.asarray(image)
    if out is None:
        out = image
    elif not isinstance(out, np.ndarray):
        raise TypeError(f"out must be a numpy array, not {type(out).__name__}")
    else:
        image = _separate(image, out)
    _corvel.adjust_hue_saturation(image, out, hue, saturation, _ORDERS[order])
    return out
