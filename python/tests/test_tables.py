"""ToneSettings and mapping_table: validation, known tables, and the digest
sweep of the C suite."""
import math
import re
import subprocess
from decimal import Decimal
from fractions import Fraction

import numpy as np
import pytest

import corvel
from corvel import ToneSettings


@pytest.mark.parametrize("fields, name", [
    ({"brightness": 2**31}, "brightness"),
    ({"brightness": 1.5}, "brightness"),
    ({"contrast": -(2**31) - 1}, "contrast"),
    ({"contrast": "3"}, "contrast"),
    ({"gain": "1"}, "gain"),
    ({"gain": 1e39}, "gain"),
    ({"gamma": 2.25}, "gamma"),
    ({"gamma": 12.8}, "gamma"),
    ({"gamma": -12.9}, "gamma"),
    ({"gamma": float("nan")}, "gamma"),
    ({"gamma": None}, "gamma"),
    ({"input_levels": (0,)}, "input_levels"),
    ({"input_levels": (-1, 255)}, "input_levels[0]"),
    ({"output_levels": (0, 2**32)}, "output_levels[1]"),
    ({"output_levels": 255}, "output_levels"),
    ({"curve_points": [(1, 2)] * 11}, "curve_points"),
    ({"curve_points": [(1, 2), (3,)]}, "curve_points[1]"),
    ({"curve_points": [(2**31, 0)]}, "curve_points[0][0]"),
    ({"curve_points": "ab"}, "curve_points"),
])
def test_settings_name_the_field_they_refuse(fields, name):
    with pytest.raises(ValueError, match=r"^" + name.replace("[", r"\[").replace("]", r"\]")
                       + " "):
        ToneSettings(**fields)


def test_settings_accept_every_value_the_record_holds():
    settings = ToneSettings(brightness=np.int32(-(2**31)), contrast=2**31 - 1, gain=float("nan"),
                            gamma=-12.8, input_levels=[0, 2**32 - 1], output_levels=(7, 3),
                            curve_points=np.array([[-5, 300], [2**31 - 1, -(2**31)]]))
    assert settings.gamma_tenths == -128
    assert settings.input_levels == (0, 2**32 - 1)
    assert settings.curve_points == ((-5, 300), (2**31 - 1, -(2**31)))
    assert math.isnan(settings.gain)
    assert [ToneSettings(gamma=g).gamma_tenths for g in (2.2, 0.1, 12.7, 0, 3, -0.3)] == \
        [22, 1, 127, 0, 30, -3]


# A gamma is a number of tenths, whatever type holds it: a float within 1e-6
# of a tenth names that tenth (binary floats seldom hold one exactly).
@pytest.mark.parametrize("gamma, tenths", [
    (2.2, 22), (22 / 10, 22), (0.1 + 0.2, 3), (np.float32(2.2), 22), (np.float64(2.2), 22),
    (np.float32(0.3), 3), (np.float32(12.7), 127), (np.float32(-12.8), -128),
    (2.2 + 9e-7, 22), (2.2 - 9e-7, 22), (12.7 + 9e-7, 127), (-12.8 - 9e-7, -128),
    (3, 30), (np.int8(-1), -10), (0, 0), (-0.0, 0), (-12.8, -128), (12.7, 127),
    (Fraction(11, 5), 22), (Decimal("2.2"), 22), (Decimal("-12.8"), -128),
])
def test_gamma_names_the_tenth_it_lies_within_1e_6_of(gamma, tenths):
    settings = ToneSettings(gamma=gamma)
    assert settings.gamma_tenths == tenths
    assert settings.gamma == tenths / 10 and type(settings.gamma) is float
    assert settings == ToneSettings(gamma=tenths / 10)


@pytest.mark.parametrize("gamma, message", [
    (1 / 2.2, r"0\.45454545454545453 is not within 1e-06 of one: the nearest are 0\.4 and 0\.5"),
    (2.2 + 2e-6, r"not within 1e-06 of one: the nearest are 2\.2 and 2\.3"),
    (2.2 - 2e-6, r"not within 1e-06 of one: the nearest are 2\.1 and 2\.2"),
    (np.float16(2.2), r"2\.2 is not within .* the nearest are 2\.1 and 2\.2"),
    (Fraction(1, 3), r"the nearest are 0\.3 and 0\.4"),
    (Decimal("2.25"), r"the nearest are 2\.2 and 2\.3"),
    (-0.45, r"the nearest are -0\.5 and -0\.4"),
    (float("nan"), "finite"), (np.float32("nan"), "finite"), (float("-inf"), "finite"),
    (Decimal("NaN"), "finite"), (Decimal("sNaN"), "finite"), (Decimal("Infinity"), "finite"),
    (12.8, "within -12.8..12.7"), (12.7 + 2e-6, "within -12.8..12.7"),
    (-12.8 - 2e-6, "within -12.8..12.7"), (13, "within -12.8..12.7"),
    (10**400, "within -12.8..12.7"), (Fraction(10**400, 3), "within -12.8..12.7"),
    (np.float32(1e30), "within -12.8..12.7"), (1e308, "within -12.8..12.7"),
    ("2.2", "a number"), (None, "a number"), (True, "a number"), (2.2 + 0j, "a number"),
])
def test_gamma_refusals_say_why(gamma, message):
    with pytest.raises(ValueError, match="^gamma ") as refused:
        ToneSettings(gamma=gamma)
    assert re.search(message, str(refused.value)), str(refused.value)
    if "nearest" in message:
        assert "gamma is taken in tenths" in str(refused.value)


def test_gamma_brightens_as_the_inverse_of_scikit_images():
    exposure = pytest.importorskip("skimage.exposure")
    # By hand: 255 * (128 / 255) ** (1 / 2.2) = 186.4, 255 * (128 / 255) ** 2 = 64.3.
    assert corvel.mapping_table(ToneSettings(gamma=2.2))[128] == 186
    assert corvel.mapping_table(ToneSettings(gamma=0.5))[128] == 64
    # Gamma g here is adjust_gamma(image, 1 / g), to within the one level by
    # which the two libraries' roundings differ, for every positive gamma.
    for levels, tenths_range in ((256, range(1, 128)), (65536, (5, 14, 22, 127))):
        samples = np.arange(levels, dtype=np.uint8 if levels == 256 else np.uint16)
        for tenths in tenths_range:
            ours = corvel.mapping_table(ToneSettings(gamma=tenths / 10), levels, levels)
            theirs = exposure.adjust_gamma(samples, 10 / tenths)
            assert np.abs(ours.astype(np.int64) - theirs).max() <= 1, (levels, tenths)


def identity(n):
    return np.arange(n, dtype=np.uint16)


# Tables whose entries are known from the library's definition, not from a run.
@pytest.mark.parametrize("settings, in_levels, out_levels, expected", [
    (ToneSettings(), 256, 256, identity(256)),
    (ToneSettings(), 256, 1024, 4 * identity(256) + 2),
    (ToneSettings(), 1024, 256, identity(1024) // 4),
    (ToneSettings(), 65536, 65536, identity(65536)),
    (ToneSettings(), 1, 65536, np.array([32768], np.uint16)),
    (ToneSettings(contrast=127), 256, 256, np.repeat(np.array([0, 255], np.uint16), 128)),
    (ToneSettings(contrast=-127), 256, 256, np.full(256, 127, np.uint16)),
    (ToneSettings(brightness=255), 256, 256, np.full(256, 255, np.uint16)),
])
def test_known_tables(settings, in_levels, out_levels, expected):
    table = corvel.mapping_table(settings, in_levels, out_levels)
    assert table.dtype == np.uint16 and table.shape == (in_levels,)
    assert np.array_equal(table, expected)


@pytest.mark.parametrize("settings, in_levels, out_levels, entries", [
    # The C README's example: a gamma of 2.2 on 8-bit samples.
    (ToneSettings(gamma=2.2), 256, 256,
     {0: 0, 1: 20, 2: 28, 8: 52, 16: 72, 32: 99, 64: 136, 128: 186, 192: 224, 254: 254, 255: 255}),
    (ToneSettings(contrast=126), 256, 256, {0: 0, 126: 0, 127: 85, 128: 170, 129: 255, 255: 255}),
    (ToneSettings(contrast=-63), 256, 256, {0: 63, 85: 106, 255: 192}),
    (ToneSettings(curve_points=[(128, 64)]), 256, 256,
     {0: 0, 1: 0, 50: 9, 100: 38, 160: 100, 200: 156}),
    (ToneSettings(curve_points=[(128, 64)]), 16, 16, {3: 0, 10: 6, 15: 14}),
    (ToneSettings(curve_points=[(128, 64)]), 1024, 1024,
     {400: 152, 403: 152, 404: 156, 801: 624}),
    (ToneSettings(curve_points=[(32, 128)]), 256, 256, {10: 42, 74: 254, 75: 255, 254: 255}),
    (ToneSettings(curve_points=[(200, 10)]), 256, 256, {1: 0, 197: 0, 198: 3, 250: 228}),
    # Widened entries beyond the output range are clamped to its top.
    (ToneSettings(), 300, 1024, {298: 1023, 299: 1023}),
])
def test_known_entries(settings, in_levels, out_levels, entries):
    table = corvel.mapping_table(settings, in_levels, out_levels)
    assert {i: int(table[i]) for i in entries} == entries


def test_dark_table_equals_the_c_library(clib):
    dark = 3 * np.arange(32)
    for gamma in (2.2, 0.5, 0, -1.0):
        settings = ToneSettings(gamma=gamma, input_levels=(4, 250))
        table = corvel.mapping_table(settings, dark_table=dark)
        assert np.array_equal(table, clib.mapping_table(settings, dark_table=dark))
        assert not np.array_equal(table, corvel.mapping_table(settings)) or gamma == -1.0


@pytest.mark.parametrize("call, error, message", [
    (lambda: corvel.mapping_table({"gamma": 2.2}), TypeError, "settings"),
    (lambda: corvel.mapping_table(ToneSettings(), 0), ValueError, "in_levels"),
    (lambda: corvel.mapping_table(ToneSettings(), 256, 65537), ValueError, "out_levels"),
    (lambda: corvel.mapping_table(ToneSettings(), 1024, dark_table=[0] * 32), ValueError,
     "dark_table"),
    (lambda: corvel.mapping_table(ToneSettings(), dark_table=[0] * 31), ValueError, "dark_table"),
    (lambda: corvel.mapping_table(ToneSettings(), dark_table=[70000] * 32), ValueError,
     "dark_table"),
])
def test_mapping_table_refuses(call, error, message):
    with pytest.raises(error, match=message):
        call()


# The sweep of tests/platform/table_digests.cpp, call for call, through the
# binding; its printed lines must equal those of the C program.
def digest_sweep():
    calls = []  # (name, gamma tenths, in, out, settings, dark table)
    dark = 3 * np.arange(32)
    equal = [(256, 256), (1000, 1000), (1024, 1024), (4096, 4096), (65536, 65536)]
    mixed = [(256, 256), (1000, 1000), (4096, 1024), (1024, 4096)]
    for tenths in range(-128, 128):
        gamma = tenths / 10
        neutral = ToneSettings(gamma=gamma)
        calls += [("neutral", tenths, i, o, neutral, None) for i, o in equal]
        calls.append(("dark", tenths, 256, 256, neutral, dark))
        points = ToneSettings(gamma=gamma, input_levels=(12, 240), output_levels=(8, 250))
        calls += [("points", tenths, i, o, points, None) for i, o in mixed]
        tone = ToneSettings(gamma=gamma, brightness=20, contrast=30, gain=1.1)
        calls += [("tone", tenths, n, n, tone, None) for n in (256, 1024)]
    curves = [
        [(128, 150)],
        [(64, 40), (192, 220)],
        [(32, 20), (96, 110), (160, 150), (224, 240)],
        [(25, 40), (50, 60), (75, 70), (100, 95), (125, 130)],
        [(20, 10), (45, 50), (70, 60), (95, 120), (120, 110),
         (145, 170), (170, 160), (195, 230), (220, 210), (245, 250)],
        [(1, 0), (2, 255), (253, 0), (254, 255)],
        [(-20, 30), (300, 200)],
        [(100, 50), (100, 200)],
        [(0, 128), (255, 128)],
        [(1000000, 5), (-1000000, 250), (77, 77)],
        [(128, -100), (129, 400)],
        [(10, 250), (11, 5), (12, 250), (13, 5), (14, 250), (15, 5)],
    ]
    for tenths in (10, 22, 3, -5):
        for number, curve in enumerate(curves):
            settings = ToneSettings(gamma=tenths / 10, curve_points=curve)
            calls += [(f"curve{number}", tenths, i, o, settings, None)
                      for i, o in ((256, 256), (1024, 1024), (65536, 65536), (256, 1024))]
    return calls


FNV_OFFSET = np.uint64(0xCBF29CE484222325)
FNV_PRIME = np.uint64(0x100000001B3)


def fnv1a(tables):
    """FNV-1a over the little-endian bytes of each table (all of one length),
    the tables side by side so that numpy steps through them together."""
    data = np.stack(tables).astype("<u2").view(np.uint8).astype(np.uint64)
    digest = np.full(len(tables), FNV_OFFSET)
    with np.errstate(over="ignore"):
        for column in data.T:
            digest = (digest ^ column) * FNV_PRIME
    return [int(d) for d in digest]


def test_digest_sweep_equals_the_c_suite(reference_paths):
    calls = digest_sweep()
    tables = [corvel.mapping_table(s, i, o, dark) for _, _, i, o, s, dark in calls]
    digests = [0] * len(tables)
    for length in {t.shape[0] for t in tables}:
        picked = [k for k, t in enumerate(tables) if t.shape[0] == length]
        for k, d in zip(picked, fnv1a([tables[k] for k in picked])):
            digests[k] = d
    lines = [f"{name} gamma {tenths} {i}->{o} 1 {d:016x}"
             for (name, tenths, i, o, _, _), d in zip(calls, digests)]
    everything = int(FNV_OFFSET)
    for d in digests:
        everything = ((everything ^ d) * int(FNV_PRIME)) % 2**64
    lines.append(f"all {everything:016x}")

    printed = subprocess.run([str(reference_paths[1])], check=True, capture_output=True,
                             text=True).stdout.splitlines()
    assert len(printed) == len(lines)
    assert printed == lines
