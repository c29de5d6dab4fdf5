"""python3 -m corvel batch and corvel.batch on real Dask clusters: a
scheduler and two workers of their own processes (as `dask scheduler` and
`dask worker` start them) for 200 mixed files, a worker killed while it
writes, and a batch interrupted and resumed; LocalClusters through --workers
and workers=. Every output is compared byte for byte with the corvel tool's
on the same file."""
import atexit
import contextlib
import functools
import os
import re
import signal
import socket
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

import corvel
from png_codec import write_png

distributed = pytest.importorskip("distributed")

TONE = ["--gamma", "1.4", "--curve", "64:72,192:200"]
HUE = ["--hue", "120", "--saturation", "-30"]
TIMEOUT = 60  # seconds for any one command or wait: a hang fails, it does not block the suite
# Dask serves its HTTP pages with --no-dashboard too, by default on :8787 of
# every interface: here on a free port of the loopback only.
LOOPBACK_HTTP = ["--dashboard-address", "127.0.0.1:0"]
TEMPORARY = re.compile(r"^\..+\.corvel-.{6}$")  # the safe write's .NAME.corvel-XXXXXX


def _free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def _end_group(process):
    """Stops a process started in a session of its own and everything it
    started (a nanny's worker), then reaps it."""
    with contextlib.suppress(ProcessLookupError):
        os.killpg(process.pid, signal.SIGTERM)
    with contextlib.suppress(subprocess.TimeoutExpired):
        process.wait(timeout=15)
    with contextlib.suppress(ProcessLookupError):
        os.killpg(process.pid, signal.SIGKILL)
    process.wait()


_started = []  # every process group of this module, ended at exit if a teardown was skipped
atexit.register(lambda: [_end_group(p) for p in _started if p.poll() is None])


def _spawn(command, **options):
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, start_new_session=True,
                               **options)
    _started.append(process)
    return process


class Cluster:
    """A scheduler on 127.0.0.1 and two workers of two threads, each under a
    nanny: the nanny starts a new worker when one is killed, as a deployed
    cluster does, so the suite goes on with two, and the kill is of the
    worker process alone (its pid from client.run), the one that holds the
    files. The processes run this interpreter, so they import this corvel."""

    def __init__(self, directory):
        self.directory = directory
        self.processes = []
        self.client = None

    def _start(self, name, *arguments):
        log = self.directory / f"{name}.log"
        with open(log, "wb") as out:
            self.processes.append((_spawn([sys.executable, "-m", *arguments], stdout=out,
                                          stderr=subprocess.STDOUT, cwd=self.directory), log))

    def start(self):
        port = _free_port()
        self.address = f"tcp://127.0.0.1:{port}"
        # Left behind by a suite killed outright, the scheduler closes when
        # idle and its workers when it is gone.
        self._start("scheduler", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
                    "--port", str(port), "--no-dashboard", *LOOPBACK_HTTP,
                    "--idle-timeout", str(5 * TIMEOUT))
        for k in (1, 2):
            self._start(f"worker{k}", "distributed.cli.dask_worker", self.address,
                        "--nthreads", "2", "--no-dashboard", *LOOPBACK_HTTP, "--nanny",
                        "--local-directory", str(self.directory / f"worker{k}"),
                        "--death-timeout", str(TIMEOUT))
        self.client = distributed.Client(self.address, timeout=TIMEOUT)
        self.wait_for_workers()

    def wait_for_workers(self):
        self.client.wait_for_workers(2, timeout=TIMEOUT)
        pids = self.worker_pids()
        assert len(pids) == 2 and len(set(pids.values())) == 2, pids

    def worker_pids(self):
        return self.client.run(os.getpid)

    def stop(self):
        if self.client is not None:
            self.client.close()
        for process, _ in reversed(self.processes):
            _end_group(process)

    def logs(self):
        return "\n".join(f"--- {log.name}:\n" + "\n".join(log.read_text().splitlines()[-40:])
                         for _, log in self.processes)


@pytest.fixture(scope="module")
def cluster_processes(tmp_path_factory):
    cluster = Cluster(tmp_path_factory.mktemp("cluster"))
    try:
        try:
            cluster.start()
        except BaseException:
            print(cluster.logs())
            raise
        yield cluster
    finally:
        cluster.stop()
    assert all(process.poll() is not None for process, _ in cluster.processes)


@pytest.fixture
def cluster(cluster_processes):
    """The module's cluster with two workers; its logs are shown when the test fails."""
    try:
        cluster_processes.wait_for_workers()
        yield cluster_processes
    finally:
        print(cluster_processes.logs())


@pytest.fixture(autouse=True)
def _no_batch_left():
    """A test that fails halfway leaves no batch process running."""
    before = len(_started)
    yield
    for process in _started[before:]:
        if process.poll() is None:
            _end_group(process)


class Batch:
    """python3 -m corvel batch as a process (a session of its own, ended
    with everything it started if it hangs)."""

    def __init__(self, *arguments):
        self.command = [sys.executable, "-m", "corvel", "batch", *map(str, arguments), "--quiet"]
        self.process = _spawn(self.command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True)

    def finish(self, timeout=TIMEOUT):
        try:
            _, self.stderr = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            _end_group(self.process)
            pytest.fail(f"{' '.join(self.command)} did not finish in {timeout} s")
        self.lines = [line for line in self.stderr.splitlines() if line.startswith("corvel: ")]
        return self.process.returncode


def run_batch(*arguments):
    batch = Batch(*arguments)
    batch.finish()
    return batch


def summary_counts(line):
    """{'failed': n, 'written': n, 'skipped': n} read from a summary line."""
    counts = {"failed": 0, "written": 0, "skipped": 0}
    failed = re.search(r"(\d+) of (\d+) files? failed", line)
    if failed:
        counts["failed"] = int(failed.group(1))
    for key in ("written", "skipped"):
        found = re.search(rf"(\d+)(?: \w+)* {key}", line)
        if found:
            counts[key] = int(found.group(1))
    return counts


def batch_line(tool_line, path):
    """The batch's line for a file the tool fails on: `corvel: FILE: message`,
    the tool's message after the file's name as given."""
    quoted = f"corvel: '{path}': "
    assert tool_line.startswith(quoted), tool_line
    return f"corvel: {path}: " + tool_line[len(quoted):]


@contextlib.contextmanager
def time_limit(seconds=TIMEOUT):
    """A TimeoutError in this thread (the main one) after seconds, for work
    done in this process: the batch closes its LocalCluster on the way out."""
    def expired(signum, frame):
        raise TimeoutError(f"not done in {seconds} s")
    previous = signal.signal(signal.SIGALRM, expired)
    signal.alarm(seconds)
    try:
        yield
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGALRM, previous)


def listing(directory):
    return sorted(p.name for p in Path(directory).iterdir())


def temporaries(directory):
    return [name for name in listing(directory) if TEMPORARY.match(name)]


# Test files ------------------------------------------------------------------

def _pixels(rng, height, width, channels, dtype=np.uint8):
    """A gradient under noise: JPEG and WebP see something like a photo."""
    top = np.iinfo(dtype).max
    y, x = np.mgrid[0:height, 0:width]
    ramp = (x * 0.6 + y * 0.4) / max(1, width * 0.6 + height * 0.4) * top
    noise = rng.normal(0, top * 0.08, (height, width, channels))
    planes = np.clip(ramp[..., None] * (1 - 0.3 * np.arange(channels)) + noise, 0, top)
    image = planes.astype(dtype)
    if channels in (2, 4):
        image[..., -1] = rng.integers(0, top + 1, (height, width), dtype=dtype)  # alpha of every value
    return image if channels > 1 else image[..., 0]


def _pillow(mode, extension, channels, **save):
    def make(path, pixels_of, tool):
        image = Image.fromarray(pixels_of(channels))
        if mode == "P":
            image = image.quantize(64)
        image.save(path.with_suffix(extension), **save)
        return path.with_suffix(extension)
    return make


def _png16(channels):
    def make(path, pixels_of, tool):
        write_png(path.with_suffix(".png"), pixels_of(channels, np.uint16))
        return path.with_suffix(".png")
    return make


def _tiff16(channels):
    """RGB(A) TIFF of 16 bits, which Pillow does not write: the tool's
    identity tone of a 16-bit PNG."""
    def make(path, pixels_of, tool):
        source = path.with_name(path.name + "-source.png")
        write_png(source, pixels_of(channels, np.uint16))
        tool.run("tone", source, path.with_suffix(".tif"), "--quiet")
        source.unlink()
        return path.with_suffix(".tif")
    return make


# Every colour type each format holds, 8 and 16 bits where it has them.
KINDS = {
    "png-grey8": _pillow("L", ".png", 1),
    "png-greyalpha8": _pillow("LA", ".png", 2),
    "png-rgb8": _pillow("RGB", ".png", 3),
    "png-rgba8": _pillow("RGBA", ".png", 4),
    "png-palette": _pillow("P", ".png", 3),
    "png-grey16": _png16(1),
    "png-greyalpha16": _png16(2),
    "png-rgb16": _png16(3),
    "png-rgba16": _png16(4),
    "tiff-grey8": _pillow("L", ".tif", 1, compression="tiff_deflate"),
    "tiff-rgb8": _pillow("RGB", ".tif", 3, compression="tiff_deflate"),
    "tiff-rgba8": _pillow("RGBA", ".tif", 4),
    "tiff-grey16": _pillow("I;16", ".tiff", 1),
    "tiff-rgb16": _tiff16(3),
    "tiff-rgba16": _tiff16(4),
    "jpeg-grey": _pillow("L", ".jpg", 1, quality=85),
    "jpeg-rgb420": _pillow("RGB", ".jpg", 3, quality=85, subsampling="4:2:0"),
    "jpeg-rgb444": _pillow("RGB", ".jpeg", 3, quality=92, subsampling="4:4:4"),
    "webp-rgb": _pillow("RGB", ".webp", 3, quality=80),
    "webp-rgba": _pillow("RGBA", ".webp", 4, quality=80),
    "webp-lossless": _pillow("RGBA", ".webp", 4, lossless=True),
}
KINDS_INDEX = {kind: k for k, kind in enumerate(KINDS)}


def make_mixed(directory, tool, count, seed):
    """count small files, the kinds in turn, 9 to 300 pixels a side."""
    rng = np.random.default_rng(seed)
    directory.mkdir()
    jobs = []
    for k in range(count):
        kind = list(KINDS)[k % len(KINDS)]
        height, width = int(rng.integers(9, 160)), int(rng.integers(9, 300))
        pixels_of = functools.partial(_pixels, np.random.default_rng(rng.integers(1 << 32)),
                                      height, width)
        jobs.append((KINDS[kind], directory / f"{k:03}-{kind}", pixels_of))
    with ThreadPoolExecutor(4) as pool:
        return list(pool.map(lambda job: job[0](job[1], job[2], tool), jobs))


def make_large(directory, count, seed):
    """count 1000 x 800 RGB PNGs: smooth, so that --compression 12 takes a
    good part of a second each and a worker can be caught writing."""
    rng = np.random.default_rng(seed)
    directory.mkdir()
    y, x = np.mgrid[0:800, 0:1000]
    paths = []
    for k in range(count):
        base = np.stack([x * 255 // 999, y * 255 // 799, (x * y // (2000 + 97 * k)) % 256], -1)
        pixels = base + rng.integers(0, 3, base.shape)
        paths.append(directory / f"large{k:02}.png")
        Image.fromarray(np.clip(pixels, 0, 255).astype(np.uint8)).save(paths[-1], compress_level=1)
    return paths


def tool_outputs(tool, command, files, directory, *options):
    """What `corvel COMMAND FILE DIR/NAME OPTIONS` gives for each file:
    {name: bytes} for those it writes, {name: its error line} for the others."""
    directory.mkdir()

    def one(path):
        done = tool.run(command, path, directory / path.name, *options, "--quiet", check=False)
        if done.returncode == 0:
            assert done.stderr == "", done.stderr  # the options give no warning
            return path.name, (directory / path.name).read_bytes()
        assert done.returncode == 1 and len(done.stderr.splitlines()) == 1, done.stderr
        return path.name, done.stderr.strip()

    with ThreadPoolExecutor(4) as pool:
        return dict(pool.map(one, files))


def assert_outputs(out_dir, expected):
    """OUT holds exactly the tool's outputs, byte for byte, and nothing else."""
    written = {name: data for name, data in expected.items() if isinstance(data, bytes)}
    present = set(listing(out_dir))
    assert present == set(written), \
        f"missing: {sorted(set(written) - present)}, not expected: {sorted(present - set(written))}"
    different = [name for name, data in written.items() if (out_dir / name).read_bytes() != data]
    assert not different, f"{len(different)} outputs differ from the tool's: {different[:10]}"


@pytest.fixture(scope="module")
def mixed(tmp_path_factory, tool):
    """200 files of every kind, one of them a PNG cut short, and the tool's outputs."""
    root = tmp_path_factory.mktemp("mixed")
    files = make_mixed(root / "in", tool, 200, seed=23)
    damaged = files[6 * len(KINDS) + KINDS_INDEX["png-rgb8"]]
    data = damaged.read_bytes()
    damaged.write_bytes(data[:len(data) // 2])
    return files, damaged, tool_outputs(tool, "tone", files, root / "tool", *TONE)


@pytest.fixture(scope="module")
def large(tmp_path_factory, tool):
    """32 files slow to write, and the tool's outputs at --compression 12."""
    root = tmp_path_factory.mktemp("large")
    files = make_large(root / "in", 32, seed=5)
    return files, tool_outputs(tool, "tone", files, root / "tool", *TONE, "--compression", "12")


# The batch --------------------------------------------------------------------

def test_two_hundred_mixed_files_and_a_damaged_one(cluster, mixed, tmp_path):
    files, damaged, expected = mixed
    out = tmp_path / "out"
    batch = run_batch("tone", *files, *TONE, "--scheduler", cluster.address, "-o", out)

    assert batch.process.returncode == 1, batch.stderr
    # The tool's message for the damaged file, once, then the tool's summary,
    # and nothing else.
    assert batch.stderr.splitlines() == [
        batch_line(expected[damaged.name], damaged),
        "corvel: 1 of 200 files failed; the other 199 were written"], batch.stderr
    assert_outputs(out, expected)


def _open_temporaries(pid, out_dir):
    """The temporary files of out_dir that process pid has open."""
    found = []
    with contextlib.suppress(FileNotFoundError):
        for fd in os.listdir(f"/proc/{pid}/fd"):
            with contextlib.suppress(FileNotFoundError):
                target = Path(os.readlink(f"/proc/{pid}/fd/{fd}"))
                if target.parent == out_dir and TEMPORARY.match(target.name):
                    found.append(target)
    return found


def _children(pid):
    """The processes pid started (a LocalCluster's workers, among others)."""
    found = []
    for task in os.listdir(f"/proc/{pid}/task"):
        with contextlib.suppress(FileNotFoundError):
            found += map(int, Path(f"/proc/{pid}/task/{task}/children").read_text().split())
    return found


def kill_a_writer(batch, candidates, out_dir):
    """SIGKILLs the first of the processes candidates() gives that is seen
    with a temporary file of out_dir open, and returns its pid; the kill
    leaves those files behind."""
    deadline = time.monotonic() + TIMEOUT
    while True:
        assert batch.process.poll() is None, "the batch ended before a worker was caught writing"
        assert time.monotonic() < deadline, "no worker was seen writing"
        for pid in candidates():
            open_files = _open_temporaries(pid, out_dir)
            if open_files:
                os.kill(pid, signal.SIGKILL)
                left = [path for path in open_files if path.exists()]
                assert left, "the worker renamed its files before the kill: make the files slower"
                return pid
        time.sleep(0.005)


def test_a_worker_killed_while_it_writes(cluster, large, tmp_path):
    files, expected = large
    out = tmp_path / "out"
    out.mkdir()
    pids = cluster.worker_pids()
    batch = Batch("tone", *files, *TONE, "--compression", "12",
                  "--scheduler", cluster.address, "-o", out)
    victim = kill_a_writer(batch, pids.values, out)

    assert batch.finish() == 0, batch.stderr
    assert batch.stderr == ""
    assert_outputs(out, expected)  # the half-written files of the killed worker cleared too
    assert victim not in cluster.worker_pids().values()


def test_a_local_worker_killed_while_it_writes(large, tmp_path):
    files, expected = large
    files = files[:12]
    out = tmp_path / "out"
    out.mkdir()
    batch = Batch("tone", *files, *TONE, "--compression", "12", "--workers", "2", "-o", out)
    kill_a_writer(batch, lambda: _children(batch.process.pid), out)

    assert batch.finish() == 0, batch.stderr
    assert batch.stderr == ""
    assert_outputs(out, {path.name: expected[path.name] for path in files})


def _quiet_workers(cluster, directories):
    """Waits until no worker holds a file of these directories open for a
    while: tasks left running by a cancelled batch have ended."""
    directories = [str(d) for d in directories]
    deadline, quiet_since = time.monotonic() + TIMEOUT, None
    while True:
        busy = False
        for pid in cluster.worker_pids().values():
            with contextlib.suppress(FileNotFoundError):
                for fd in os.listdir(f"/proc/{pid}/fd"):
                    with contextlib.suppress(FileNotFoundError):
                        target = os.readlink(f"/proc/{pid}/fd/{fd}")
                        busy = busy or any(target.startswith(d + "/") for d in directories)
        now = time.monotonic()
        quiet_since = None if busy else quiet_since or now
        if quiet_since is not None and now - quiet_since > 1:
            return
        assert now < deadline, "the workers still hold the batch's files"
        time.sleep(0.02)


def test_an_interrupted_batch_resumed(cluster, large, tmp_path):
    files, expected = large
    out = tmp_path / "out"
    out.mkdir()
    command = ["tone", *files, *TONE, "--compression", "12", "--scheduler", cluster.address,
               "-o", out]

    batch = Batch(*command)
    deadline = time.monotonic() + TIMEOUT
    while len([n for n in listing(out) if n in expected]) < len(files) // 2:
        assert batch.process.poll() is None, f"the batch ended before it was interrupted: {batch.stderr}"
        assert time.monotonic() < deadline, "half the outputs did not appear"
        time.sleep(0.01)
    batch.process.send_signal(signal.SIGINT)
    assert batch.finish() == 130, batch.stderr
    assert "Traceback" not in batch.stderr, batch.stderr
    assert temporaries(out) == []
    # Nothing half-written appears later either, from tasks the workers had started.
    _quiet_workers(cluster, [files[0].parent, out])
    assert temporaries(out) == []
    first = {name: (out / name).stat().st_mtime_ns for name in listing(out)}
    assert set(first) <= set(expected) and 0 < len(first) < len(files), sorted(first)
    assert all((out / name).read_bytes() == expected[name] for name in first)

    resumed = run_batch(*command, "--skip-existing")
    assert resumed.process.returncode == 0, resumed.stderr
    assert_outputs(out, expected)
    rewritten = [name for name, mtime in first.items() if (out / name).stat().st_mtime_ns != mtime]
    assert not rewritten, f"{len(rewritten)} of the {len(first)} outputs there were written again"
    assert len(resumed.lines) == 1, resumed.stderr
    assert summary_counts(resumed.lines[0]) == {
        "failed": 0, "written": len(files) - len(first), "skipped": len(first)}, resumed.lines


# LocalCluster -----------------------------------------------------------------

def test_workers_option_starts_a_local_cluster(mixed, tmp_path):
    files, damaged, expected = mixed
    chosen = files[:len(KINDS)] + [damaged]
    out = tmp_path / "out"
    batch = run_batch("tone", *chosen, *TONE, "--workers", "2", "-o", out)
    assert batch.process.returncode == 1, batch.stderr
    assert batch.lines == [batch_line(expected[damaged.name], damaged),
                           f"corvel: 1 of {len(chosen)} files failed; "
                           f"the other {len(chosen) - 1} were written"], batch.stderr
    assert_outputs(out, {path.name: expected[path.name] for path in chosen})


def test_workers_option_says_nothing_of_a_taken_dask_port(mixed, tmp_path):
    """Dask's default port, :8787, taken (as by a cluster of the user's):
    the batch's LocalCluster goes elsewhere without a word."""
    files, _, expected = mixed
    with socket.socket() as holder:
        with contextlib.suppress(OSError):  # taken already: just as good
            holder.bind(("127.0.0.1", 8787))
            holder.listen()
        batch = run_batch("tone", files[0], *TONE, "--workers", "1", "-o", tmp_path / "out")
    assert batch.process.returncode == 0 and batch.stderr == "", batch.stderr
    assert_outputs(tmp_path / "out", {files[0].name: expected[files[0].name]})


def test_batch_function_with_workers(mixed, tool, tmp_path):
    files, damaged, _ = mixed
    # 8-bit files of every format; hue refuses 16 bits, a failure of that file's own.
    eight_bit = [path for path in files[:len(KINDS)] if "16" not in path.name]
    sixteen = files[KINDS_INDEX["png-rgb16"]]
    chosen = eight_bit + [sixteen, damaged]
    expected = tool_outputs(tool, "hue", chosen, tmp_path / "tool", *HUE)
    out = tmp_path / "out"
    out.mkdir()
    # One output there already, newer than its input: skipped; another older
    # than its input: made again.
    present, stale = eight_bit[2].name, eight_bit[3]
    (out / present).write_bytes(expected[present])
    (out / stale.name).write_bytes(b"an old version")
    before = stale.stat().st_mtime_ns - 10**9
    os.utime(out / stale.name, ns=(before, before))

    with time_limit():
        results = corvel.batch([str(path) for path in chosen], str(out),
                               corvel.HueJob(120, -30), workers=2, skip_existing=True)

    assert [(r.input, r.output) for r in results] == [(str(path), str(out / path.name))
                                                       for path in chosen]
    assert {Path(r.input).name: r.status for r in results} == {
        path.name: "skipped" if path.name == present
        else "failed" if path in (sixteen, damaged) else "written" for path in chosen}
    # A failure carries the tool's message; the others none.
    assert {r.input: f"corvel: {r.error}" for r in results if r.error is not None} == {
        str(path): expected[path.name] for path in (sixteen, damaged)}
    assert_outputs(out, expected)
