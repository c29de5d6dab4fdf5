"""The same file and settings give the same bytes from every front end: the
corvel tool's tone and hue commands, the Python package's file jobs (byte
for byte) and image jobs, and the npm package's under Node (pixel for pixel
with the tool's output as an independent decoder reads it). The depth rule
and the hue job's grey are pinned by hand as well, since a fault in the job
layer that all front ends share would leave them agreeing."""
import io
import json
import subprocess
import warnings
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np
import pytest
import tifffile
from PIL import Image

import job_png
from job_counts import count

SETTINGS = {
    "neutral": {},
    "gamma": {"gamma": 2.2},
    "levels-curve": {"input_levels": (8, 245), "output_levels": (10, 240),
                     "curve_points": ((64, 56), (128, 136), (192, 208))},
    # Clips 149 of 256 levels to the ends.
    "clipping": {"brightness": 60, "contrast": 40, "gain": 1.25},
}
DEPTHS = (None, 8, 16)
HUE_SHIFTS = ((120, 0), (-90, -40), (33, 75), (360, -200))

# File options beyond the defaults, given to the tool and the Python file job alike.
FILE_OPTIONS = {
    "jpeg": {"quality": 85, "sampling": "444"},
    "photo": {"compression": 4},
    "tiff-rgb16": {"compression": 9},
}
# Threads for the Python jobs on the photo, where the tool runs one per core:
# the bytes do not depend on them.
PYTHON_THREADS = {"photo": 3}


def tool_tone_args(settings):
    args = []
    for key, flag in (("brightness", "--brightness"), ("contrast", "--contrast"),
                      ("gain", "--gain"), ("gamma", "--gamma")):
        if key in settings:
            args += [flag, str(settings[key])]
    for key, flag in (("input_levels", "--input-levels"), ("output_levels", "--output-levels")):
        if key in settings:
            args += [flag, "%d:%d" % settings[key]]
    if "curve_points" in settings:
        args += ["--curve", ",".join("%d:%d" % point for point in settings["curve_points"])]
    return args


def tool_file_args(options):
    return [arg for key, value in options.items()
            for arg in (f"--{key.replace('_', '-')}", str(value))]


def web_settings(settings):
    result = {key: settings[key] for key in ("brightness", "contrast", "gain", "gamma")
              if key in settings}
    for key, names in (("input_levels", ("inputShadow", "inputHighlight")),
                       ("output_levels", ("outputShadow", "outputHighlight"))):
        if key in settings:
            result.update(zip(names, settings[key]))
    if "curve_points" in settings:
        result["curve"] = [list(point) for point in settings["curve_points"]]
    return result


def extensions(fixture, depth=None):
    """The outputs of each job: PNG always, and the input's own format for
    the JPEG (8 bits only) and the TIFFs."""
    own = {"jpeg": ["jpg"] if depth != 16 else [], "tiff": ["tif"]}.get(fixture.kind, [])
    return ["png"] + own


class Job:
    """One run of a job on a fixture: tone with (settings name, depth) or hue
    with (hue, saturation), written as ext."""

    def __init__(self, op, fixture, variant, ext, directory):
        self.op, self.fixture, self.variant, self.ext = op, fixture, variant, ext
        label = "_".join(str(part) for part in variant)
        self.path = Path(directory) / f"{fixture.name}.{op}.{label}.{ext}"

    @property
    def out_depth(self):
        if self.op == "hue":
            return 8
        return self.variant[1] or self.fixture.depth

    def tool_command(self, tool):
        command = [tool, self.op, str(self.fixture.path), str(self.path), "--quiet"]
        if self.op == "tone":
            settings, depth = self.variant
            command += tool_tone_args(SETTINGS[settings])
            if depth is not None:
                command += ["--depth", str(depth)]
        else:
            command += ["--hue", str(self.variant[0]), "--saturation", str(self.variant[1])]
        return command + tool_file_args(FILE_OPTIONS.get(self.fixture.name, {}))


def all_jobs(inputs, directory):
    jobs = []
    for fixture in inputs.values():
        for settings in SETTINGS:
            for depth in DEPTHS:
                jobs += [Job("tone", fixture, (settings, depth), ext, directory)
                         for ext in extensions(fixture, depth)]
        if fixture.depth == 8:
            for shift in HUE_SHIFTS:
                jobs += [Job("hue", fixture, shift, ext, directory)
                         for ext in extensions(fixture)]
    return jobs


TONE_WARNING = "corvel: warning: the tone table "


def run_tool(job, tool):
    """Runs the job; job.warning is the tool's tone warning, without its
    pointer to 'corvel table', or None."""
    command = job.tool_command(tool)
    result = subprocess.run(command, capture_output=True, text=True)
    lines = result.stderr.splitlines()
    problems = [line for line in lines if not line.startswith(TONE_WARNING)]
    assert result.returncode == 0 and not problems, (command, result.stderr)
    told = [line[len("corvel: warning: "):].split("; see it with")[0] for line in lines
            if line.startswith(TONE_WARNING)]
    job.warning = told[0] if told else None


@pytest.fixture(scope="session")
def tool_jobs(tool, inputs, tmp_path_factory):
    """Every job, run by the tool: {(op, fixture name, variant, ext): Job}."""
    jobs = all_jobs(inputs, tmp_path_factory.mktemp("tool"))
    with ThreadPoolExecutor(4) as pool:
        list(pool.map(lambda job: run_tool(job, tool), jobs))
    return {(job.op, job.fixture.name, job.variant, job.ext): job for job in jobs}


_decoded = {}


def decode(path):
    """(H, W, C) samples of an output file, read by a decoder other than the
    tool's: Pillow for 8-bit PNG, job_png for 16 bits, tifffile for TIFF."""
    path = Path(path)
    if path not in _decoded:
        data = path.read_bytes()
        if path.suffix == ".tif":
            samples = tifffile.imread(io.BytesIO(data))
        elif data[24] == 8:  # the IHDR's bit depth
            samples = np.asarray(Image.open(io.BytesIO(data)))
        else:
            samples = job_png.decode(data)[0]
        _decoded[path] = samples.reshape(samples.shape[0], samples.shape[1], -1)
    return _decoded[path]


def png_outputs(tool_jobs, op):
    return [job for job in tool_jobs.values() if job.op == op and job.ext == "png"]


def assert_same(expected, actual, what):
    """Exact equality, counted; the first few differing samples on failure."""
    actual = np.asarray(actual)
    assert actual.shape == expected.shape and actual.dtype == expected.dtype, (
        what, expected.shape, expected.dtype, actual.shape, actual.dtype)
    differ = np.argwhere(expected != actual)
    wrong = len(differ)
    assert wrong == 0, (
        f"{what}: {wrong} of {expected.size} samples differ, first at "
        + ", ".join(f"{tuple(i)} {expected[tuple(i)]} != {actual[tuple(i)]}" for i in differ[:4]))


# -- the depth rule and the grey, by hand ---------------------------------

UP = {0: 0, 1: 257, 127: 32639, 128: 32896, 254: 65278, 255: 65535}
DOWN = {0: 0, 1: 0, 128: 0, 129: 1, 32767: 127, 32896: 128, 65534: 255, 65535: 255}


def depth_rule(samples, from_depth, to_depth):
    samples = samples.astype(np.uint64)
    if from_depth == to_depth:
        return samples
    if from_depth == 8:
        return samples * 257
    return (samples * 255 + 32767) // 65535


def test_neutral_tone_changes_depth_by_the_rule(tool_jobs):
    """Neutral settings leave samples at their depth and change depth by
    v * 257 up and (v * 255 + 32767) // 65535 down, colour and alpha; the
    ends of each depth are checked against the values written out above."""
    for job in png_outputs(tool_jobs, "tone"):
        if job.variant[0] != "neutral":
            continue
        fixture = job.fixture
        out = decode(job.path)
        assert_same(depth_rule(fixture.pixels, fixture.depth, job.out_depth), out.astype(np.uint64),
                    f"{job.path.name}")
        count("tool: neutral tone images by the depth rule", out.size)
        if fixture.depth != job.out_depth:
            table, pinned = (UP if fixture.depth == 8 else DOWN), 0
            for value, expected in table.items():
                found = out[fixture.pixels == value]
                assert len(found) > 0 or fixture.kind == "jpeg", (job.path.name, value)
                assert (found == expected).all(), (job.path.name, value, set(found.tolist()))
                pinned += len(found)
            count("tool: images' ends of each depth, by hand", pinned)


def test_alpha_only_changes_depth_whatever_the_settings(tool_jobs):
    for job in png_outputs(tool_jobs, "tone"):
        if job.fixture.alpha:
            out = decode(job.path)[:, :, -1]
            expected = depth_rule(job.fixture.pixels[:, :, -1], job.fixture.depth, job.out_depth)
            assert_same(expected, out.astype(np.uint64), f"{job.path.name} alpha")
            count("tool: tone's alpha by the depth rule", out.size)


def test_depth_changes_round_the_same_table(tool_jobs):
    """From 16 bits the table is the one of 16 to 16 bits: --depth 8 gives
    its levels rounded by the depth rule. From 8 bits, no --depth and
    --depth 8 write the same file."""
    for job in png_outputs(tool_jobs, "tone"):
        settings, depth = job.variant
        if job.fixture.depth == 16 and depth == 8:
            same = decode(tool_jobs[("tone", job.fixture.name, (settings, 16), "png")].path)
            expected = depth_rule(same, 16, 8)
            assert_same(expected, decode(job.path).astype(np.uint64), job.path.name)
            count("tool: 16-to-8 images against 16-to-16 rounded", same.size)
        if job.fixture.depth == 8 and depth == 8:
            implicit = tool_jobs[("tone", job.fixture.name, (settings, None), "png")].path
            assert implicit.read_bytes() == job.path.read_bytes(), job.path.name
            count("tool: files without --depth and with the input's")


def test_hue_makes_grey_rgb_and_keeps_alpha(tool_jobs):
    """Grey is R = G = B = the grey before the adjustment: with no added
    saturation it stays that grey, and otherwise it is adjusted as the same
    grey in RGB is. Alpha is copied."""
    for job in png_outputs(tool_jobs, "hue"):
        fixture, saturation = job.fixture, job.variant[1]
        out = decode(job.path)
        assert out.shape[2] == (4 if fixture.alpha else 3), job.path.name
        if fixture.alpha:
            assert_same(fixture.pixels[:, :, -1], out[:, :, 3], f"{job.path.name} alpha")
            count("tool: hue's alpha kept", out[:, :, 3].size)
        if not fixture.name.startswith("grey"):
            continue
        colour = out[:, :, :3]
        if saturation <= 0 and fixture.name in ("grey8", "grey-alpha8"):
            assert_same(np.repeat(fixture.pixels[:, :, :1], 3, axis=2), colour, job.path.name)
            count("tool: hue's grey, by hand", colour.size)
        as_rgb = {"grey8": "grey-as-rgb8", "grey-alpha8": "grey-alpha-as-rgba8"}.get(fixture.name)
        if as_rgb:
            rgb = decode(tool_jobs[("hue", as_rgb, job.variant, "png")].path)
            assert_same(rgb, out, f"{job.path.name} against {as_rgb}")
            count("tool: hue of grey against the same grey in RGB", out.size)


# -- the Python package ---------------------------------------------------

def python_settings(corvel, name):
    return corvel.ToneSettings(**SETTINGS[name])


def tone_warning(corvel, job, call):
    """call(), checking that it warns (corvel.ToneWarning) as the tool did."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = call()
    told = [str(w.message) for w in caught if issubclass(w.category, corvel.ToneWarning)]
    assert told == ([job.warning] if job.warning else []), (job.path.name, told, job.warning)
    if job.warning:
        count("python: tone warnings as the tool's")
    return result


def test_python_file_jobs_write_the_tools_bytes(tool_jobs, tmp_path):
    import corvel
    for job in tool_jobs.values():
        out = tmp_path / job.path.name
        options = dict(FILE_OPTIONS.get(job.fixture.name, {}))
        if job.fixture.name in PYTHON_THREADS:
            options["threads"] = PYTHON_THREADS[job.fixture.name]
        if job.op == "tone":
            settings, depth = job.variant
            tone_warning(corvel, job, lambda: corvel.tone_file(
                job.fixture.path, out, python_settings(corvel, settings), depth=depth, **options))
        else:
            corvel.hue_file(job.fixture.path, out, *job.variant, **options)
        assert out.read_bytes() == job.path.read_bytes(), f"{job.path.name}: the files differ"
        count(f"python: {job.op}_file files, byte for byte")


def python_input(fixture):
    # Grey as numpy holds it most often, (H, W).
    return fixture.pixels[:, :, 0] if fixture.channels == 1 else fixture.pixels


def test_python_image_jobs_give_the_tools_pixels(tool_jobs):
    import corvel
    for job in png_outputs(tool_jobs, "tone") + png_outputs(tool_jobs, "hue"):
        expected = decode(job.path)
        if job.op == "tone":
            settings, depth = job.variant
            out = tone_warning(corvel, job, lambda: corvel.tone_image(
                python_input(job.fixture), python_settings(corvel, settings), depth))
        else:
            out = corvel.hue_image(python_input(job.fixture), *job.variant,
                                   threads=PYTHON_THREADS.get(job.fixture.name))
        out = np.asarray(out)
        assert_same(expected, out.reshape(expected.shape) if out.size == expected.size else out,
                    f"python {job.op}_image for {job.path.name}")
        count(f"python: {job.op}_image images", expected.size)


# -- the npm package --------------------------------------------------------

def test_web_image_jobs_give_the_tools_pixels(tool_jobs, web_package, node, tmp_path):
    """toneImage, applyTable with toneImage's table (65536 levels across
    depths) and hueImage, with the SIMD module and the plain one."""
    raw_inputs, web_jobs, expected = {}, [], {}
    for job in png_outputs(tool_jobs, "tone") + png_outputs(tool_jobs, "hue"):
        fixture = job.fixture
        if fixture.name not in raw_inputs:
            raw_inputs[fixture.name] = tmp_path / f"{fixture.name}.raw"
            raw_inputs[fixture.name].write_bytes(np.ascontiguousarray(fixture.pixels).tobytes())
        ops = ["tone", "table"] if job.op == "tone" else ["hue"]
        for module in ("simd", "plain"):
            for op in ops:
                output = tmp_path / f"{job.path.stem}.{module}.{op}.raw"
                web_job = {"module": module, "op": op, "input": str(raw_inputs[fixture.name]),
                           "inDepth": fixture.depth, "channels": fixture.channels,
                           "depth": job.out_depth, "output": str(output)}
                if job.op == "tone":
                    web_job["settings"] = web_settings(SETTINGS[job.variant[0]])
                else:
                    web_job["hue"], web_job["saturation"] = job.variant
                web_jobs.append(web_job)
                expected[output] = (job, f"{module} {op}")
    jobs_file = tmp_path / "jobs.json"
    jobs_file.write_text(json.dumps(web_jobs))
    result = subprocess.run([node, str(Path(__file__).with_name("web_driver.mjs")),
                             str(web_package), str(jobs_file)], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr[-4000:]
    for output, (job, what) in expected.items():
        want = decode(job.path)
        dtype = np.uint16 if job.out_depth == 16 else np.uint8
        got = np.frombuffer(output.read_bytes(), dtype)
        assert got.size == want.size, (what, job.path.name, got.size, want.size)
        assert_same(want, got.reshape(want.shape), f"web {what} for {job.path.name}")
        count(f"web: {what.split()[1]} images ({what.split()[0]} module)", want.size)


def test_python_file_jobs_refuse_as_the_tool_does(tool, inputs, tmp_path):
    """The same failures give the tool's one line as the JobError's message,
    and neither writes anything."""
    import corvel
    (tmp_path / "notes.png").write_text("not an image\n")
    cases = [
        ("tone", inputs["rgb16"].path, "out.jpg", []),  # JPEG holds 8 bits
        ("hue", inputs["rgb16"].path, "out.png", ["--hue", "30"]),  # hue takes 8 bits
        ("tone", tmp_path / "missing.png", "out.png", []),
        ("tone", tmp_path / "notes.png", "out.png", []),
    ]
    for op, source, name, args in cases:
        out = tmp_path / name
        result = subprocess.run([tool, op, str(source), str(out), "--quiet"] + args,
                                capture_output=True, text=True)
        lines = result.stderr.splitlines()
        assert result.returncode == 1 and len(lines) == 1 and lines[0].startswith("corvel: "), (
            op, source, result.stderr)
        assert not out.exists()
        with pytest.raises(corvel.JobError) as error:
            if op == "tone":
                corvel.tone_file(source, out, corvel.ToneSettings())
            else:
                corvel.hue_file(source, out, 30)
        assert str(error.value) == lines[0][len("corvel: "):]
        assert not out.exists()
        count("python: file job refusals as the tool's")
