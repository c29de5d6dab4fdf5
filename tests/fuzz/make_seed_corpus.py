#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets (corpus/<target>/<name>).

Each seed is one ordinary or borderline call, encoded as the targets decode
their input (see the comment at the top of each target). Run once; the
corpus is kept in the repository.
"""
import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def u8(v):
    return struct.pack("<B", v & 0xFF)


def u16(v):
    return struct.pack("<H", v & 0xFFFF)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


# --- create_mapping_table_fuzzer -------------------------------------------

def count(n):
    if n == 0:
        return u8(7) + u8(0)
    if n == 65537:
        return u8(7) + u8(2)
    if n & (n - 1) == 0 and n <= 1024:
        return u8(0) + u8(n.bit_length() - 1)
    if n & (n - 1) == 0:
        return u8(4) + u8(n.bit_length() - 1)
    return u8(6) + u16(n - 1)


def signed(v):
    if -255 <= v <= 255:
        return u8(0x40 | (1 if v < 0 else 0)) + u8(abs(v))
    return u8(0x00) + u32(v)


def unsigned(v):
    if v <= 255:
        return u8(0x40) + u8(v)
    return u8(0x00) + u32(v)


def gain(g):
    if g != g:  # NaN
        return u8(0x20) + u8(0)
    return u8(0x30) + u8(int(g * 64))


def mapping_seed(in_count=256, out_count=256, brightness=0, contrast=0, gain_value=1.0,
                 gamma=10, points=(), point_count=None, records=None, struct_size=None,
                 use_dark=False, null_dark=False, null_points=False, null_setting=False,
                 offset=0):
    flags = offset
    flags |= 0x08 if use_dark else 0
    flags |= 0x10 if null_dark else 0
    flags |= 0x20 if null_points else 0
    flags |= 0x40 if struct_size is not None else 0
    flags |= 0x80 if null_setting else 0
    out = u8(flags)
    if struct_size is not None:
        out += u32(struct_size)
    if null_setting:
        out += u8(1)
    out += count(in_count) + count(out_count)
    out += signed(brightness) + signed(contrast) + gain(gain_value)
    out += struct.pack("<b", gamma)
    out += unsigned(0) + unsigned(255) + unsigned(0) + unsigned(255)
    n = len(points) if point_count is None else point_count
    if 0 <= n <= 10:
        out += u8(0x20) + u8(n)
    else:
        out += u8(0x00) + struct.pack("<b", n)
        out += u8(len(points) if records is None else records)
    for x, y in points:
        out += signed(x) + signed(y)
    out += b"".join(u16(3 * k) for k in range(32))
    return out


TEN_POINTS = [(20, 10), (40, 30), (60, 70), (80, 90), (100, 110), (120, 140), (150, 160),
              (180, 170), (200, 210), (230, 240)]

MAPPING = {
    "neutral-256": mapping_seed(),
    "neutral-256-to-1024-dark-table": mapping_seed(out_count=1024, use_dark=True, offset=3),
    "curve-one-point": mapping_seed(points=[(128, 64)]),
    "curve-300-to-1024": mapping_seed(in_count=300, out_count=1024,
                                      points=[(32, 128), (200, 240)]),
    "curve-ten-points-65536": mapping_seed(in_count=65536, out_count=256, brightness=-20,
                                           contrast=40, gamma=22, points=TEN_POINTS),
    "one-level-to-65536": mapping_seed(in_count=1, out_count=65536, gain_value=1.5),
    "struct-size-37": mapping_seed(struct_size=37),
    "in-count-0": mapping_seed(in_count=0),
    "out-count-65537": mapping_seed(out_count=65537),
    "gain-nan": mapping_seed(in_count=1024, out_count=1024, contrast=-127, gain_value=float("nan")),
    "point-count-11": mapping_seed(points=TEN_POINTS + [(250, 250), (252, 252)], point_count=11),
    "singular-points-16": mapping_seed(in_count=16, out_count=16, points=[(128, 64), (128, 64)]),
    "extreme-settings": mapping_seed(brightness=-2**31, contrast=2**31 - 1, gamma=-128),
    "null-setting": mapping_seed(null_setting=True),
}

# --- hue_saturation_fuzzer --------------------------------------------------

def order(v):
    return u8(v) if v in (0, 1) else u8(2) + u32(v)


def shift(v):
    if v == 0:
        return u8(0)
    if -32768 <= v <= 32767:
        return u8(1) + u16(v)
    return u8(5) + u32(v)


def colour_seed(width, height, pixels, bgr=0, hue=0, saturation=0, null_pixels=False, offset=0):
    assert len(pixels) == 3 * width * height
    flags = (1 if null_pixels else 0) | (offset << 1)
    return (u8(flags) + u8(width) + u8(height) + order(bgr) + shift(hue) + shift(saturation) +
            bytes(pixels))


rng = random.Random(1)


def noise(width, height):
    return [rng.randrange(256) for _ in range(3 * width * height)]


COLOUR = {
    "two-by-two-hue-120": colour_seed(2, 2, [255, 0, 0, 128, 128, 128, 200, 100, 50, 0, 0, 255],
                                      hue=120),
    "greys-desaturated": colour_seed(4, 1, [0, 0, 0, 64, 64, 64, 128, 128, 128, 255, 255, 255],
                                     hue=90, saturation=-50),
    "greys-saturated": colour_seed(2, 1, [128, 128, 128, 10, 10, 10], saturation=100),
    "blue-first-noise": colour_seed(3, 3, noise(3, 3), bgr=1, hue=-1000, saturation=100),
    "whole-turn-16x16": colour_seed(16, 16, noise(16, 16), bgr=5, hue=360),
    "extreme-shifts": colour_seed(5, 2, noise(5, 2), hue=-2**31, saturation=2**31 - 1),
    "null-pixels": colour_seed(2, 2, [0] * 12, hue=30, null_pixels=True),
    "empty-image": colour_seed(0, 4, [], hue=30, saturation=20),
    "zero-shifts": colour_seed(3, 1, [1, 2, 3, 4, 5, 6, 7, 8, 9]),
    "unaligned-13x3": colour_seed(13, 3, noise(13, 3), bgr=1, hue=77, saturation=-30, offset=7),
}


def write(target, seeds):
    directory = os.path.join(HERE, "corpus", target)
    os.makedirs(directory, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)


write("create_mapping_table_fuzzer", MAPPING)
write("hue_saturation_fuzzer", COLOUR)
