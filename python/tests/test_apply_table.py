"""apply_table against numpy's own lookup, on every layout it accepts."""
import io

import numpy as np
import pytest
from PIL import Image

import corvel
from corvel import ToneSettings

rng = np.random.default_rng(7)
TABLE8 = corvel.mapping_table(ToneSettings(gamma=2.2, contrast=20))
TABLE16 = corvel.mapping_table(ToneSettings(gamma=0.7, brightness=-9), 65536, 65536)


def random_image(shape, dtype):
    return rng.integers(0, np.iinfo(dtype).max + 1, size=shape, dtype=dtype)


BASE8 = random_image((37, 53, 4), np.uint8)
BASE16 = random_image((37, 53, 4), np.uint16)


# Views of every kind: contiguous, crops, flips, channel slices, strided
# steps, a transposition, a broadcast (zero strides), empty and 1-D arrays.
VIEWS = {
    "contiguous": lambda a: a,
    "rgb of rgba": lambda a: a[..., :3],
    "crop": lambda a: a[3:30, 5:40],
    "flipped": lambda a: a[::-1, ::-2],
    "one channel": lambda a: a[..., 1],
    "transposed": lambda a: a.transpose(1, 0, 2),
    "broadcast": lambda a: np.broadcast_to(a[:1, :1], (5, 6, 4)),
    "empty": lambda a: a[:0],
    "flat": lambda a: a.reshape(-1),
    "single": lambda a: a[0, 0, 0],
}


@pytest.mark.parametrize("view", VIEWS)
@pytest.mark.parametrize("base, table", [(BASE8, TABLE8), (BASE16, TABLE16)],
                         ids=["uint8", "uint16"])
def test_equals_numpy_lookup_on_every_view(view, base, table):
    image = VIEWS[view](base)
    expected = table.astype(base.dtype)[image]
    result = corvel.apply_table(image, table)
    assert result.dtype == base.dtype and result.shape == image.shape
    assert np.array_equal(result, expected)
    # Into a strided destination as well.
    holder = np.zeros(image.shape + (2,), base.dtype)
    assert corvel.apply_table(image, table, out=holder[..., 1]) is not None
    assert np.array_equal(holder[..., 1], expected) and not holder[..., 0].any()


def test_in_place_and_depth_changes():
    image = BASE8.copy()
    assert corvel.apply_table(image, TABLE8, out=image) is image
    assert np.array_equal(image, TABLE8[BASE8])

    wide = corvel.mapping_table(ToneSettings(gamma=2.2), 256, 65536)
    result = corvel.apply_table(BASE8, wide, dtype=np.uint16)
    assert result.dtype == np.uint16 and np.array_equal(result, wide[BASE8])

    narrow = corvel.mapping_table(ToneSettings(gamma=2.2), 65536, 256)
    out = np.empty(BASE16.shape, np.uint8)
    corvel.apply_table(BASE16, narrow, out=out)
    assert np.array_equal(out, narrow[BASE16])


def test_overlapping_out_reads_the_image_first():
    data = np.arange(64, dtype=np.uint8)
    table = (255 - np.arange(256)).astype(np.uint16)
    expected = table[data[:-8]].astype(np.uint8)
    corvel.apply_table(data[:-8], table, out=data[8:])
    assert np.array_equal(data[8:], expected)


def test_alpha_is_kept_and_rescaled_across_depths():
    rgba = BASE8.copy()
    out = corvel.apply_table(rgba, TABLE8, alpha=True)
    assert np.array_equal(out[..., :3], TABLE8[rgba[..., :3]])
    assert np.array_equal(out[..., 3], rgba[..., 3])

    wide = corvel.mapping_table(ToneSettings(), 256, 65536)
    out16 = corvel.apply_table(rgba, wide, alpha=True, dtype=np.uint16)
    assert np.array_equal(out16[..., :3], wide[rgba[..., :3]])
    assert np.array_equal(out16[..., 3], rgba[..., 3].astype(np.uint16) * 257)

    grey_alpha = np.array([[[0, 0], [1, 32767], [2, 32768], [3, 65535], [4, 257]]], np.uint16)
    narrow = corvel.mapping_table(ToneSettings(), 65536, 256)
    out8 = corvel.apply_table(grey_alpha, narrow, alpha=True, dtype=np.uint8)
    assert out8[0].tolist() == [[0, 0], [0, 127], [0, 128], [0, 255], [0, 1]]


def test_short_tables_serve_the_samples_they_cover():
    four_bit = random_image((10, 10), np.uint8) % 16
    table = np.arange(16, dtype=np.uint16) * 17
    assert np.array_equal(corvel.apply_table(four_bit, table), table[four_bit])
    with_alpha = np.dstack([four_bit, np.full((10, 10), 200, np.uint8)])
    assert (corvel.apply_table(with_alpha, table, alpha=True)[..., 1] == 200).all()


@pytest.mark.parametrize("call, error, message", [
    (lambda: corvel.apply_table(BASE8.astype(np.int16), TABLE8), TypeError, "uint8 or uint16"),
    (lambda: corvel.apply_table(BASE8.astype(np.float32), TABLE8), TypeError, "uint8 or uint16"),
    (lambda: corvel.apply_table(BASE16.astype(">u2"), TABLE16), TypeError, "native"),
    (lambda: corvel.apply_table(BASE8, TABLE8, dtype=np.int32), TypeError, "uint8 or uint16"),
    (lambda: corvel.apply_table(BASE8, TABLE8, out=np.empty((37, 53, 3), np.uint8)), ValueError,
     "shape"),
    (lambda: corvel.apply_table(BASE8, TABLE8, out=np.empty_like(BASE8), dtype=np.uint16),
     ValueError, "dtype"),
    (lambda: corvel.apply_table(BASE8, TABLE8, out=np.broadcast_to(BASE8[:1], BASE8.shape)),
     ValueError, "read-only"),
    (lambda: corvel.apply_table(BASE8, TABLE8, out=list(BASE8)), TypeError, "out"),
    (lambda: corvel.apply_table(BASE8, TABLE8[:200]), ValueError, "sample 2.., beyond"),
    (lambda: corvel.apply_table(BASE8, TABLE8 * 2), ValueError, "beyond uint8 output"),
    (lambda: corvel.apply_table(BASE8, TABLE8.reshape(16, 16)), ValueError, "1-D"),
    (lambda: corvel.apply_table(BASE8, TABLE8[:0]), ValueError, "1 to 65536"),
    (lambda: corvel.apply_table(BASE8, np.full(256, -1)), ValueError, "0..65535"),
    (lambda: corvel.apply_table(BASE8, TABLE8.astype(float)), ValueError, "integer"),
    (lambda: corvel.apply_table(BASE8[..., :1], TABLE8, alpha=True), ValueError, "alpha"),
])
def test_refuses_without_writing(call, error, message):
    with pytest.raises(error, match=message):
        call()


def test_a_refused_call_leaves_out_untouched():
    out = np.full(BASE8.shape, 9, np.uint8)
    with pytest.raises(ValueError):
        corvel.apply_table(BASE8, TABLE8[:100], out=out)
    assert (out == 9).all()


def test_pillow_images_round_trip():
    picture = Image.fromarray(BASE8[..., :3], "RGB")
    toned = Image.fromarray(corvel.apply_table(np.asarray(picture), TABLE8))
    buffer = io.BytesIO()
    toned.save(buffer, format="PNG")
    again = np.asarray(Image.open(io.BytesIO(buffer.getvalue())))
    assert np.array_equal(again, TABLE8[BASE8[..., :3]])
