"""A PNG reader and writer of their own for the job tests, so that the pixels
they compare are not read back by the code under test: 8 and 16 bits, grey,
grey and alpha, RGB, RGBA and 8-bit palettes (with tRNS), not interlaced.
Samples are numpy arrays of (H, W, C), uint16 in the machine's order."""
import struct
import zlib

import numpy as np

CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
COLOUR_TYPE = {1: 0, 2: 4, 3: 2, 4: 6}


def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def _encode(width, height, depth, colour_type, rows, extra=b""):
    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0)
    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header) + extra
            + _chunk(b"IDAT", zlib.compress(raw, 9)) + _chunk(b"IEND", b""))


def encode(samples):
    """PNG bytes of (H, W, C) uint8 or uint16 samples, C 1..4."""
    height, width, channels = samples.shape
    depth = 16 if samples.dtype == np.uint16 else 8
    data = samples.astype(">u2") if depth == 16 else samples
    return _encode(width, height, depth, COLOUR_TYPE[channels],
                   [data[y].tobytes() for y in range(height)])


def encode_palette(indices, palette, alpha=None):
    """An 8-bit palette PNG: (H, W) uint8 indices, (N, 3) uint8 colours and
    optionally N' <= N alpha values (tRNS; the others are opaque)."""
    height, width = indices.shape
    extra = _chunk(b"PLTE", np.asarray(palette, np.uint8).tobytes())
    if alpha is not None:
        extra += _chunk(b"tRNS", np.asarray(alpha, np.uint8).tobytes())
    return _encode(width, height, 8, 3, [indices[y].tobytes() for y in range(height)], extra)


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def _unfilter(data, height, stride, step):
    # None, Sub and Up in numpy (uint8 sums wrap as the filters do); Average
    # and Paeth, which depend on the byte just restored, byte by byte.
    rows, previous, at = [], np.zeros(stride, np.uint8), 0
    for _ in range(height):
        kind = data[at]
        row = np.frombuffer(data, np.uint8, stride, at + 1)
        at += 1 + stride
        if kind == 0:
            row = row.copy()
        elif kind == 1:
            row = np.cumsum(row.reshape(-1, step), axis=0, dtype=np.uint8).reshape(-1)
        elif kind == 2:
            row = row + previous
        elif kind in (3, 4):
            out, up = bytearray(row.tobytes()), previous.tobytes()
            for i in range(stride):
                left = out[i - step] if i >= step else 0
                corner = up[i - step] if i >= step else 0
                guess = (left + up[i]) // 2 if kind == 3 else _paeth(left, up[i], corner)
                out[i] = (out[i] + guess) & 255
            row = np.frombuffer(bytes(out), np.uint8)
        else:
            raise ValueError(f"PNG filter {kind}")
        rows.append(row)
        previous = row
    return b"".join(row.tobytes() for row in rows)


def decode(data):
    """(H, W, C) samples of a PNG; a palette is expanded to RGB, or to RGBA
    when it has tRNS. The colour type and depth come along: (samples, depth)."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat, palette, transparency = 8, b"", None, None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert interlace == 0 and depth in (8, 16), (depth, interlace)
        elif kind == b"PLTE":
            palette = np.frombuffer(body, np.uint8).reshape(-1, 3)
        elif kind == b"tRNS":
            transparency = np.frombuffer(body, np.uint8)
        elif kind == b"IDAT":
            idat += body
    channels = CHANNELS[colour_type]
    step = channels * depth // 8
    raw = _unfilter(zlib.decompress(idat), height, width * step, step)
    samples = np.frombuffer(raw, ">u2" if depth == 16 else np.uint8)
    samples = samples.reshape(height, width, channels)
    if depth == 16:
        samples = samples.astype(np.uint16)
    if colour_type == 3:
        indices = samples[:, :, 0]
        if transparency is not None:
            alpha = np.full(len(palette), 255, np.uint8)
            alpha[:len(transparency)] = transparency
            palette = np.concatenate([palette, alpha[:, None]], axis=1)
        samples = palette[indices]
    elif transparency is not None:
        raise ValueError("tRNS outside a palette is not read here")
    return samples, depth
