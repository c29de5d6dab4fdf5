"""Corvel for numpy: exact tone-mapping tables and hue/saturation adjustment.

The results are the C library's, byte for byte. Every call releases the GIL
while it works, so threads over images or bands of rows run in parallel.
The package is typed (PEP 561): results are numpy.typing.NDArray of the
dtype they have.

    import corvel
    table = corvel.mapping_table(corvel.ToneSettings(gamma=2.2))
    corvel.apply_table(image, table, out=image)
    corvel.adjust_hue_saturation(image, 120, saturation=-30)
"""
from __future__ import annotations

import math
import numbers
import operator
import os
import warnings
from dataclasses import dataclass
from decimal import Decimal
from fractions import Fraction
from typing import (Any, Callable, List, Literal, Optional, Sequence, SupportsIndex, Tuple,
                    Type, TypeVar, Union, cast, overload)

import numpy as np
import numpy.typing as npt

from . import _corvel

__version__: str = _corvel.__version__

__all__ = ["ToneSettings", "mapping_table", "apply_table", "adjust_hue_saturation",
           "tone_image", "hue_image", "tone_file", "hue_file", "JobError", "JobWarning",
           "ToneWarning", "batch", "ToneJob", "HueJob", "BatchResult", "BatchInterrupted",
           "__version__"]

_INT32 = (-(2**31), 2**31 - 1)
_UINT32 = (0, 2**32 - 1)
_FLOAT32_MAX = float(np.finfo(np.float32).max)

# What the arguments accept, for type checkers; the checks below are the
# run-time rule.
_Real = Union[float, "np.floating[Any]", "np.integer[Any]", Fraction]
_Integers = Union[Sequence[SupportsIndex], "npt.NDArray[np.integer[Any]]"]
_Points = Union[Sequence[Sequence[SupportsIndex]], "npt.NDArray[np.integer[Any]]"]
_Sample = TypeVar("_Sample", np.uint8, np.uint16)
_Out = TypeVar("_Out", np.uint8, np.uint16)
_Format = Literal["png", "jpeg", "tiff", "webp"]
_Sampling = Literal["444", "422", "420"]


def _integer(name: str, value: object, low: int, high: int) -> int:
    if isinstance(value, bool) or not hasattr(type(value), "__index__"):
        raise ValueError(f"{name} must be an integer, not {value!r}")
    number = operator.index(value)  # type: ignore[arg-type]  # checked just above
    if not low <= number <= high:
        raise ValueError(f"{name} must be within {low}..{high}, not {number}")
    return number


def _pair(name: str, value: object, low: int, high: int) -> Tuple[int, int]:
    try:
        first, second = cast(Sequence[object], value)  # any pair; refused below otherwise
    except (TypeError, ValueError):
        raise ValueError(f"{name} must be a pair of integers, not {value!r}") from None
    return (_integer(f"{name}[0]", first, low, high), _integer(f"{name}[1]", second, low, high))


# A float is taken as the tenth it lies within this of: 2.2, np.float32(2.2)
# and 22 / 10 are all 22 tenths, whatever their binary rounding.
_GAMMA_TOLERANCE = 1e-6


def _gamma_tenths(value: object) -> int:
    if not isinstance(value, (numbers.Real, Decimal)) or isinstance(value, bool):
        raise ValueError(f"gamma must be a number such as 2.2, not {value!r}")
    real: Union[numbers.Real, Decimal] = value
    # Rationals are finite, and a large one may not fit a float.
    if isinstance(real, Decimal):
        finite = real.is_finite()
    else:
        finite = isinstance(real, numbers.Rational) or math.isfinite(real)
    if not finite:
        raise ValueError(f"gamma must be finite, not {value!r}")
    if not -12.8 - _GAMMA_TOLERANCE <= real <= 12.7 + _GAMMA_TOLERANCE:  # type: ignore[operator]
        raise ValueError(f"gamma must be within -12.8..12.7 (the record holds -128..127 "
                         f"tenths), not {value!r}")
    number = float(real)
    tenths = round(number * 10)
    if abs(number - tenths / 10) > _GAMMA_TOLERANCE:
        below = math.floor(number * 10)
        raise ValueError(f"gamma is taken in tenths (the record holds 10 x gamma, an integer), "
                         f"and {value!r} is not within {_GAMMA_TOLERANCE:g} of one: the nearest "
                         f"are {below / 10:.1f} and {(below + 1) / 10:.1f}")
    return tenths


@dataclass(frozen=True, init=False)
class ToneSettings:
    """The settings of one tone-mapping table, on the 0..255 scale whatever
    the number of levels. The defaults change nothing.

    brightness      signed offset added to every level (32-bit integer)
    contrast        < 0 compresses, > 0 stretches (32-bit integer)
    gain            factor on every level, held as a 32-bit float; NaN and
                    infinities are accepted and give defined tables
    gamma           the curve out = in ** (1 / gamma) on the 0..1 scale, as
                    a levels dialog's middle value or ImageMagick's -gamma:
                    2.2 brightens the mid-tones (128 becomes 186), 0.5
                    darkens them (128 becomes 64), 1.0 changes nothing. It
                    is the inverse of scikit-image's: gamma g here is
                    skimage.exposure.adjust_gamma(image, 1 / g) to within
                    one level (the two round differently).
                    Taken in tenths, as the C record holds it: any number
                    within 1e-6 of a multiple of 0.1 within -12.8..12.7, so
                    2.2, np.float32(2.2), 22 / 10, Fraction(11, 5) and
                    Decimal("2.2") are all 22 tenths; 1 / 2.2 is refused.
                    Stored as the tenth it names (gamma_tenths / 10). 0 and
                    below give defined tables (0: all black but the top
                    level; below 0: all white but level 0).
    input_levels    (shadow, highlight): the input black and white points
    output_levels   (shadow, highlight): the output black and white points
    curve_points    up to 10 (x, y) control points of a tone curve, with
                    distinct x strictly between 0 and 255 for a meaningful
                    curve; () for none

    Levels are unsigned and curve points signed 32-bit integers; values off
    the 0..255 scale are accepted and clipped by the stages. Pairs may be
    tuples, lists or numpy arrays, and are stored as tuples of int. Anything
    else raises ValueError naming the field.
    """

    brightness: int
    contrast: int
    gain: float
    gamma: float
    input_levels: Tuple[int, int]
    output_levels: Tuple[int, int]
    curve_points: Tuple[Tuple[int, int], ...]

    def __init__(self, brightness: SupportsIndex = 0, contrast: SupportsIndex = 0,
                 gain: _Real = 1.0, gamma: Union[_Real, Decimal] = 1.0,
                 input_levels: _Integers = (0, 255), output_levels: _Integers = (0, 255),
                 curve_points: _Points = ()) -> None:
        set_field = object.__setattr__
        set_field(self, "brightness", _integer("brightness", brightness, *_INT32))
        set_field(self, "contrast", _integer("contrast", contrast, *_INT32))
        if isinstance(gain, bool) or not isinstance(gain, numbers.Real):
            raise ValueError(f"gain must be a number, not {gain!r}")
        number = float(gain)
        if math.isfinite(number) and abs(number) > _FLOAT32_MAX:
            raise ValueError(f"gain must be within the 32-bit float range, not {gain!r}")
        set_field(self, "gain", number)
        set_field(self, "gamma", _gamma_tenths(gamma) / 10)
        set_field(self, "input_levels", _pair("input_levels", input_levels, *_UINT32))
        set_field(self, "output_levels", _pair("output_levels", output_levels, *_UINT32))
        if isinstance(curve_points, (str, bytes)) or not isinstance(curve_points, Sequence):
            if not isinstance(curve_points, np.ndarray):
                raise ValueError(f"curve_points must be a sequence of (x, y) pairs, "
                                 f"not {curve_points!r}")
        points = tuple(_pair(f"curve_points[{i}]", p, *_INT32)
                       for i, p in enumerate(curve_points))
        if len(points) > _corvel.MAX_CURVE_POINTS:
            raise ValueError(f"curve_points holds at most {_corvel.MAX_CURVE_POINTS} points, "
                             f"not {len(points)}")
        set_field(self, "curve_points", points)

    @property
    def gamma_tenths(self) -> int:
        """The gamma as the C record holds it, in tenths: 2.2 gives 22."""
        return round(self.gamma * 10)


def _tone_tuple(settings: object) -> _corvel.ToneTuple:
    """The settings as the compiled core takes them."""
    if not isinstance(settings, ToneSettings):
        raise TypeError(f"settings must be a corvel.ToneSettings, not {type(settings).__name__}")
    return (settings.brightness, settings.contrast, settings.gain, settings.gamma_tenths,
            settings.input_levels[0], settings.input_levels[1],
            settings.output_levels[0], settings.output_levels[1], list(settings.curve_points))


def mapping_table(settings: ToneSettings, in_levels: SupportsIndex = 256,
                  out_levels: SupportsIndex = 256,
                  dark_table: Optional[_Integers] = None) -> npt.NDArray[np.uint16]:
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
    record = _tone_tuple(settings)
    inputs = _integer("in_levels", in_levels, 1, 65536)
    outputs = _integer("out_levels", out_levels, 1, 65536)
    dark = None
    if dark_table is not None:
        if inputs != 256:
            raise ValueError(f"dark_table is read only with in_levels=256, not {inputs}")
        values = np.asarray(dark_table)
        if values.shape != (32,) or values.dtype.kind not in "ui":
            raise ValueError(f"dark_table must hold 32 integer levels, not {values.shape} "
                             f"of {values.dtype}")
        if values.size and (values.min() < 0 or values.max() > 65535):
            raise ValueError("dark_table levels must be within 0..65535")
        dark = values.astype(np.uint16)
    return _corvel.mapping_table(record, inputs, outputs, dark)


def _separate(image: npt.NDArray[Any], out: npt.NDArray[Any]) -> npt.NDArray[Any]:
    """image, copied where out overlaps it without being the same view."""
    if out is image or not np.may_share_memory(image, out):
        return image
    same = (image.__array_interface__["data"][0] == out.__array_interface__["data"][0]
            and image.strides == out.strides and image.dtype.itemsize == out.dtype.itemsize)
    return image if same else image.copy()


_SAMPLE_TYPES = (np.dtype(np.uint8), np.dtype(np.uint16))


@overload
def apply_table(image: npt.NDArray[_Sample], table: _Integers, out: None = None, *,
                alpha: bool = False, dtype: None = None) -> npt.NDArray[_Sample]: ...
@overload
def apply_table(image: npt.ArrayLike, table: _Integers, out: npt.NDArray[_Out], *,
                alpha: bool = False, dtype: Union[None, Type[_Out], np.dtype[_Out]] = None
                ) -> npt.NDArray[_Out]: ...
@overload
def apply_table(image: npt.ArrayLike, table: _Integers, out: None = None, *, alpha: bool = False,
                dtype: Union[Type[_Out], np.dtype[_Out]]) -> npt.NDArray[_Out]: ...
@overload
def apply_table(image: npt.ArrayLike, table: _Integers,
                out: Optional[npt.NDArray[Union[np.uint8, np.uint16]]] = None, *,
                alpha: bool = False, dtype: npt.DTypeLike = None
                ) -> npt.NDArray[Union[np.uint8, np.uint16]]: ...
def apply_table(image: npt.ArrayLike, table: _Integers,
                out: Optional[npt.NDArray[Any]] = None, *, alpha: bool = False,
                dtype: npt.DTypeLike = None) -> npt.NDArray[Any]:
    """Looks up every sample of a uint8 or uint16 array of any shape and
    strides in ``table`` (a 1-D array of levels such as mapping_table gives):
    out[...] = table[image[...]]. Returns out.

    out     the destination, of the image's shape, uint8 or uint16; may be the
            image itself. None makes a new array of ``dtype``, by default the
            image's.
    alpha   True leaves the last channel of the last axis alone (RGBA, LA):
            copied, rescaled exactly when the depth changes (x 257 from 8 to
            16 bits, (a * 255 + 32767) // 65535 from 16 to 8). The image
            must then have 3 axes or more, (height, width, channels) with
            2 channels or more: a 2-D array is grey without alpha, and is
            refused rather than having its last column taken for one.

    For type checkers the result is an NDArray of the image's dtype, of
    out's, or of ``dtype`` when that is np.uint8 or np.uint16.

    Every sample must be an index of the table and every entry it can reach
    must fit the output type, else ValueError before anything is written;
    TypeError for other dtypes, ValueError for a read-only out or another
    shape.
    """
    samples: npt.NDArray[Any] = np.asarray(image)
    wanted = None if dtype is None else np.dtype(dtype)
    if samples.dtype not in _SAMPLE_TYPES:
        raise TypeError(f"image must be uint8 or uint16 (native byte order), "
                        f"not {samples.dtype}")
    if out is None:
        out = np.empty(samples.shape, dtype=wanted if wanted is not None else samples.dtype)
        if out.dtype not in _SAMPLE_TYPES:
            raise TypeError(f"the output must be uint8 or uint16 (native byte order), "
                            f"not {out.dtype}")
    else:
        if not isinstance(out, np.ndarray):
            raise TypeError(f"out must be a numpy array, not {type(out).__name__}")
        if wanted is not None and wanted != out.dtype:
            raise ValueError(f"dtype {wanted} differs from out's {out.dtype}")
        samples = _separate(samples, out)
    levels: npt.NDArray[Any] = np.asarray(table)
    if levels.ndim != 1 or levels.dtype.kind not in "ui":
        raise ValueError(f"table must be a 1-D array of integer levels, not {levels.shape} "
                         f"of {levels.dtype}")
    if levels.dtype != np.uint16:
        if levels.size and (levels.min() < 0 or levels.max() > 65535):
            raise ValueError("table entries must be within 0..65535")
        levels = levels.astype(np.uint16)
    if samples.dtype.itemsize == 2 and not samples.flags.aligned:
        samples = samples.copy()
    if out.dtype.itemsize == 2 and not out.flags.aligned:
        raise ValueError("out is not aligned for uint16")
    _corvel.apply_table(samples, levels, out, bool(alpha))
    return out


_ORDERS = {"rgb": False, "bgr": True}


def _shift(name: str, value: object, reduce: Callable[[int], int]) -> int:
    if isinstance(value, bool) or not hasattr(type(value), "__index__"):
        raise TypeError(f"{name} must be an integer, not {value!r}")
    number = operator.index(value)  # type: ignore[arg-type]  # checked just above
    return number if _INT32[0] <= number <= _INT32[1] else reduce(number)


@overload
def adjust_hue_saturation(image: npt.NDArray[np.uint8], hue: SupportsIndex,
                          saturation: SupportsIndex = 0, order: Literal["rgb", "bgr"] = "rgb",
                          out: None = None) -> npt.NDArray[np.uint8]: ...
@overload
def adjust_hue_saturation(image: npt.ArrayLike, hue: SupportsIndex,
                          saturation: SupportsIndex = 0, order: Literal["rgb", "bgr"] = "rgb",
                          *, out: npt.NDArray[np.uint8]) -> npt.NDArray[np.uint8]: ...
def adjust_hue_saturation(image: npt.ArrayLike, hue: SupportsIndex,
                          saturation: SupportsIndex = 0, order: Literal["rgb", "bgr"] = "rgb",
                          out: Optional[npt.NDArray[np.uint8]] = None) -> npt.NDArray[np.uint8]:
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
    turn = _shift("hue", hue, lambda v: v % 360)
    shift = _shift("saturation", saturation, lambda v: max(_INT32[0], min(_INT32[1], v)))
    if not isinstance(image, np.ndarray):
        if out is None:
            raise TypeError(f"image must be a numpy array to be adjusted in place, "
                            f"not {type(image).__name__}")
    pixels: npt.NDArray[Any] = np.asarray(image)
    if out is None:
        out = pixels
    elif not isinstance(out, np.ndarray):
        raise TypeError(f"out must be a numpy array, not {type(out).__name__}")
    else:
        pixels = _separate(pixels, out)
    _corvel.adjust_hue_saturation(pixels, out, turn, shift, _ORDERS[order])
    return out


class JobError(Exception):
    """A file job that failed: the message is the corvel tool's line for it
    (without "corvel: "). Nothing was written; an old destination is intact."""


class JobWarning(UserWarning):
    """What a job reports and goes on: a colour profile left out, a damaged
    but readable input, a tone table that wrecks the image."""


class ToneWarning(JobWarning):
    """A tone table that wrecks an image: constant, inverted, not monotone,
    mostly clipped, or a curve that overshoots."""


def _image_channels(samples: npt.NDArray[Any]) -> int:
    if samples.ndim == 2:
        return 1
    if samples.ndim == 3 and 1 <= samples.shape[2] <= 4:
        return int(samples.shape[2])
    raise ValueError(f"image must have the shape (height, width) or (height, width, channels) "
                     f"with 1 to 4 channels, not {samples.shape}")


@overload
def tone_image(image: npt.NDArray[_Sample], settings: ToneSettings, depth: None = None, *,
               alpha: Optional[bool] = None) -> npt.NDArray[_Sample]: ...
@overload
def tone_image(image: npt.ArrayLike, settings: ToneSettings, depth: Literal[8], *,
               alpha: Optional[bool] = None) -> npt.NDArray[np.uint8]: ...
@overload
def tone_image(image: npt.ArrayLike, settings: ToneSettings, depth: Literal[16], *,
               alpha: Optional[bool] = None) -> npt.NDArray[np.uint16]: ...
@overload
def tone_image(image: npt.ArrayLike, settings: ToneSettings, depth: Optional[int] = None, *,
               alpha: Optional[bool] = None) -> npt.NDArray[Union[np.uint8, np.uint16]]: ...
def tone_image(image: npt.ArrayLike, settings: ToneSettings, depth: Optional[int] = None, *,
               alpha: Optional[bool] = None) -> npt.NDArray[Any]:
    """The tone job of ``corvel tone IN OUT [--depth D]`` on an image in
    memory: a new array of the image's shape, exactly the samples the tool
    writes for these pixels.

    image     uint8 or uint16 (native byte order), (height, width) grey or
              (height, width, channels) with 1 to 4 channels; any strides
    settings  a ToneSettings
    depth     8 or 16 bits a sample out, None for the image's. At the same
              depth the table has 2^depth levels; across depths it has
              65536 both ways, 8-bit samples read it at v * 257 and 16-bit
              results are rounded to (v * 255 + 32767) // 65535, so black
              and white stay black and white.
    alpha     None: as the tool, 2 or 4 channels have alpha last; True: the
              last channel is alpha (2 channels or more); False: every
              channel is colour. Alpha is never toned; a change of depth
              rescales it as above.

    A table that wrecks the image (constant, inverted, mostly clipped...)
    is told by a ToneWarning. TypeError for other dtypes or settings,
    ValueError for other shapes, depths or an alpha without the channels.
    """
    record = _tone_tuple(settings)
    samples: npt.NDArray[Any] = np.asarray(image)
    if samples.dtype not in _SAMPLE_TYPES:
        raise TypeError(f"image must be uint8 or uint16 (native byte order), "
                        f"not {samples.dtype}")
    channels = _image_channels(samples)
    if alpha is None:
        has_alpha = channels in (2, 4)
    elif not isinstance(alpha, (bool, np.bool_)):
        raise TypeError(f"alpha must be None, True or False, not {alpha!r}")
    elif alpha and channels < 2:
        raise ValueError(f"alpha=True needs 2 channels or more, the image has the shape "
                         f"{samples.shape}")
    else:
        has_alpha = bool(alpha)
    if depth is None:
        bits = samples.dtype.itemsize * 8
    else:
        bits = _integer("depth", depth, 8, 16)
        if bits not in (8, 16):
            raise ValueError(f"depth must be 8 or 16, not {bits}")
    samples = np.ascontiguousarray(samples)
    out = np.empty(samples.shape, np.uint8 if bits == 8 else np.uint16)
    pixels = samples.shape[0] * samples.shape[1]
    problem = _corvel.tone_samples(samples, out, record, pixels, channels, has_alpha)
    if problem:
        warnings.warn(problem, ToneWarning, stacklevel=2)
    return out


def _threads(value: Optional[SupportsIndex]) -> int:
    """0 (one per core) for None, else 1..256 as the tool's --threads."""
    return 0 if value is None else _integer("threads", value, 1, 256)


def hue_image(image: npt.ArrayLike, hue: SupportsIndex, saturation: SupportsIndex = 0, *,
              threads: Optional[SupportsIndex] = None) -> npt.NDArray[np.uint8]:
    """The hue job of ``corvel hue`` on an image in memory: a new
    (height, width, 3) array, or (height, width, 4) when the image has alpha,
    exactly the samples the tool writes for these pixels.

    image       uint8, (height, width) grey or (height, width, channels)
                with 1 to 4 channels (2 and 4: alpha last); any strides.
                Grey becomes RGB; alpha is copied.
    hue         degrees, any integer (taken modulo 360)
    saturation  any integer, in 1/200 of the full range (see
                adjust_hue_saturation)
    threads     1..256 threads over bands of rows, None for one per core

    TypeError for another dtype or non-integer shifts, ValueError for other
    shapes or a thread count out of range.
    """
    turn = _shift("hue", hue, lambda v: v % 360)
    shift = _shift("saturation", saturation, lambda v: max(_INT32[0], min(_INT32[1], v)))
    count = _threads(threads) or _corvel.default_threads()
    samples: npt.NDArray[Any] = np.asarray(image)
    if samples.dtype != np.uint8:
        raise TypeError(f"image must be uint8, not {samples.dtype}")
    channels = _image_channels(samples)
    samples = np.ascontiguousarray(samples)
    height, width = samples.shape[:2]
    out = np.empty((height, width, 4 if channels in (2, 4) else 3), np.uint8)
    _corvel.hue_samples(samples, out, height, width, channels, turn, shift, count)
    return out


_FORMATS = ("png", "jpeg", "tiff", "webp")
_SAMPLINGS = ("444", "422", "420")
_PathLike = Union[str, "os.PathLike[str]"]


def _path(name: str, value: object) -> bytes:
    if not isinstance(value, (str, os.PathLike)):
        raise TypeError(f"{name} must be a str or os.PathLike, not {type(value).__name__}")
    path = os.fspath(value)
    encoded = path if isinstance(path, bytes) else os.fsencode(path)
    if encoded == b"-":
        raise ValueError(f"{name} must name a file: '-' (a standard stream) is the tool's alone")
    if not encoded:
        raise ValueError(f"{name} must name a file, not ''")
    return encoded


def _file_options(format: Optional[str], quality: Optional[SupportsIndex], lossless: bool,
                  compression: Optional[SupportsIndex], strip: bool, sampling: Optional[str],
                  max_pixels: SupportsIndex, max_memory: SupportsIndex,
                  threads: Optional[SupportsIndex]) -> _corvel.FileTuple:
    """The file options, checked over the ranges of the tool's."""
    if format is not None and format not in _FORMATS:
        raise ValueError(f"format must be one of {', '.join(_FORMATS)}, not {format!r}")
    if sampling is not None and sampling not in _SAMPLINGS:
        raise ValueError(f"sampling must be one of {', '.join(_SAMPLINGS)}, not {sampling!r}")
    return (format or "", 0 if quality is None else _integer("quality", quality, 1, 100),
            bool(lossless),
            -1 if compression is None else _integer("compression", compression, 0, 12),
            bool(strip), sampling or "", _integer("max_pixels", max_pixels, 1, 1 << 28),
            _integer("max_memory", max_memory, 16, 1 << 20), _threads(threads))


def _finish_job(outcome: Tuple[bool, str, List[Tuple[str, str]]]) -> None:
    done, error, reported = outcome
    for kind, message in reported:
        warnings.warn(message, ToneWarning if kind == "tone" else JobWarning, stacklevel=3)
    if not done:
        raise JobError(error)


def tone_file(src: _PathLike, dst: _PathLike, settings: ToneSettings, *,
              depth: Optional[SupportsIndex] = None, format: Optional[_Format] = None,
              quality: Optional[SupportsIndex] = None, lossless: bool = False,
              compression: Optional[SupportsIndex] = None, strip: bool = False,
              sampling: Optional[_Sampling] = None, max_pixels: SupportsIndex = 1 << 28,
              max_memory: SupportsIndex = 512, threads: Optional[SupportsIndex] = None) -> None:
    """``corvel tone SRC DST [--depth D] [FILE OPTIONS]``: src read, toned
    band by band with its metadata (ICC profile, EXIF, XMP, text,
    resolution, every page of a TIFF), and dst written byte for byte as the
    tool writes it, whole or not at all (a temporary file beside it renamed
    into place, its permissions kept, a symbolic link written through).

    depth        8 or 16, None for the input's (see tone_image)
    format       "png", "jpeg", "tiff" or "webp"; must agree with dst's
                 extension, and names the format of a dst without one
                 (default: the extension's, else the input's)
    quality      JPEG and lossy WebP, 1..100 (default 90); given, a WebP is
                 written lossy unless lossless
    lossless     WebP without loss
    compression  PNG: libdeflate level 0..12 (default 10); TIFF: 1..12
                 (0: libtiff's default)
    strip        write no metadata
    sampling     JPEG chroma "444", "422" or "420" (default: a JPEG
                 input's, else 420)
    max_pixels   refuse larger images, 1..268435456 (the default)
    max_memory   MiB for the job, 16..1048576 (default 512)
    threads      1..256, None for one per core

    The interpreter is released for the whole job. JobError (the tool's
    message) when it fails, and nothing is written; what the job reports
    and goes on from comes as JobWarning (ToneWarning for the table),
    issued once the job is over. ValueError for an option out of range or
    a path of '-'.
    """
    record = _tone_tuple(settings)
    bits = 0
    if depth is not None:
        bits = _integer("depth", depth, 8, 16)
        if bits not in (8, 16):
            raise ValueError(f"depth must be 8 or 16, not {bits}")
    given = _file_options(format, quality, lossless, compression, strip, sampling, max_pixels,
                          max_memory, threads)
    _finish_job(_corvel.tone_file(_path("src", src), _path("dst", dst), record, bits, given))


def hue_file(src: _PathLike, dst: _PathLike, hue: SupportsIndex, saturation: SupportsIndex = 0,
             *, format: Optional[_Format] = None, quality: Optional[SupportsIndex] = None,
             lossless: bool = False, compression: Optional[SupportsIndex] = None,
             strip: bool = False, sampling: Optional[_Sampling] = None,
             max_pixels: SupportsIndex = 1 << 28, max_memory: SupportsIndex = 512,
             threads: Optional[SupportsIndex] = None) -> None:
    """``corvel hue SRC DST --hue H --saturation S [FILE OPTIONS]``: the hue
    job on a file, as tone_file runs the tone job (the same options, errors
    and warnings). The input must be 8-bit; grey becomes RGB, alpha is kept.
    hue and saturation as in hue_image.
    """
    turn = _shift("hue", hue, lambda v: v % 360)
    shift = _shift("saturation", saturation, lambda v: max(_INT32[0], min(_INT32[1], v)))
    given = _file_options(format, quality, lossless, compression, strip, sampling, max_pixels,
                          max_memory, threads)
    _finish_job(_corvel.hue_file(_path("src", src), _path("dst", dst), turn, shift, given))


# The batch on Dask distributed; dask itself is imported only when a batch runs.
from ._batch import BatchInterrupted, BatchResult, HueJob, ToneJob, batch  # noqa: E402
