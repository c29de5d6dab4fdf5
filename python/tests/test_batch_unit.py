"""The pieces of python3 -m corvel batch: output names and the refusal of
duplicates, the command line against the corvel tool's, the removal of the
tool's stale temporary files alone, --skip-existing's newer-than rule, the
summary line and the exit status, and the progress line on a terminal only.
The batches here run on an in-process cluster (threads, no worker
processes); test_dask.py runs them on worker processes."""
import io
import os
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

import corvel
from corvel import _batch, _command

distributed = pytest.importorskip("dask.distributed")


@pytest.fixture(scope="module")
def cluster():
    with distributed.LocalCluster(n_workers=1, threads_per_worker=2, processes=False,
                                  dashboard_address="127.0.0.1:0") as cluster, \
            distributed.Client(cluster) as client:
        yield cluster, client


def picture(path, seed, size=(9, 12)):
    Image.fromarray(np.random.default_rng(seed).integers(0, 256, (*size, 3), np.uint8)) \
        .save(path, format="PNG")
    return path


class Terminal(io.StringIO):
    def isatty(self):
        return True


def command(*words, stderr=None):
    """main(['batch', ...]): the exit status and what went to stderr."""
    stream = stderr if stderr is not None else io.StringIO()
    status = _command.main(["batch", *map(str, words)], stderr=stream)
    return status, stream.getvalue()


@pytest.mark.parametrize("file, directory, format, expected", [
    ("photo.png", "out", None, "out/photo.png"),
    ("in/photo.png", "out/", None, "out/photo.png"),
    ("in/photo.png", "out//", "jpeg", "out/photo.jpg"),
    ("a.b.tiff", "/", "png", "/a.b.png"),
    ("photo", "out", "tiff", "out/photo.tif"),
    (".png", "out", "webp", "out/.png.webp"),
])
def test_output_names(file, directory, format, expected):
    assert _batch.output_path(file, directory, format) == expected


def test_output_names_are_the_tools(tool, tmp_path):
    inputs = tmp_path / "in"
    inputs.mkdir()
    names = ["photo.png", "a.b.png", "noext", ".hidden.png"]
    for name in names:
        picture(inputs / name, 1)
    files = [str(inputs / n) for n in names]
    for format in (None, "jpeg", "tiff"):
        out = tmp_path / f"tool-{format}"
        tool.run("tone", *files, "-o", out, *(["--format", format] if format else []))
        planned = [o for _, o in _batch.plan_outputs(files, str(out), format)]
        assert sorted(planned) == sorted(str(out / name) for name in os.listdir(out))


def test_two_files_for_one_output_are_refused_before_anything_runs(tmp_path):
    out = tmp_path / "out"
    for words in (["a/x.png", "b/x.png"], ["x.png", "x.tif", "--format", "jpeg"]):
        status, err = command("tone", *words, "-o", out)
        assert status == 2 and err.count("\n") == 1 and "two files would be written to" in err
        assert not out.exists()
    with pytest.raises(ValueError, match="two files"):
        corvel.batch(["a/x.png", "b/x.png"], out, corvel.HueJob(10))


# Each option value both ways: the tool's parser is the reference for which
# values are accepted.
OPTION_CASES = [
    ("tone", ["--brightness", "-20"]), ("tone", ["--brightness", "2147483648"]),
    ("tone", ["--brightness", " 5"]), ("tone", ["--brightness", "1.5"]),
    ("tone", ["--contrast", "+7"]), ("tone", ["--gain", "9e-1"]), ("tone", ["--gain", ".5"]),
    ("tone", ["--gain", "nan"]), ("tone", ["--gain", "0x10"]), ("tone", ["--gain", "1e39"]),
    ("tone", ["--gamma", "2.2"]), ("tone", ["--gamma", "2.20"]), ("tone", ["--gamma", "2.25"]),
    ("tone", ["--gamma", "12.8"]), ("tone", ["--gamma", "-12.8"]), ("tone", ["--gamma", "."]),
    ("tone", ["--input-levels", "10:240"]), ("tone", ["--input-levels", "10-240"]),
    ("tone", ["--output-levels", "0:256"]), ("tone", ["--curve", "64:80,192:200"]),
    ("tone", ["--curve", "0:10"]), ("tone", ["--curve", "5:5,5:6"]),
    ("tone", ["--curve", ",".join(f"{x}:{x}" for x in range(1, 12))]),
    ("tone", ["--depth", "16"]), ("tone", ["--depth", "12"]),
    ("tone", ["--format", "JPG"]), ("tone", ["--format", "bmp"]),
    ("tone", ["--quality", "0"]), ("tone", ["--sampling", "411"]),
    ("tone", ["--compression", "12"]), ("tone", ["--compression", "13"]),
    ("tone", ["--max-pixels", "268435457"]), ("tone", ["--max-memory", "15"]),
    ("tone", ["--threads", "256"]), ("tone", ["--threads", "0"]), ("tone", ["--strip"]),
    ("tone", ["--lossless", "--format", "webp"]), ("tone", ["--hue", "10"]),
    ("hue", ["--hue", "-360"]), ("hue", ["--hue", "361"]), ("hue", ["--saturation", "-200"]),
    ("hue", ["--saturation", "201"]), ("hue", []), ("hue", ["--hue", "10", "--gamma", "2.2"]),
]


@pytest.mark.parametrize("job, words", OPTION_CASES, ids=lambda v: " ".join(v) if
                         isinstance(v, list) else v)
def test_options_are_taken_as_the_tool_takes_them(tool, tmp_path, job, words):
    source = picture(tmp_path / "in.png", 2)
    # The tool as the reference: 2 for a wrong command line, else it runs.
    expected = tool.run(job, source, "-o", tmp_path / "tool", *words, check=False)
    try:
        args = _command.parse([job, str(source), "-o", str(tmp_path / "out"), *words])
        _command.job_of(args)
        status = 0
    except _command._Usage:
        status = 2
    assert (status == 2) == (expected.returncode == 2), expected.stderr
    if status == 2:
        got, err = command(job, source, "-o", tmp_path / "out", *words)
        assert got == 2 and err.count("\n") == 1 and err.startswith("corvel: batch: ")
        assert err.rstrip().endswith("(see 'python3 -m corvel batch --help')")


@pytest.mark.parametrize("words, message", [
    ([], "needs a job"),
    (["blur", "a.png", "-o", "out"], "'blur' is not a job"),
    (["tone", "-o", "out"], "needs at least one FILE"),
    (["tone", "a.png"], "needs -o DIR"),
    (["tone", "a.png", "-o", "out", "--workers", "2", "--scheduler", "tcp://h:8786"],
     "exclude each other"),
    (["tone", "a.png", "-o", "out", "--retries", "-1"], "--retries: '-1' is out of range"),
    (["tone", "a.png", "-o", "out", "--bogus"], "unknown option '--bogus'"),
    (["tone", "a.png", "-o", "out", "--gamma"], "--gamma needs a value"),
    (["tone", "a.png", "-o", "out", "--skip-exist"], "unknown option"),
])
def test_command_line_errors(words, message):
    status, err = command(*words)
    assert status == 2 and err.count("\n") == 1 and message in err, err


def test_parsed_command_line():
    args = _command.parse(["tone", "a.png", "--gamma", "2.2", "-o", "out", "b.png",
                           "--curve", "64:80", "--input-levels", "10:240", "--depth", "16",
                           "--dashboard", "c.png", "--format", "jpg", "--skip-existing"])
    assert args.files == ["a.png", "b.png", "c.png"] and args.dashboard == ":8787"
    assert _command.job_of(args) == corvel.ToneJob(
        corvel.ToneSettings(gamma=2.2, curve_points=[(64, 80)], input_levels=(10, 240)), 16)
    assert _command.file_options(args)["format"] == "jpeg" and args.skip_existing
    assert _command.file_options(args)["threads"] == 1 and args.retries == 2
    args = _command.parse(["hue", "a.png", "-o", "o", "--saturation", "-30",
                           "--dashboard", "127.0.0.1:8800"])
    assert _command.job_of(args) == corvel.HueJob(0, -30)
    assert args.dashboard == "127.0.0.1:8800" and args.files == ["a.png"]
    with pytest.raises(ValueError, match="depth must be 8 or 16"):
        corvel.ToneJob(corvel.ToneSettings(), depth=12)


def test_help_lists_every_option(capsys):
    assert _command.main(["--help"]) == 0 and "batch tone|hue" in capsys.readouterr().out
    assert _command.main(["batch", "--help"]) == 0
    text = capsys.readouterr().out
    for option in ("--scheduler", "--workers", "--skip-existing", "--retries", "--quiet",
                   "--dashboard", "--brightness", "--contrast", "--gain", "--gamma",
                   "--input-levels", "--output-levels", "--curve", "--depth", "--hue",
                   "--saturation", "--format", "--quality", "--lossless", "--sampling",
                   "--compression", "--strip", "--max-pixels", "--max-memory", "--threads"):
        assert option in text, option


def test_stale_temporaries_of_the_batch_outputs_only(tmp_path):
    # NAME_MAX 255 leaves 240 bytes of the name: a long one is cut at a whole
    # UTF-8 character ("é" across the cut goes).
    long = "a" * 239 + "é.png"
    outputs = [tmp_path / "x.png", tmp_path / long]
    removed = [".x.png.corvel-Ab12Z9", ".x.png.corvel-000000", "." + "a" * 239 + ".corvel-q1W2e3"]
    kept = [".x.png.corvel-Ab12Z", ".x.png.corvel-Ab12Z9x", ".x.png.corvel-Ab_2Z9",
            "x.png.corvel-Ab12Z9", ".y.png.corvel-Ab12Z9", ".x.png.corvel-Ab12Z9.png",
            ".x.png", ".hidden", ".x.jpg.corvel-Ab12Z9", "x.png",
            "." + "a" * 238 + ".corvel-q1W2e3"]
    for name in removed + kept:
        (tmp_path / name).write_bytes(b"")
    assert _batch.remove_stale_temporaries([str(o) for o in outputs]) == len(removed)
    assert sorted(os.listdir(tmp_path)) == sorted(kept)


def test_a_batch_removes_the_stale_temporaries_of_its_outputs(cluster, tmp_path):
    source = picture(tmp_path / "p.png", 3)
    out = tmp_path / "out"
    out.mkdir()
    for name in (".p.png.corvel-Xy12ab", ".q.png.corvel-Xy12ab", ".keep"):
        (out / name).write_bytes(b"left")
    results = corvel.batch([source], out, corvel.HueJob(40), client=cluster[1])
    assert [r.status for r in results] == ["written"]
    assert sorted(os.listdir(out)) == [".keep", ".q.png.corvel-Xy12ab", "p.png"]


def test_skip_existing_skips_only_outputs_newer_than_their_input(cluster, tmp_path):
    out = tmp_path / "out"
    out.mkdir()
    second = 10**9
    cases = {"newer": 1, "same": 0, "older": -1, "missing": None}
    files = []
    for name, offset in cases.items():
        source = picture(tmp_path / f"{name}.png", 4)
        os.utime(source, ns=(1000 * second, 1000 * second))
        if offset is not None:
            (out / f"{name}.png").write_bytes(b"old")
            when = (1000 + offset) * second
            os.utime(out / f"{name}.png", ns=(when, when))
        files.append(str(source))
    results = corvel.batch(files, out, corvel.HueJob(40), client=cluster[1], skip_existing=True)
    assert {Path(r.input).stem: r.status for r in results} == {
        "newer": "skipped", "same": "written", "older": "written", "missing": "written"}
    assert (out / "newer.png").read_bytes() == b"old"
    assert (out / "older.png").read_bytes() != b"old"


@pytest.mark.parametrize("written, skipped, failed, line", [
    (3, 0, 0, None),
    (0, 0, 1, "1 of 1 file failed"),
    (1, 0, 1, "1 of 2 files failed; the other 1 was written"),
    (199, 0, 1, "1 of 200 files failed; the other 199 were written"),
    (150, 49, 1, "1 of 200 files failed; of the other 199, 150 were written and 49 skipped"),
    (0, 2, 2, "2 of 4 files failed; of the other 2, 0 were written and 2 skipped"),
    (150, 50, 0, "200 files: 150 written, 50 skipped (up to date)"),
])
def test_summary_line_and_exit_status(written, skipped, failed, line):
    results = [_batch.BatchResult(f"{k}", f"o/{k}", status, "why" if status == "failed" else None)
               for k, status in enumerate(["written"] * written + ["skipped"] * skipped
                                          + ["failed"] * failed)]
    assert _batch.summary(results) == line
    assert _batch.exit_status(results) == (1 if failed else 0)


def test_a_failed_file_is_reported_once_and_the_others_go_on(cluster, tmp_path):
    good = [picture(tmp_path / f"g{k}.png", k) for k in range(3)]
    bad = tmp_path / "bad.png"
    bad.write_bytes(b"not an image")
    out = tmp_path / "out"
    address = cluster[0].scheduler_address
    status, err = command("tone", *good, bad, "-o", out, "--gamma", "2.2", "--scheduler", address)
    assert status == 1
    assert err.splitlines() == [f"corvel: {bad}: not a PNG, JPEG, TIFF or WebP file",
                                "corvel: 1 of 4 files failed; the other 3 were written"]
    for source in good:
        expected = tmp_path / f"one-{source.name}"
        corvel.tone_file(source, expected, corvel.ToneSettings(gamma=2.2), threads=1)
        assert (out / source.name).read_bytes() == expected.read_bytes()
    status, err = command("tone", *good, "-o", out, "--gamma", "2.2", "--scheduler", address,
                          "--skip-existing")
    assert status == 0 and err == "corvel: 3 files: 0 written, 3 skipped (up to date)\n"


@pytest.mark.parametrize("stream, words, shown", [
    (Terminal, [], True), (Terminal, ["--quiet"], False), (io.StringIO, [], False)])
def test_progress_only_on_a_terminal(cluster, tmp_path, stream, words, shown):
    files = [picture(tmp_path / f"p{k}.png", k) for k in range(3)]
    err = stream()
    status, text = command("hue", *files, "-o", tmp_path / "out", "--hue", "30", "--scheduler",
                           cluster[0].scheduler_address, *words, stderr=err)
    assert status == 0
    assert ("\r\x1b[Kcorvel batch: 3 of 3 files" in text) == shown
    assert ("\r" in text) == shown


def test_an_output_not_seen_here_fails_and_says_why(cluster, tmp_path):
    class Elsewhere(corvel.HueJob):
        # As a worker whose DIR is another directory than this process's.
        def run(self, src, dst, given):
            outcome = super().run(src, dst, given)
            os.unlink(dst)
            return outcome

    source = picture(tmp_path / "p.png", 5)
    results = corvel.batch([source], tmp_path / "out", Elsewhere(30), client=cluster[1])
    assert results[0].status == "failed" and _batch.SHARED_DIRECTORY in results[0].error


def test_a_directory_that_cannot_be_made(tmp_path):
    status, err = command("hue", tmp_path / "p.png", "-o", tmp_path / "no" / "x", "--hue", "3")
    assert status == 1 and err == f"corvel: cannot make the directory " \
        f"'{tmp_path}/no/x': No such file or directory\n"


@pytest.mark.parametrize("kwargs, error, message", [
    ({"job": "hue"}, TypeError, "job must be a ToneJob or HueJob"),
    ({"files": "photo.png"}, TypeError, "not one path"),
    ({"colour": 3}, TypeError, "unknown file option 'colour'"),
    ({"quality": 101}, ValueError, "quality must be within 1..100"),
    ({"client": object(), "workers": 2}, ValueError, "not both"),
    ({"retries": -1}, ValueError, "retries must be within"),
    ({"files": ["-"]}, ValueError, "'-'"),
])
def test_batch_arguments_are_checked_before_anything_runs(tmp_path, kwargs, error, message):
    arguments = {"files": ["photo.png"], "out_dir": tmp_path / "out",
                 "job": corvel.HueJob(30), **kwargs}
    with pytest.raises(error, match=message):
        corvel.batch(**arguments)
    assert not (tmp_path / "out").exists()
