"""Dask on worker processes: the README's map_blocks recipe on a chunked
dask.array and corvel.batch over a folder, each equal byte for byte to the
result in one process, and a batch whose one file kills every worker that
runs it."""
import io
import os
import signal
import subprocess
import sys
import time
from dataclasses import dataclass
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

import corvel
from corvel import _command as corvel_command

da = pytest.importorskip("dask.array")
distributed = pytest.importorskip("dask.distributed")
cloudpickle = pytest.importorskip("cloudpickle")


# The recipe's function, as the README gives it.
def adjust_block(block, hue, saturation):
    # Blocks may be shared with other tasks: write into a new array.
    return corvel.adjust_hue_saturation(block, hue, saturation, out=np.empty_like(block))


@pytest.fixture(scope="module")
def client():
    # The scheduler's pages on a free port: another cluster may hold 8787.
    with distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True,
                                  host="127.0.0.1", dashboard_address="127.0.0.1:0") as cluster, \
            distributed.Client(cluster) as client:
        workers = client.scheduler_info()["workers"]
        pids = set(client.run(os.getpid).values())
        assert len(workers) == 2 and len(pids) == 2 and os.getpid() not in pids
        yield client


def test_map_blocks_over_a_chunked_array(client):
    image = np.random.default_rng(11).integers(0, 256, (3000, 2500, 3), dtype=np.uint8)
    chunked = da.from_array(image, chunks=(700, 1000, 3))
    result = chunked.map_blocks(adjust_block, 120, -30, dtype=np.uint8).compute()
    expected = corvel.adjust_hue_saturation(image.copy(), 120, -30)
    assert result.dtype == np.uint8 and np.array_equal(result, expected)
    assert np.array_equal(chunked.compute(), image)  # the input blocks are left as they were


def folder(path, count):
    rng = np.random.default_rng(12)
    path.mkdir()
    pixels = {}
    for k in range(count):
        pixels[f"image{k:02}.png"] = rng.integers(0, 256, (90 + k, 120, 3), dtype=np.uint8)
        Image.fromarray(pixels[f"image{k:02}.png"]).save(path / f"image{k:02}.png")
    return pixels


def test_batch_over_a_folder(client, tmp_path):
    originals = folder(tmp_path / "in", 12)
    paths = sorted(str(p) for p in (tmp_path / "in").glob("*.png"))
    results = corvel.batch(paths, tmp_path / "out", corvel.HueJob(-45, 25), client=client)
    assert [r.status for r in results] == ["written"] * 12
    assert [r.output for r in results] == [str(tmp_path / "out" / n) for n in sorted(originals)]
    for name, pixels in originals.items():
        expected = corvel.adjust_hue_saturation(pixels.copy(), -45, 25)
        assert np.array_equal(np.asarray(Image.open(tmp_path / "out" / name)), expected)


@dataclass(frozen=True)
class KillingJob(corvel.HueJob):
    """A hue job whose worker dies on one file, leaving the temporary file
    a job killed mid-write leaves."""

    fatal: str = ""

    def run(self, src, dst, given):
        if os.path.basename(src) == self.fatal.encode():
            directory, name = os.path.split(dst)
            (Path(os.fsdecode(directory)) / f".{os.fsdecode(name)}.corvel-Ab12Z9").write_bytes(b"")
            os.kill(os.getpid(), signal.SIGKILL)
        return super().run(src, dst, given)


def test_a_file_that_kills_its_worker_fails_alone(tmp_path):
    # The workers are processes that do not import this module.
    cloudpickle.register_pickle_by_value(sys.modules[__name__])
    folder(tmp_path / "in", 8)
    paths = sorted(str(p) for p in (tmp_path / "in").glob("*.png"))
    results = corvel.batch(paths, tmp_path / "out", KillingJob(30, 0, "image03.png"),
                           workers=2, retries=1)
    failed = {Path(r.input).name: r.error for r in results if r.status != "written"}
    assert list(failed) == ["image03.png"] and "died" in failed["image03.png"]
    assert sorted(os.listdir(tmp_path / "out")) == sorted(Path(p).name for p in paths
                                                          if "image03" not in p)


def test_ctrl_c_cancels_the_rest_and_leaves_whole_outputs(tmp_path):
    # Large enough files that the batch is still running when it is stopped.
    rng = np.random.default_rng(13)
    (tmp_path / "in").mkdir()
    pixels = rng.integers(0, 256, (900, 1200, 3), dtype=np.uint8)
    paths = []
    for k in range(30):
        paths.append(tmp_path / "in" / f"p{k:02}.png")
        Image.fromarray(np.roll(pixels, k, 0)).save(paths[-1], compress_level=1)
    out = tmp_path / "out"
    # As a terminal's Ctrl-C: SIGINT to the whole process group.
    batch = subprocess.Popen(
        [sys.executable, "-m", "corvel", "batch", "hue", *map(str, paths), "-o", str(out),
         "--hue", "30", "--workers", "2"], stderr=subprocess.PIPE, text=True,
        start_new_session=True, preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and len(list(out.glob("*.png"))) < 2:
        time.sleep(0.05)
    os.killpg(batch.pid, signal.SIGINT)
    _, err = batch.communicate(timeout=60)
    assert batch.returncode == 130, err
    done = int(err.split("interrupted: ")[1].split(" of ")[0])
    names = sorted(os.listdir(out))
    assert 2 <= done < 30 and not [n for n in names if n.startswith(".")], err
    for name in names:  # whole files, the job's bytes
        assert np.array_equal(np.asarray(Image.open(out / name)), corvel.hue_image(
            np.asarray(Image.open(tmp_path / "in" / name)), 30, threads=1))


def test_the_dashboard_says_where_it_is(tmp_path):
    source = tmp_path / "p.png"
    Image.fromarray(np.zeros((4, 4, 3), np.uint8)).save(source)
    err = io.StringIO()
    status = corvel_command.main(["batch", "hue", str(source), "-o", str(tmp_path / "out"),
                                  "--hue", "3", "--workers", "1", "--dashboard", "127.0.0.1:0"],
                                 stderr=err)
    line = err.getvalue()
    assert status == 0 and line.startswith("corvel: Dask's pages at http://127.0.0.1:"), line
    assert "/info/main/workers.html" in line and "127.0.0.1:0/" not in line
