#!/usr/bin/python3
"""Sample photos for the tool's tests, made by Pillow and ImageMagick, and
what those programs read back from the tool's outputs.

  photo_samples.py make DIR         the samples of the format tests
  photo_samples.py batch DIR N      N small files in turn PNG, JPEG, TIFF, WebP
  photo_samples.py meta FILE        one line per piece of metadata Pillow finds
  photo_samples.py jpeg IN OUT Q    IN encoded as JPEG by Pillow at quality Q (4:2:0)
  photo_samples.py raw FILE...      FILE.rgb beside each: its pixels as Pillow decodes them, RGB
  photo_samples.py png FILE         one line per piece of metadata Pillow's PNG reader finds
"""
import hashlib
import io
import os
import subprocess
import sys

from PIL import Image, PngImagePlugin

PROFILE = "/usr/share/color/icc/sRGB.icc"  # Debian's icc-profiles-free
XMP = (b'<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf='
       b'"http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description '
       b'xmlns:dc="http://purl.org/dc/elements/1.1/" dc:format="corvel-test"/>'
       b'</rdf:RDF></x:xmpmeta><?xpacket end="w"?>')
XMP_SIGNATURE = b"http://ns.adobe.com/xap/1.0/\0"


def picture(width, height, mode, seed):
    """Smooth ramps with a little texture, as photos have."""
    image = Image.new(mode, (width, height))
    bands = len(mode)
    pixels = []
    for y in range(height):
        for x in range(width):
            values = []
            for c in range(bands):
                v = (x * (37 + 11 * c) + y * (23 + 5 * c) + seed * 29 + (x * y * (c + 3)) % 17) % 256
                values.append(v)
            pixels.append(tuple(values) if bands > 1 else values[0])
    image.putdata(pixels)
    return image


def with_xmp(jpeg):
    """The JPEG with an XMP segment after its first segment (APP0 or APP1)."""
    segment = XMP_SIGNATURE + XMP
    app1 = b"\xff\xe1" + (len(segment) + 2).to_bytes(2, "big") + segment
    return jpeg[:2] + app1 + jpeg[2:]


def exif_with_orientation(orientation):
    exif = Image.Exif()
    exif[0x0112] = orientation
    exif[0x010F] = "Corvel Test Camera"
    return exif.tobytes()


def make(directory):
    profile = open(PROFILE, "rb").read()
    rgb = picture(40, 30, "RGB", 1)

    info = PngImagePlugin.PngInfo()
    info.add_text("Title", "A test photo")
    info.add_itxt("Description", "Caf\u00e9 \u2013 d\u00e9j\u00e0 vu", zip=True)
    info.add_itxt("XML:com.adobe.xmp", XMP.decode())
    rgb.save(os.path.join(directory, "photo.png"), pnginfo=info, icc_profile=profile,
             exif=exif_with_orientation(8))

    out = io.BytesIO()
    rgb.save(out, "JPEG", quality=88, icc_profile=profile, exif=exif_with_orientation(6))
    with open(os.path.join(directory, "photo.jpg"), "wb") as f:
        f.write(with_xmp(out.getvalue()))
    picture(33, 21, "L", 2).save(os.path.join(directory, "grey-progressive.jpg"), quality=80,
                                 progressive=True)
    picture(40, 30, "RGBA", 3).save(os.path.join(directory, "rgba-lossless.webp"), lossless=True,
                                    exact=True)
    rgb.save(os.path.join(directory, "rgb-lossy.webp"), quality=80, icc_profile=profile,
             exif=exif_with_orientation(3))

    # TIFF through ImageMagick, from a 16-bit PNG that Pillow cannot write as TIFF.
    source = os.path.join(directory, "source.png")
    rgb.save(source)
    convert = ["convert", source]
    tiffs = {
        "rgb16-strips-lzw.tif": ["-depth", "16", "-compress", "LZW"],
        "rgba16-tiles-deflate.tif": ["-alpha", "set", "-channel", "A", "-fx", "(i+j)/70",
                                     "+channel", "-depth", "16", "-compress", "Zip",
                                     "-define", "tiff:tile-geometry=16x16"],
        "rgb8-planar-lzw.tif": ["-interlace", "plane", "-compress", "LZW"],
        "grey16-deflate.tif": ["-colorspace", "gray", "-depth", "16", "-compress", "Zip"],
        "grey8-tiles.tif": ["-colorspace", "gray", "-depth", "8", "-compress", "None",
                            "-define", "tiff:tile-geometry=16x16"],
    }
    for name, options in tiffs.items():
        subprocess.run(convert + options + [os.path.join(directory, name)], check=True)
    os.remove(source)


def batch(directory, count):
    for i in range(count):
        image = picture(16 + i % 7, 12 + i % 5, "RGB", i)
        kind = i % 4
        name = os.path.join(directory, "f%03d" % i)
        if kind == 0:
            image.save(name + ".png")
        elif kind == 1:
            image.save(name + ".jpg", quality=85)
        elif kind == 2:
            image.save(name + ".tif", compression="tiff_lzw")
        else:
            image.save(name + ".webp", lossless=True)


def png_meta(path):
    """Everything PngImagePlugin reads besides the pixels, text after the image data included."""
    image = Image.open(path)
    image.load()
    info = image.info
    lines = []
    profile = info.get("icc_profile")
    if profile:
        lines.append("icc %d %s" % (len(profile), hashlib.sha256(profile).hexdigest()[:16]))
    if "gamma" in info:
        lines.append("gamma %.5f" % info["gamma"])
    if "chromaticity" in info:
        lines.append("chromaticity " + " ".join("%.5f" % v for v in info["chromaticity"]))
    if "srgb" in info:
        lines.append("srgb %d" % info["srgb"])
    if "dpi" in info:
        lines.append("dpi %.3f %.3f" % info["dpi"])
    if "aspect" in info:
        lines.append("aspect %d %d" % info["aspect"])
    exif = image.getexif()
    if 0x0112 in exif:
        lines.append("orientation %d" % exif[0x0112])
    for key, value in image.text.items():
        extra = ""
        if getattr(value, "lang", None) or getattr(value, "tkey", None):
            extra = " [%s|%s]" % (value.lang, value.tkey)
        digest = hashlib.sha256(str(value).encode()).hexdigest()[:16]
        lines.append("text %s=%d %s%s" % (key, len(str(value)), digest, extra))
    print("\n".join(lines))


def meta(path):
    image = Image.open(path)
    lines = ["format " + image.format, "mode " + image.mode]
    profile = image.info.get("icc_profile")
    if profile:
        lines.append("icc %s" % ("sRGB" if profile == open(PROFILE, "rb").read() else "other"))
    exif = image.getexif()
    if 0x0112 in exif:
        lines.append("orientation %d" % exif[0x0112])
    if 0x010F in exif:
        lines.append("camera " + str(exif[0x010F]))
    raw = open(path, "rb").read()
    if b'dc:format="corvel-test"' in raw or "corvel-test" in str(image.info.get("XML:com.adobe.xmp", "")):
        lines.append("xmp")
    if image.format == "PNG":
        for key, value in sorted(image.text.items()):
            if key != "XML:com.adobe.xmp":
                lines.append("text %s=%s" % (key, value))
    if image.format == "JPEG" and image.applist:
        for marker, data in image.applist:
            if marker == "COM":
                lines.append("comment " + data.decode("utf-8", "replace"))
    if image.format == "TIFF":
        for tag, key in ((270, "Description"), (269, "Title"), (315, "Author")):
            if tag in image.tag_v2:
                value = str(image.tag_v2[tag])
                try:
                    value = value.encode("latin-1").decode("utf-8")
                except UnicodeError:
                    pass
                lines.append("text %s=%s" % (key, value))
    print("\n".join(lines))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    elif sys.argv[1] == "batch":
        batch(sys.argv[2], int(sys.argv[3]))
    elif sys.argv[1] == "jpeg":
        Image.open(sys.argv[2]).save(sys.argv[3], quality=int(sys.argv[4]), subsampling=2)
    elif sys.argv[1] == "png":
        png_meta(sys.argv[2])
    elif sys.argv[1] == "raw":
        for path in sys.argv[2:]:
            with open(path + ".rgb", "wb") as f:
                f.write(Image.open(path).convert("RGB").tobytes())
    else:
        meta(sys.argv[2])
