"""The job tests' input files, made afresh by each run: small images of every
colour type whose samples hold the ends of each depth, a palette with
transparency, a photo-like image large enough to cross the tool's bands and
the library's call limits, and a JPEG and TIFFs for the file jobs."""
import io
from dataclasses import dataclass
from pathlib import Path

import numpy as np
import tifffile
from PIL import Image

import job_png

ENDS_8 = [0, 1, 127, 128, 254, 255]
ENDS_16 = [0, 1, 128, 129, 32767, 32896, 65534, 65535]


@dataclass(frozen=True)
class Fixture:
    name: str
    path: Path
    pixels: np.ndarray  # (H, W, C) as an independent decoder reads it
    depth: int
    alpha: bool
    kind: str  # png, jpeg, tiff: the format of the file

    @property
    def channels(self):
        return self.pixels.shape[2]


def ends(depth, channels, width, height):
    """Samples that cycle through the depth's ends and a few values between,
    each channel shifted, so that every channel (alpha too) meets every end
    beside different neighbours."""
    ramp = ENDS_8 + [2, 64, 100, 200, 253] if depth == 8 else ENDS_16 + [
        2, 255, 256, 257, 4096, 30000, 40000, 65280]
    count = width * height
    columns = [np.roll(np.resize(ramp, count), 3 * c + c * c) for c in range(channels)]
    dtype = np.uint8 if depth == 8 else np.uint16
    return np.stack(columns, axis=1).astype(dtype).reshape(height, width, channels)


def photo(width, height):
    """Smooth gradients, a band of saturated hues, greys and noise, the way a
    photograph's samples spread over the whole range."""
    rng = np.random.default_rng(20240607)
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    red = 255 * x / (width - 1)
    green = 255 * (0.5 + 0.5 * np.sin(y / 37.0 + x / 91.0))
    blue = 255 * y / (height - 1)
    image = np.stack([red, green, blue], axis=2)
    band = (y > height * 0.4) & (y < height * 0.6)
    hue = (x / width * 6.0)[band]
    saturated = np.stack([np.clip(np.abs(hue - 3) - 1, 0, 1), np.clip(2 - np.abs(hue - 2), 0, 1),
                          np.clip(2 - np.abs(hue - 4), 0, 1)], axis=1) * 255
    image[band] = saturated
    image[: height // 8] = (255 * x / (width - 1))[: height // 8, :, None]  # grey ramp
    image += rng.normal(0, 6, image.shape)
    return np.clip(np.rint(image), 0, 255).astype(np.uint8)


def make(directory):
    """Writes the fixtures into directory; {name: Fixture}."""
    directory = Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    fixtures = {}

    def add(name, pixels, depth, alpha, kind, data):
        path = directory / f"{name}.{ {'png': 'png', 'jpeg': 'jpg', 'tiff': 'tif'}[kind] }"
        path.write_bytes(data)
        fixtures[name] = Fixture(name, path, pixels, depth, alpha, kind)

    for depth in (8, 16):
        for channels, colour in ((1, "grey"), (2, "grey-alpha"), (3, "rgb"), (4, "rgba")):
            pixels = ends(depth, channels, 8 if depth == 16 else 6, 6)
            add(f"{colour}{depth}", pixels, depth, channels in (2, 4), "png",
                job_png.encode(pixels))

    # The grey ones as RGB(A) with R = G = B, which the hue job must treat
    # as it treats grey.
    for grey, rgb in (("grey8", "grey-as-rgb8"), ("grey-alpha8", "grey-alpha-as-rgba8")):
        pixels = fixtures[grey].pixels
        pixels = np.concatenate([np.repeat(pixels[:, :, :1], 3, axis=2), pixels[:, :, 1:]], axis=2)
        add(rgb, pixels, 8, fixtures[grey].alpha, "png", job_png.encode(pixels))

    # 16 colours over the ends, the first ten with alpha, the rest opaque.
    palette = ends(8, 3, 16, 1)[0]
    transparency = np.array(ENDS_8 + [30, 90, 160, 220], np.uint8)
    indices = (np.arange(42, dtype=np.uint8) * 5 % 16).reshape(6, 7)
    expanded = np.concatenate(
        [palette, np.concatenate([transparency, np.full(6, 255, np.uint8)])[:, None]], axis=1)
    add("palette", expanded[indices], 8, True, "png",
        job_png.encode_palette(indices, palette, transparency))

    # 1600 x 1200 RGB: two bands of the tool's 4 MiB at 8 bits and three at
    # 16, more pixels than one thread's share (2^19) and than one library
    # call takes (65535 by 65535, cut at 65535 pixels a row).
    big = photo(1600, 1200)
    add("photo", big, 8, False, "png", job_png.encode(big))

    small = big[500:692, 300:556]
    buffer = io.BytesIO()
    Image.fromarray(small).save(buffer, "JPEG", quality=90)
    # What libjpeg decodes, as Pillow reads it.
    add("jpeg", np.asarray(Image.open(io.BytesIO(buffer.getvalue())).convert("RGB")), 8, False,
        "jpeg", buffer.getvalue())

    for name, pixels, extra in (
            ("tiff-rgba8", ends(8, 4, 9, 7), "unassalpha"),
            ("tiff-rgb16", ends(16, 3, 9, 7), None)):
        buffer = io.BytesIO()
        tifffile.imwrite(buffer, pixels, photometric="rgb", compression="zlib",
                         extrasamples=[extra] if extra else None)
        add(name, pixels, pixels.dtype.itemsize * 8, extra is not None, "tiff", buffer.getvalue())
    return fixtures
