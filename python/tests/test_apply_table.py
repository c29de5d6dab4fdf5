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


# Destinations that leave gaps: out is a view into a larger array, whose
# other elements must keep their bytes whatever the image's layout.
DESTINATIONS = {
    "first columns of wider rows": lambda a: a[:, :3, 0],
    "rgb of rgba": lambda a: a[..., :3],
    "a window": lambda a: a[2:9, 1:4],
    "every other row": lambda a: a[::2],
    "reversed columns": lambda a: a[:, ::-1],
    "transposed": lambda a: a.transpose(1, 0, 2),
}


def every_other(shape, dtype):
    """A random image of that shape as a view with gaps along every axis."""
    return random_image(tuple(2 * n for n in shape), dtype)[(slice(None, None, 2),) * len(shape)]


@pytest.mark.parametrize("dest", DESTINATIONS)
@pytest.mark.parametrize("dtype, table", [(np.uint8, TABLE8), (np.uint16, TABLE16)],
                         ids=["uint8", "uint16"])
@pytest.mark.parametrize("alpha", [False, True], ids=["colour", "alpha kept"])
def test_writes_only_the_destination_view(dest, dtype, table, alpha):
    holder = np.full((11, 6, 4), 7, dtype)
    out = DESTINATIONS[dest](holder)
    for image in (random_image(out.shape, dtype), every_other(out.shape, dtype)):
        holder[...] = 7
        looked_up = table.astype(dtype)[image]
        if alpha:
            looked_up[..., -1] = image[..., -1]
        expected = holder.copy()
        if alpha and out.ndim < 3:
            with pytest.raises(ValueError, match="alpha=True needs an image of shape"):
                corvel.apply_table(image, table, out=out, alpha=alpha)
        else:
            DESTINATIONS[dest](expected)[...] = looked_up
            assert corvel.apply_table(image, table, out=out, alpha=alpha) is out
        assert np.array_equal(holder, expected)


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

    # 16 to 8 bits: (a * 255 + 32767) // 65535, worked by hand at each side
    # of a step (128 | 129, 51528 | 51529, 65406 | 65407) and where taking
    # the high byte or truncating would differ (255, 32768, 51456).
    alphas = [0, 128, 129, 255, 257, 32767, 32768, 51456, 51528, 51529, 65406, 65407, 65535]
    rounded = [0, 0, 1, 1, 1, 127, 128, 200, 200, 201, 254, 255, 255]
    grey_alpha = np.array([[[n, a] for n, a in enumerate(alphas)]], np.uint16)
    narrow = corvel.mapping_table(ToneSettings(), 65536, 256)
    out8 = corvel.apply_table(grey_alpha, narrow, alpha=True, dtype=np.uint8)
    assert out8[0, :, 1].tolist() == rounded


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
])
def test_refuses_without_writing(call, error, message):
    with pytest.raises(error, match=message):
        call()


# Alpha needs an axis of channels: the last axis of a grey (2-D) image is a
# row, whose last sample is no alpha.
@pytest.mark.parametrize("shape", [(4, 5), (4, 2), (5,), (), (4, 5, 1), (0, 5)], ids=str)
@pytest.mark.parametrize("dtype", [np.uint8, np.uint16], ids=["uint8", "uint16"])
def test_alpha_needs_a_channel_axis(shape, dtype):
    image = np.full(shape, 3, dtype)
    out = np.full(shape, 9, dtype)
    expected = f"alpha=True needs an image of shape (height, width, channels) with the alpha " \
        f"last, at least 2 channels; the image has the shape {shape}"
    for call in (lambda: corvel.apply_table(image, TABLE16, alpha=True),
                 lambda: corvel.apply_table(image, TABLE16, out=out, alpha=True)):
        with pytest.raises(ValueError) as refused:
            call()
        assert str(refused.value) == expected
    assert (out == 9).all()


# The binding's own checks, reached without the package's: each sample type
# it cannot read is refused, uint16 in the other byte order among them
# (read as it stands, 1 and 2 would be 256 and 512).
OTHER_ORDER = np.dtype(np.uint16).newbyteorder()


@pytest.mark.parametrize("dtype", [OTHER_ORDER, np.int8, np.int16, np.uint32, np.uint64,
                                   np.float16, np.bool_], ids=str)
def test_the_binding_refuses_every_other_sample_type(dtype):
    good = np.array([[1, 2], [3, 4]], np.uint16)
    table = np.arange(65536, dtype=np.uint16)
    other = good.astype(dtype)
    out = np.full(good.shape, 9, np.uint16)
    with pytest.raises(TypeError, match=r"image must be uint8 or uint16 \(native byte order\)"):
        corvel._corvel.apply_table(other, table, out, False)
    assert (out == 9).all()
    out_other = np.full(good.shape, 9, dtype)
    with pytest.raises(TypeError, match=r"out must be uint8 or uint16 \(native byte order\)"):
        corvel._corvel.apply_table(good, table, out_other, False)
    assert (out_other == np.array(9, dtype)).all()
    # The package's own path reaches the same check for out.
    with pytest.raises(TypeError, match="native byte order"):
        corvel.apply_table(good, table, out=out_other)


# A table of n entries serves samples 0..n-1: the sample n is refused, with
# nothing written, for either depth; alpha kept is not looked up.
@pytest.mark.parametrize("dtype, size", [(np.uint8, 1), (np.uint8, 200), (np.uint16, 256),
                                         (np.uint16, 40000), (np.uint16, 65535)])
def test_a_sample_equal_to_the_table_size_is_refused(dtype, size):
    table = (np.arange(size, dtype=np.uint32) * 255 // max(size - 1, 1)).astype(np.uint16)
    image = np.array([[0, size - 1], [size // 2, 0]], dtype)
    assert corvel.apply_table(image, table).tolist() == table[image].tolist()
    image[1, 1] = size
    out = np.full(image.shape, 9, dtype)
    with pytest.raises(ValueError, match=f"the image holds the sample {size}, beyond the "
                                         f"table's {size} entries"):
        corvel.apply_table(image, table, out=out)
    assert (out == 9).all()
    with_alpha = np.array([[[size - 1, size]]], dtype)
    assert corvel.apply_table(with_alpha, table, alpha=True).tolist() == [[[table[-1], size]]]


def test_table_lengths_run_from_1_to_65536():
    image = np.array([0, 65535], np.uint16)
    full = np.arange(65536, dtype=np.uint16)[::-1].copy()
    assert corvel.apply_table(image, full).tolist() == [65535, 0]
    for table in (np.zeros(65537, np.uint16), np.zeros(0, np.uint16)):
        with pytest.raises(ValueError, match="1 to 65536 entries"):
            corvel._corvel.apply_table(image, table, np.empty_like(image), False)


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
