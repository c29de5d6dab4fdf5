"""adjust_hue_saturation: known pixels, every colour against the C library,
strides and views, and what it refuses."""
import numpy as np
import pytest
from PIL import Image

import corvel

# (bytes in, bgr, hue, saturation, bytes out), known from the definition.
PIXELS = [
    ((255, 0, 0), False, 120, 0, (0, 255, 0)),
    ((255, 0, 0), False, -120, 0, (0, 0, 255)),
    ((0, 0, 255), True, 120, 0, (0, 255, 0)),
    ((0, 0, 255), False, 120, 0, (255, 0, 0)),
    ((255, 0, 0), False, -1000, 0, (170, 255, 0)),
    ((0, 255, 0), False, -700, 0, (0, 255, 85)),
    ((128, 128, 128), False, 90, -50, (128, 128, 128)),
    ((128, 128, 128), False, 90, 100, (128, 191, 64)),
    ((200, 100, 50), False, 0, -200, (125, 125, 125)),
    ((200, 100, 50), False, 0, -100, (137, 120, 112)),
    ((200, 100, 50), False, 0, 200, (250, 83, 0)),
    ((200, 100, 50), False, -30, 0, (200, 49, 75)),
    ((255, 128, 0), False, 360, 0, (255, 127, 0)),
    ((10, 20, 30), False, 360, 0, (9, 20, 30)),
    ((120, 200, 40), True, 60, 20, (212, 120, 27)),
    ((50, 100, 200), False, -30, -50, (81, 154, 168)),
    ((92, 15, 240), False, -116, 0, (14, 240, 105)),
    ((68, 236, 235), False, 29, 0, (67, 157, 236)),
]


def test_known_pixels():
    # All of them in one image, one pixel each.
    image = np.array([[p[0]] for p in PIXELS], np.uint8)
    for row, (_, bgr, hue, saturation, expected) in zip(image, PIXELS):
        order = "bgr" if bgr else "rgb"
        assert corvel.adjust_hue_saturation(row[None], hue, saturation, order)[0, 0].tolist() \
            == list(expected)


def test_a_whole_turn_moves_colours_by_known_amounts(all_colours):
    turned = corvel.adjust_hue_saturation(all_colours, 360, out=np.empty_like(all_colours))
    moved = np.abs(turned.astype(np.int16) - all_colours).max(axis=2)
    assert np.bincount(moved.ravel()).tolist() == \
        [3120277, 8931252, 3386991, 1157055, 180687, 954]


@pytest.mark.parametrize("hue, saturation, order", [
    (120, 0, "rgb"), (-30, -50, "rgb"), (29, 37, "bgr"), (0, 100, "rgb"), (-116, -200, "bgr"),
    (2**31 - 1, -(2**31), "rgb"),
])
def test_every_colour_equals_the_c_library(clib, all_colours, hue, saturation, order):
    ours = corvel.adjust_hue_saturation(all_colours, hue, saturation, order,
                                        out=np.empty_like(all_colours))
    theirs = clib.adjust(all_colours.copy(), hue, saturation, bgr=order == "bgr")
    assert np.array_equal(ours, theirs)


RGBA = np.random.default_rng(3).integers(0, 256, (41, 67, 4), dtype=np.uint8)
HUE, SATURATION = 75, -20


def reference(rgb):
    """The C library's answer for any (H, W, 3) view, one packed call."""
    packed = np.array(rgb, order="C")  # always a copy
    return corvel.adjust_hue_saturation(packed, HUE, SATURATION)


VIEWS = {
    "packed": lambda a: np.ascontiguousarray(a[..., :3]),
    "padded rows": lambda a: np.ascontiguousarray(a[..., :3]).reshape(41, -1)[:, :150]
    .reshape(41, 50, 3),
    "crop": lambda a: np.ascontiguousarray(a[..., :3])[4:30, 7:60],
    "flipped": lambda a: np.ascontiguousarray(a[..., :3])[::-1, ::-1],
    "rgb of rgba": lambda a: a[..., :3],
    "every other column": lambda a: a[:, ::2, :3],
    "channels reversed": lambda a: a[..., 2::-1],
    "transposed": lambda a: a[..., :3].transpose(1, 0, 2),
    "fortran order": lambda a: np.asfortranarray(a[..., :3]),
    "one row": lambda a: np.ascontiguousarray(a[:1, :, :3]),
    "empty": lambda a: a[:0, :, :3],
}


@pytest.mark.parametrize("view", VIEWS)
def test_views_in_place_and_into_out(view):
    base = RGBA.copy()
    image = VIEWS[view](base)
    expected = reference(image)
    untouched = base[..., 3].copy()

    out = np.zeros((*image.shape[:2], 4), np.uint8)[..., 1:]
    assert corvel.adjust_hue_saturation(image, HUE, SATURATION, out=out) is out
    assert np.array_equal(out, expected)

    assert corvel.adjust_hue_saturation(image, HUE, SATURATION) is image
    assert np.array_equal(image, expected)
    assert np.array_equal(base[..., 3], untouched)


def test_rgba_keeps_its_alpha():
    image = RGBA.copy()
    expected = reference(RGBA[..., :3])
    corvel.adjust_hue_saturation(image, HUE, SATURATION)
    assert np.array_equal(image[..., :3], expected)
    assert np.array_equal(image[..., 3], RGBA[..., 3])

    bgra = RGBA[..., [2, 1, 0, 3]]
    out = np.zeros_like(bgra)
    corvel.adjust_hue_saturation(bgra, HUE, SATURATION, "bgr", out=out)
    assert np.array_equal(out[..., 2::-1], expected)
    assert np.array_equal(out[..., 3], RGBA[..., 3])


def test_packed_images_are_adjusted_where_they_lie():
    image = np.ascontiguousarray(RGBA[..., :3])
    expected = reference(image)
    address = image.ctypes.data
    result = corvel.adjust_hue_saturation(image, HUE, SATURATION)
    assert result is image and result.ctypes.data == address
    assert np.array_equal(image, expected)


def test_overlapping_out_reads_the_image_first():
    data = np.ascontiguousarray(RGBA[..., :3]).reshape(-1, 3)
    expected = reference(data[:-5][None])[0]
    corvel.adjust_hue_saturation(data[None, :-5], HUE, SATURATION, out=data[None, 5:])
    assert np.array_equal(data[5:], expected)


def test_shifts_beyond_32_bits_act_as_reduced_or_clipped():
    image = np.ascontiguousarray(RGBA[..., :3])
    big = corvel.adjust_hue_saturation(image, 360 * 10**12 + 75, 10**20, out=np.empty_like(image))
    assert np.array_equal(big, corvel.adjust_hue_saturation(image, 75, 200,
                                                            out=np.empty_like(image)))


def test_zero_shifts_copy_into_out():
    image = RGBA.copy()
    out = np.zeros_like(image)
    corvel.adjust_hue_saturation(image, 0, 0, out=out)
    assert np.array_equal(out, RGBA)


def test_read_only_images_go_into_out():
    image = RGBA[..., :3].copy()
    image.flags.writeable = False
    out = corvel.adjust_hue_saturation(image, HUE, SATURATION, out=np.empty_like(image))
    assert np.array_equal(out, reference(image))


def test_pillow_images_round_trip():
    picture = Image.fromarray(np.ascontiguousarray(RGBA), "RGBA")
    pixels = np.array(picture)  # a writable copy; np.asarray gives a read-only view
    corvel.adjust_hue_saturation(pixels, HUE, SATURATION)
    back = np.asarray(Image.fromarray(pixels))
    assert np.array_equal(back[..., :3], reference(RGBA[..., :3]))
    assert np.array_equal(back[..., 3], RGBA[..., 3])


READ_ONLY = np.zeros((4, 4, 3), np.uint8)
READ_ONLY.flags.writeable = False


@pytest.mark.parametrize("call, error, message", [
    (lambda: corvel.adjust_hue_saturation(np.zeros((4, 4, 3), np.uint16), 1), TypeError, "uint8"),
    (lambda: corvel.adjust_hue_saturation(np.zeros((4, 4, 3), np.int8), 1), TypeError, "uint8"),
    (lambda: corvel.adjust_hue_saturation(np.zeros((4, 4), np.uint8), 1), ValueError, "shape"),
    (lambda: corvel.adjust_hue_saturation(np.zeros((4, 4, 2), np.uint8), 1), ValueError, "shape"),
    (lambda: corvel.adjust_hue_saturation(np.zeros((1, 4, 4, 3), np.uint8), 1), ValueError,
     "shape"),
    (lambda: corvel.adjust_hue_saturation(READ_ONLY, 1), ValueError, "image is read-only"),
    (lambda: corvel.adjust_hue_saturation(np.zeros((4, 4, 3), np.uint8), 1, out=READ_ONLY),
     ValueError, "out is read-only"),
    (lambda: corvel.adjust_hue_saturation(np.zeros((4, 4, 3), np.uint8), 1,
                                          out=np.zeros((4, 5, 3), np.uint8)), ValueError, "shape"),
    (lambda: corvel.adjust_hue_saturation(np.zeros((4, 4, 3), np.uint8), 1,
                                          out=np.zeros((4, 4, 4), np.uint8)), ValueError, "shape"),
    (lambda: corvel.adjust_hue_saturation([[[1, 2, 3]]], 1), TypeError, "numpy array"),
    (lambda: corvel.adjust_hue_saturation(np.zeros((4, 4, 3), np.uint8), 1.5), TypeError, "hue"),
    (lambda: corvel.adjust_hue_saturation(np.zeros((4, 4, 3), np.uint8), 1, "2"), TypeError,
     "saturation"),
    (lambda: corvel.adjust_hue_saturation(np.zeros((4, 4, 3), np.uint8), 1, order="rgba"),
     ValueError, "order"),
])
def test_refuses(call, error, message):
    with pytest.raises(error, match=message):
        call()
