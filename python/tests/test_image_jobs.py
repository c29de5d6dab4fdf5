"""tone_image and hue_image: hand-computed depth changes, the tool's decoded
output for every layout, the alpha rule, and what they refuse."""
import warnings

import numpy as np
import pytest

import corvel
from corvel import ToneSettings
from png_codec import read_png, write_png

NEUTRAL = ToneSettings()
SETTINGS = ToneSettings(gamma=2.2, contrast=20, curve_points=[(64, 56), (192, 200)])
LAYOUTS = {"grey": 1, "grey+alpha": 2, "rgb": 3, "rgba": 4}


def sample_image(channels, depth, seed=0):
    """A small image of every layout with black and white in it."""
    top = (1 << depth) - 1
    image = np.random.default_rng(seed).integers(0, top + 1, (7, 23, channels),
                                                 dtype=np.uint8 if depth == 8 else np.uint16)
    image[0, 0] = 0
    image[0, 1] = top
    return image


def test_depth_change_by_hand():
    # Neutral settings: the depth change alone, colour and alpha alike.
    up = np.array([[[0, 0], [1, 1], [128, 128], [255, 255]]], np.uint8)
    assert corvel.tone_image(up, NEUTRAL, 16).tolist() == \
        [[[0, 0], [257, 257], [32896, 32896], [65535, 65535]]]
    down = np.array([[32767, 32896, 65535, 128, 129, 0]], np.uint16)
    expected = [127, 128, 255, 0, 1, 0]  # (v * 255 + 32767) // 65535
    assert corvel.tone_image(down, NEUTRAL, 8).tolist() == [expected]
    alpha = np.stack([down, down], axis=-1)
    assert corvel.tone_image(alpha, NEUTRAL, 8).tolist() == [[[e, e] for e in expected]]
    # At the same depth the neutral table changes nothing.
    for image in (up, down):
        assert np.array_equal(corvel.tone_image(image, NEUTRAL), image)


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("depth_in", [8, 16])
@pytest.mark.parametrize("depth", [None, 8, 16])
def test_tone_image_is_the_tool(tmp_path, tool, layout, depth_in, depth):
    channels = LAYOUTS[layout]
    image = sample_image(channels, depth_in)
    write_png(tmp_path / "in.png", image)
    args = ["tone", tmp_path / "in.png", tmp_path / "out.png", "--gamma", "2.2",
            "--contrast", "20", "--curve", "64:56,192:200"]
    tool.run(*args, *([] if depth is None else ["--depth", depth]))
    expected = read_png(tmp_path / "out.png")
    # Grey as a 2-D array, the other layouts with their channel axis.
    given = image[:, :, 0] if channels == 1 else image
    toned = corvel.tone_image(given, SETTINGS, depth)
    assert toned.shape == given.shape
    assert toned.dtype == (given.dtype if depth is None else f"uint{depth}")
    assert np.array_equal(toned.reshape(expected.shape), expected)


def test_alpha_rule():
    rgba = sample_image(4, 8)
    table = corvel.mapping_table(SETTINGS)
    # None: 4 channels have alpha last, kept.
    kept = corvel.tone_image(rgba, SETTINGS)
    assert np.array_equal(kept[..., 3], rgba[..., 3])
    assert np.array_equal(kept[..., :3], table[rgba[..., :3]])
    # False: every channel through the table.
    assert np.array_equal(corvel.tone_image(rgba, SETTINGS, alpha=False), table[rgba])
    # True: the last of 3 channels is alpha.
    rgb = rgba[..., :3]
    assert np.array_equal(corvel.tone_image(rgb, SETTINGS, alpha=True)[..., 2], rgb[..., 2])
    with pytest.raises(ValueError, match="alpha=True"):
        corvel.tone_image(rgba[..., :1], SETTINGS, alpha=True)


def test_strides_and_refusals():
    image = sample_image(3, 16)
    view = image[::-1, ::2]
    assert np.array_equal(corvel.tone_image(view, SETTINGS, 8),
                          corvel.tone_image(view.copy(), SETTINGS, 8))
    for bad, error in [(image.astype(">u2" if np.little_endian else "<u2"), TypeError),
                       (image.astype(np.int16), TypeError),
                       (image[..., :1].repeat(5, axis=2), ValueError),
                       (image[0, 0], ValueError)]:
        with pytest.raises(error):
            corvel.tone_image(bad, SETTINGS)
    with pytest.raises(ValueError, match="depth"):
        corvel.tone_image(image, SETTINGS, 12)
    with pytest.raises(TypeError, match="ToneSettings"):
        corvel.tone_image(image, {"gamma": 2.2})  # type: ignore[arg-type]


def test_a_wrecking_table_warns():
    with pytest.warns(corvel.ToneWarning, match="constant"):
        corvel.tone_image(sample_image(3, 8), ToneSettings(gain=0.0))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        corvel.tone_image(sample_image(3, 8), SETTINGS)
    assert issubclass(corvel.ToneWarning, corvel.JobWarning)
    assert issubclass(corvel.JobWarning, UserWarning)


def test_hue_image_by_hand():
    # Red turned by 120 degrees is green; grey has no hue to turn.
    assert corvel.hue_image(np.array([[[255, 0, 0, 77]]], np.uint8), 120).tolist() == \
        [[[0, 255, 0, 77]]]
    grey_alpha = np.array([[[100, 7], [0, 255]]], np.uint8)
    assert corvel.hue_image(grey_alpha, 120).tolist() == [[[100, 100, 100, 7], [0, 0, 0, 255]]]
    assert corvel.hue_image(np.array([[9, 200]], np.uint8), 40).tolist() == \
        [[[9, 9, 9], [200, 200, 200]]]


@pytest.mark.parametrize("layout", LAYOUTS)
def test_hue_image_is_the_tool(tmp_path, tool, layout):
    channels = LAYOUTS[layout]
    image = sample_image(channels, 8)
    write_png(tmp_path / "in.png", image)
    tool.run("hue", tmp_path / "in.png", tmp_path / "out.png", "--hue", 40, "--saturation", -30)
    expected = read_png(tmp_path / "out.png")
    assert expected.shape[2] == (4 if channels in (2, 4) else 3)
    given = image[:, :, 0] if channels == 1 else image
    for threads in (None, 1, 3):
        assert np.array_equal(corvel.hue_image(given, 40, -30, threads=threads), expected)
    # Any strides: a flipped view gives the flipped result.
    assert np.array_equal(corvel.hue_image(given[::-1], 40, -30), expected[::-1])


def test_hue_image_refusals():
    with pytest.raises(TypeError, match="uint8"):
        corvel.hue_image(np.zeros((2, 2, 3), np.uint16), 10)
    with pytest.raises(ValueError):
        corvel.hue_image(np.zeros((2, 2, 5), np.uint8), 10)
    with pytest.raises(ValueError, match="threads"):
        corvel.hue_image(np.zeros((2, 2, 3), np.uint8), 10, threads=0)
    with pytest.raises(TypeError, match="hue"):
        corvel.hue_image(np.zeros((2, 2, 3), np.uint8), 1.5)  # type: ignore[arg-type]
