"""tone_file and hue_file: the tool's bytes for each format and option, its
metadata read back by Pillow and exiftool, its errors with nothing written,
its warnings as Python warnings, and the options' ranges."""
import io
import json
import os
import subprocess
import warnings
from pathlib import Path

import numpy as np
import pytest
from PIL import Image, ImageCms, PngImagePlugin

import corvel
from corvel import ToneSettings
from png_codec import write_png

SETTINGS = ToneSettings(gamma=1.8, contrast=15)
TONE_ARGS = ["--gamma", "1.8", "--contrast", "15"]
HUE_ARGS = ["--hue", "-70", "--saturation", "25"]
SRGB = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
LAB = ImageCms.ImageCmsProfile(ImageCms.createProfile("LAB")).tobytes()
XMP = (b'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF '
       b'xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description '
       b'xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title><rdf:Alt><rdf:li '
       b'xml:lang="x-default">corvel xmp</rdf:li></rdf:Alt></dc:title></rdf:Description>'
       b'</rdf:RDF></x:xmpmeta>')


def photo():
    rng = np.random.default_rng(7)
    y, x = np.mgrid[0:48, 0:64]
    base = np.stack([x * 4, y * 5, (x + y) * 2], axis=-1) + rng.integers(0, 8, (48, 64, 3))
    return Image.fromarray(np.clip(base, 0, 255).astype(np.uint8))


def exif():
    data = Image.Exif()
    data[0x013B] = "corvel artist"  # Artist
    return data.tobytes()


def make_input(directory, kind, profile=SRGB):
    """An input of kind png, jpeg, webp (with profile, EXIF and XMP or what
    the format takes of them) or png16 (no metadata)."""
    if kind == "png16":
        path = directory / "in16.png"
        write_png(path, (np.asarray(photo()).astype(np.uint16) * 257 + 3))
        return path
    path = directory / {"png": "in.png", "jpeg": "in.jpg", "webp": "in.webp"}[kind]
    if kind == "png":
        info = PngImagePlugin.PngInfo()
        info.add_itxt("XML:com.adobe.xmp", XMP.decode())
        info.add_text("Comment", "corvel text")
        photo().save(path, pnginfo=info, icc_profile=profile, exif=exif())
    elif kind == "jpeg":
        photo().save(path, quality=92, icc_profile=profile, exif=exif())
    else:
        photo().save(path, lossless=True, icc_profile=profile, exif=exif())
    return path


def tool_args(options):
    args = []
    for name, value in options.items():
        flag = "--" + name.replace("_", "-")
        args += [flag] if value is True else [flag, str(value)]
    return args


TONE_CASES = [
    ("png", "out.png", {}),
    ("png", "out.png", {"compression": 3}),
    ("png", "out.png", {"depth": 16}),
    ("png", "out.png", {"strip": True}),
    ("png", "out.tif", {}),
    ("png", "out.tif", {"compression": 9}),
    ("png", "out.jpg", {"quality": 75, "sampling": "422"}),
    ("png", "out.webp", {"lossless": True}),
    ("png", "out", {"format": "webp", "quality": 60}),
    ("png16", "out.png", {"depth": 8}),
    ("png16", "out.tif", {}),
    ("jpeg", "out.jpg", {}),
    ("jpeg", "out.png", {"threads": 1}),
    ("webp", "out.webp", {}),
]
HUE_CASES = [
    ("png", "out.png", {}),
    ("png", "out.png", {"compression": 0}),
    ("png", "out.tif", {}),
    ("jpeg", "out.jpg", {"sampling": "444"}),
    ("webp", "out.webp", {}),
    ("webp", "out.png", {"strip": True}),
]


def case_id(case):
    return f"{case[0]}-{case[1]}-" + ",".join(f"{k}={v}" for k, v in case[2].items())


@pytest.mark.parametrize("case", TONE_CASES, ids=case_id)
def test_tone_file_writes_the_tools_bytes(tmp_path, tool, case):
    kind, name, options = case
    src = make_input(tmp_path, kind)
    tool.run("tone", src, tmp_path / f"tool-{name}", *TONE_ARGS, *tool_args(options))
    corvel.tone_file(src, tmp_path / name, SETTINGS, **options)
    assert (tmp_path / name).read_bytes() == (tmp_path / f"tool-{name}").read_bytes()


@pytest.mark.parametrize("case", HUE_CASES, ids=case_id)
def test_hue_file_writes_the_tools_bytes(tmp_path, tool, case):
    kind, name, options = case
    src = make_input(tmp_path, kind)
    tool.run("hue", src, tmp_path / f"tool-{name}", *HUE_ARGS, *tool_args(options))
    corvel.hue_file(str(src), str(tmp_path / name), -70, 25, **options)
    assert (tmp_path / name).read_bytes() == (tmp_path / f"tool-{name}").read_bytes()


def exiftool(path):
    done = subprocess.run(["exiftool", "-j", "-Artist", "-XMP-dc:Title", str(path)],
                          capture_output=True, text=True, check=True,
                          env={k: v for k, v in os.environ.items() if k != "LD_PRELOAD"})
    return json.loads(done.stdout)[0]


@pytest.mark.parametrize("kind, name, xmp", [("png", "out.png", True), ("png", "out.tif", True),
                                             ("png", "out.jpg", True), ("jpeg", "out.jpg", False),
                                             ("webp", "out.webp", False)])
def test_metadata_read_back(tmp_path, kind, name, xmp):
    src = make_input(tmp_path, kind)
    corvel.tone_file(src, tmp_path / name, SETTINGS)
    with Image.open(tmp_path / name) as image:
        assert image.info.get("icc_profile") == SRGB
    found = exiftool(tmp_path / name)
    assert found.get("Artist") == "corvel artist"
    assert found.get("Title") == ("corvel xmp" if xmp else None)
    corvel.tone_file(src, tmp_path / f"strip-{name}", SETTINGS, strip=True)
    with Image.open(tmp_path / f"strip-{name}") as image:
        assert "icc_profile" not in image.info
    assert "Artist" not in exiftool(tmp_path / f"strip-{name}")


def tool_error(tool, *args):
    done = tool.run(*args, check=False)
    assert done.returncode != 0
    lines = done.stderr.splitlines()
    assert len(lines) == 1 and lines[0].startswith("corvel: "), done.stderr
    return lines[0][len("corvel: "):]


def truncated_png(directory):
    """A PNG whose image data stops a third of the way down."""
    path = directory / "cut.png"
    rng = np.random.default_rng(3)
    buffer = io.BytesIO()
    Image.fromarray(rng.integers(0, 256, (600, 400, 3), dtype=np.uint8)).save(buffer, "PNG")
    path.write_bytes(buffer.getvalue()[:len(buffer.getvalue()) // 3])
    return path


@pytest.mark.parametrize("job", ["tone", "hue"])
def test_a_failed_job_writes_nothing(tmp_path, tool, job):
    run = (lambda s, d: corvel.tone_file(s, d, SETTINGS)) if job == "tone" else \
        (lambda s, d: corvel.hue_file(s, d, 30))
    args = TONE_ARGS if job == "tone" else HUE_ARGS
    cut = truncated_png(tmp_path)
    outputs = tmp_path / "outputs"
    outputs.mkdir()
    old = outputs / "old.png"
    old.write_bytes(b"the old file")
    cases = [(cut, old), (cut, outputs / "new.png"),
             (make_input(tmp_path, "png"), tmp_path / "missing" / "out.png"),
             (make_input(tmp_path, "png"), outputs / "out.gif"),
             (tmp_path / "absent.png", old)]
    if job == "hue":
        cases.append((make_input(tmp_path, "png16"), old))
    for src, dst in cases:
        expected = tool_error(tool, job, src, dst, *args)
        with pytest.raises(corvel.JobError) as raised:
            run(src, dst)
        assert str(raised.value) == expected.split(" (see 'corvel")[0]
        assert sorted(p.name for p in outputs.iterdir()) == ["old.png"], (src, dst)
        assert old.read_bytes() == b"the old file"


@pytest.mark.skipif(os.geteuid() == 0, reason="root writes into read-only directories")
def test_a_read_only_directory(tmp_path, tool):
    src = make_input(tmp_path, "png")
    locked = tmp_path / "locked"
    locked.mkdir()
    locked.chmod(0o555)
    try:
        expected = tool_error(tool, "tone", src, locked / "out.png", *TONE_ARGS)
        with pytest.raises(corvel.JobError, match="^" + expected[:20]):
            corvel.tone_file(src, locked / "out.png", SETTINGS)
        assert list(locked.iterdir()) == []
    finally:
        locked.chmod(0o755)


def test_links_and_permissions_kept(tmp_path):
    src = make_input(tmp_path, "png")
    target = tmp_path / "target.png"
    target.write_bytes(b"old")
    target.chmod(0o640)
    link = tmp_path / "link.png"
    link.symlink_to(target.name)
    corvel.tone_file(src, link, SETTINGS)
    corvel.tone_file(src, tmp_path / "plain.png", SETTINGS)
    assert link.is_symlink() and os.readlink(link) == target.name
    assert target.read_bytes() == (tmp_path / "plain.png").read_bytes()
    assert target.stat().st_mode & 0o777 == 0o640


def tool_warnings(tool, *args):
    done = tool.run(*args)
    prefix = "corvel: warning: "
    assert all(line.startswith(prefix) for line in done.stderr.splitlines()), done.stderr
    return [line[len(prefix):] for line in done.stderr.splitlines()]


def marker_fault_jpeg(directory):
    """A JPEG with two stray bytes after its first marker segment, which
    libjpeg reads with a warning."""
    path = directory / "stray.jpg"
    buffer = io.BytesIO()
    photo().save(buffer, "JPEG", quality=90)
    data = buffer.getvalue()
    end = 4 + int.from_bytes(data[4:6], "big")
    path.write_bytes(data[:end] + b"\x12\x34" + data[end:])
    return path


WARNING_CASES = {
    # A Lab profile fits no RGB samples: dropped, with a warning.
    "profile-png": (lambda d: make_input(d, "png", profile=LAB), "tone", "out.png"),
    "profile-webp": (lambda d: make_input(d, "png", profile=LAB), "hue", "out.webp"),
    "libjpeg": (marker_fault_jpeg, "tone", "out.png"),
}


@pytest.mark.parametrize("case", WARNING_CASES)
def test_warnings_arrive_as_python_warnings(tmp_path, tool, capfd, case):
    make, job, name = WARNING_CASES[case]
    src = make(tmp_path)
    args = TONE_ARGS if job == "tone" else HUE_ARGS
    expected = tool_warnings(tool, job, src, tmp_path / f"tool-{name}", *args)
    assert len(expected) == 1
    capfd.readouterr()
    with pytest.warns(corvel.JobWarning) as caught:
        if job == "tone":
            corvel.tone_file(src, tmp_path / name, SETTINGS)
        else:
            corvel.hue_file(src, tmp_path / name, -70, 25)
    # The tool's words, naming the same files; none printed by the formats.
    assert [str(w.message) for w in caught] == \
        [line.replace("tool-" + name, name) for line in expected]
    assert not any(issubclass(w.category, corvel.ToneWarning) for w in caught)
    assert capfd.readouterr().err == ""


def test_the_tables_problem_is_a_tone_warning(tmp_path, tool):
    src = make_input(tmp_path, "png")
    (line,) = tool_warnings(tool, "tone", src, tmp_path / "flat.png", "--gain", "0")
    with pytest.warns(corvel.ToneWarning) as caught:
        corvel.tone_file(src, tmp_path / "flat.png", ToneSettings(gain=0.0))
    assert len(caught) == 1 and line.startswith(str(caught[0].message) + "; see it")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        corvel.tone_file(src, tmp_path / "fine.png", SETTINGS)


@pytest.mark.parametrize("option, value", [
    ("quality", 0), ("quality", 101), ("compression", -1), ("compression", 13),
    ("max_pixels", 0), ("max_pixels", (1 << 28) + 1), ("max_memory", 15),
    ("max_memory", (1 << 20) + 1), ("threads", 0), ("threads", 257), ("format", "gif"),
    ("sampling", "411"), ("depth", 12)])
def test_options_out_of_range(tmp_path, option, value):
    src = make_input(tmp_path, "png")
    with pytest.raises(ValueError, match=option):
        corvel.tone_file(src, tmp_path / "out.png", SETTINGS, **{option: value})
    if option != "depth":
        with pytest.raises(ValueError, match=option):
            corvel.hue_file(src, tmp_path / "out.png", 10, **{option: value})
    assert not (tmp_path / "out.png").exists()


def test_paths(tmp_path):
    src = make_input(tmp_path, "png")
    for bad in ("-", Path("-")):
        with pytest.raises(ValueError, match="standard"):
            corvel.tone_file(src, bad, SETTINGS)
        with pytest.raises(ValueError, match="standard"):
            corvel.hue_file(bad, tmp_path / "out.png", 10)
    with pytest.raises(TypeError, match="src"):
        corvel.tone_file(b"in.png", tmp_path / "out.png", SETTINGS)  # type: ignore[arg-type]
    # A name that is not UTF-8 goes through as its bytes.
    odd = tmp_path / os.fsdecode(b"caf\xe9.png")
    corvel.tone_file(src, odd, SETTINGS)
    assert odd.exists()
