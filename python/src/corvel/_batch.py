"""corvel.batch: the tool's file jobs over a folder of photos on Dask
distributed, one task a file, each output whole or absent."""
from __future__ import annotations

import contextlib
import logging
import os
import re
import socket
import sys
import time
from dataclasses import dataclass
from typing import (Any, Callable, Dict, Iterator, List, Literal, Optional, Sequence,
                    SupportsIndex, TextIO, Tuple, Union)

from . import _corvel
from . import (ToneSettings, _file_options, _integer, _path, _shift, _tone_tuple, _INT32)

_PathLike = Union[str, "os.PathLike[str]"]
Status = Literal["written", "skipped", "failed"]

# The tool's extension for each output format (FormatExtension).
EXTENSIONS = {"png": ".png", "jpeg": ".jpg", "tiff": ".tif", "webp": ".webp"}

# How long an interrupted batch waits for the files being written.
_INTERRUPT_WAIT = 5.0

SHARED_DIRECTORY = "the output directory must be shared by every worker at the same path"


@dataclass(frozen=True)
class ToneJob:
    """The tone job of ``corvel tone``: settings, and depth 8 or 16 for the
    output (None: each input's)."""

    settings: ToneSettings
    depth: Optional[int] = None

    def __post_init__(self) -> None:
        if not isinstance(self.settings, ToneSettings):
            raise TypeError(f"settings must be a ToneSettings, not {type(self.settings).__name__}")
        if self.depth is not None:
            bits = _integer("depth", self.depth, 8, 16)
            if bits not in (8, 16):
                raise ValueError(f"depth must be 8 or 16, not {bits}")
            object.__setattr__(self, "depth", bits)

    def run(self, src: bytes, dst: bytes, given: _corvel.FileTuple
            ) -> Tuple[bool, str, List[Tuple[str, str]]]:
        return _corvel.tone_file(src, dst, _tone_tuple(self.settings), self.depth or 0, given)


@dataclass(frozen=True)
class HueJob:
    """The hue job of ``corvel hue``: degrees of hue (any integer, taken
    modulo 360) and a saturation shift in 1/200 of the full range."""

    hue: int
    saturation: int = 0

    def __post_init__(self) -> None:
        object.__setattr__(self, "hue", _shift("hue", self.hue, lambda v: v % 360))
        object.__setattr__(self, "saturation", _shift(
            "saturation", self.saturation, lambda v: max(_INT32[0], min(_INT32[1], v))))

    def run(self, src: bytes, dst: bytes, given: _corvel.FileTuple
            ) -> Tuple[bool, str, List[Tuple[str, str]]]:
        return _corvel.hue_file(src, dst, self.hue, self.saturation, given)


@dataclass(frozen=True)
class BatchResult:
    """What became of one file: status "written", "skipped" (its output
    was newer than it) or "failed", with the message (the tool's line for
    a job that failed) and the warnings of its job."""

    input: str
    output: str
    status: Status
    error: Optional[str] = None
    warnings: Tuple[str, ...] = ()


class BatchInterrupted(KeyboardInterrupt):
    """A batch stopped by KeyboardInterrupt (Ctrl-C): the pending files were
    cancelled and the temporary files of its outputs removed. ``results``
    holds the files that were done, ``total`` the number in the batch."""

    def __init__(self, results: List[BatchResult], total: int) -> None:
        super().__init__(f"{len(results)} of {total} files were done")
        self.results = results
        self.total = total


def output_path(file: str, out_dir: str, format: Optional[str] = None) -> str:
    """DIR/NAME for FILE, with the format's extension in place of NAME's
    when format is given, as the tool's -o DIR names it."""
    name = file.rsplit("/", 1)[-1]
    if format is not None:
        dot = name.rfind(".")
        if dot > 0:
            name = name[:dot]
        name += EXTENSIONS[format]
    # "out/" and "out//" are "out", but "/" stays the root.
    return out_dir.rstrip("/") + "/" + name


def plan_outputs(files: Sequence[str], out_dir: str, format: Optional[str] = None
                 ) -> List[Tuple[str, str]]:
    """(input, output) for every file; ValueError when two would be written
    to one output, before anything runs."""
    plan = []
    outputs = set()
    for file in files:
        if file == "-":
            raise ValueError("standard input cannot be one of many files")
        output = output_path(file, out_dir, format)
        if output in outputs:
            raise ValueError(f"two files would be written to {quote(output)}")
        outputs.add(output)
        plan.append((file, output))
    return plan


def quote(text: str) -> str:
    """A name in the tool's quotes, control characters escaped, so that a
    message stays on one line."""
    escaped = text.replace("\\", "\\\\").replace("'", "\\'")
    escaped = re.sub(r"[\x00-\x1f\x7f]", lambda m: {"\n": "\\n", "\t": "\\t"}.get(
        m.group(), f"\\x{ord(m.group()):02x}"), escaped)
    return f"'{escaped}'"


# The tool's temporary file for an output (TemporaryName in
# formats/output_file.cpp): "." NAME ".corvel-" and mkstemp's six letters or
# digits, NAME cut at a whole UTF-8 character to fit NAME_MAX.
_NAME_MAX = 255
_SUFFIX = b".corvel-"
_RANDOM = re.compile(rb"[A-Za-z0-9]{6}")


def temporary_prefix(name: bytes) -> bytes:
    room = _NAME_MAX - 1 - (len(_SUFFIX) + 6)
    if len(name) > room:
        cut = room
        while cut > 0 and name[cut] & 0xC0 == 0x80:
            cut -= 1
        name = name[:cut]
    return b"." + name + _SUFFIX


def stale_temporaries(outputs: Sequence[str]) -> List[str]:
    """The temporary files left beside these outputs by a job that was
    killed: only names of exactly the tool's pattern for one of them."""
    prefixes: Dict[bytes, set] = {}
    for output in outputs:
        # The tool writes beside the file a symbolic link leads to.
        target = os.fsencode(os.path.realpath(output))
        directory, name = os.path.split(target)
        prefixes.setdefault(directory, set()).add(temporary_prefix(name))
    found = []
    for directory, wanted in prefixes.items():
        try:
            entries = os.listdir(directory)
        except OSError:
            continue
        for entry in entries:
            if len(entry) > 6 and _RANDOM.fullmatch(entry[-6:]) and entry[:-6] in wanted:
                found.append(os.fsdecode(os.path.join(directory, entry)))
    return sorted(found)


def remove_stale_temporaries(outputs: Sequence[str]) -> int:
    """Removes what stale_temporaries finds; returns how many were removed."""
    removed = 0
    for path in stale_temporaries(outputs):
        with contextlib.suppress(FileNotFoundError):
            os.unlink(path)
            removed += 1
    return removed


def up_to_date(input: str, output: str) -> bool:
    """Whether output exists and was modified after input (--skip-existing)."""
    try:
        made = os.stat(output).st_mtime_ns
        source = os.stat(input).st_mtime_ns
    except OSError:
        return False
    return made > source


def _count(n: int, one: str, many: str) -> str:
    return f"{n} {one if n == 1 else many}"


def summary(results: Sequence[BatchResult]) -> Optional[str]:
    """The tool's summary line for a batch (without "corvel: "): None when
    every file was written."""
    written = sum(r.status == "written" for r in results)
    skipped = sum(r.status == "skipped" for r in results)
    failed = len(results) - written - skipped
    total = _count(len(results), "file", "files")
    if failed:
        line = f"{failed} of {total} failed"
        other = written + skipped
        if other and not skipped:
            line += f"; the other {written} {'was' if written == 1 else 'were'} written"
        elif other:
            line += f"; of the other {other}, {written} {'was' if written == 1 else 'were'} " \
                    f"written and {skipped} skipped"
        return line
    if skipped:
        return f"{total}: {written} written, {skipped} skipped (up to date)"
    return None


def exit_status(results: Sequence[BatchResult]) -> int:
    """0 when every file was written or skipped, else 1."""
    return 0 if all(r.status != "failed" for r in results) else 1


def _worker_run(job: Union[ToneJob, HueJob], src: str, dst: str, given: _corvel.FileTuple
                ) -> Tuple[bool, str, List[str], str]:
    """The task of one file, on a worker: (done, error, warnings, where)."""
    where = socket.gethostname()
    directory = os.path.dirname(dst) or "."
    if not os.path.isdir(directory):
        return (False, f"{quote(directory)} is not a directory on the worker at {where}: "
                       f"{SHARED_DIRECTORY}", [], where)
    done, error, reported = job.run(_path("src", src), _path("dst", dst), given)
    return done, error, [message for _, message in reported], where


class Progress:
    """A progress line on a terminal, redrawn in place: files done of the
    total, the rate, the time left and the failures so far."""

    def __init__(self, stream: TextIO, total: int, show: bool) -> None:
        self.stream, self.total, self.show = stream, total, show
        self.done = self.failed = 0
        self.start = time.monotonic()
        self.drawn = 0.0
        self.visible = False

    @staticmethod
    def wanted(stream: TextIO, quiet: bool = False) -> bool:
        try:
            return not quiet and stream.isatty()
        except (AttributeError, ValueError):
            return False

    def line(self, now: float) -> str:
        text = f"corvel batch: {self.done} of {self.total} files"
        elapsed = now - self.start
        if self.done and elapsed >= 1.0:
            rate = self.done / elapsed
            left = (self.total - self.done) / rate
            text += f", {rate:.3g} files/s, {int(left) // 60}:{int(left) % 60:02} left"
        if self.failed:
            text += f", {self.failed} failed"
        return text

    def advance(self, result: BatchResult) -> None:
        self.done += 1
        self.failed += result.status == "failed"
        self.draw()

    def draw(self, force: bool = False) -> None:
        now = time.monotonic()
        if not self.show or (not force and now - self.drawn < 0.2 and self.done < self.total):
            return
        self.drawn = now
        self.stream.write("\r\x1b[K" + self.line(now))
        self.stream.flush()
        self.visible = True

    def clear(self) -> None:
        if self.visible:
            self.stream.write("\r\x1b[K")
            self.stream.flush()
            self.visible = False


@contextlib.contextmanager
def local_client(workers: Optional[int], retries: int, dashboard: Optional[str] = None
                 ) -> Iterator[Any]:
    """A LocalCluster of worker processes of one thread each (workers, by
    default one per core) and its client, closed on every way out. A task
    whose worker dies is run again on another up to retries times."""
    import dask
    from dask.distributed import Client, LocalCluster

    count = workers if workers is not None else _corvel.default_threads()
    with dask.config.set({"distributed.scheduler.allowed-failures": retries}):
        cluster = LocalCluster(n_workers=count, threads_per_worker=1, processes=True,
                               host="127.0.0.1", dashboard_address=dashboard,
                               silence_logs=logging.ERROR)
    try:
        client = Client(cluster)
        try:
            yield client
        finally:
            client.close()
    finally:
        cluster.close()


_FILE_OPTIONS = ("format", "quality", "lossless", "compression", "strip", "sampling",
                 "max_pixels", "max_memory", "threads")


@dataclass
class _Report:
    """What the command line shows as a batch goes: called on the client."""

    started: Callable[[Any], None] = lambda client: None
    finished: Callable[[BatchResult], None] = lambda result: None
    progress: Optional[Callable[[int], "Progress"]] = None


def batch(files: Sequence[_PathLike], out_dir: _PathLike, job: Union[ToneJob, HueJob], *,
          client: Any = None, workers: Optional[SupportsIndex] = None,
          skip_existing: bool = False, retries: SupportsIndex = 2, progress: bool = False,
          dashboard: Optional[str] = None, _report: Optional[_Report] = None,
          **file_options: Any) -> List[BatchResult]:
    """Runs job (ToneJob or HueJob) on every file into out_dir/NAME on Dask
    distributed, one task a file, and returns a BatchResult for each, in the
    order of files.

    client         a dask.distributed.Client of a running cluster; None starts
                   a LocalCluster of ``workers`` processes of one thread each
                   (default: one per core; its dashboard at ``dashboard``, an
                   address such as ":8787", else off), closed at the end
    skip_existing  skip a file whose output exists and is newer than it
    retries        runs again of a task that raised; on a LocalCluster also the
                   runs again of a task whose worker died (a cluster of your
                   own allows its distributed.scheduler.allowed-failures)
    progress       a progress line on stderr when it is a terminal
    file_options   tone_file's: format, quality, lossless, compression, strip,
                   sampling, max_pixels, max_memory, threads (default 1 a
                   file: the files run side by side)

    The outputs are as the tool's ``-o DIR`` names them (with format, its
    extension); out_dir is made when missing, and two files that would be
    written to one output are refused (ValueError) before anything runs.
    A file whose job fails (damaged, unsupported) is a failed result, not
    run again; a worker that dies costs the run again of its files. Every
    output is whole or absent: the temporary files of these outputs left
    by killed jobs are removed at the start and at the end. out_dir must
    be the same directory for every worker and this process; an output a
    worker wrote that is not seen here is a failure that says so.
    KeyboardInterrupt cancels the pending files and raises BatchInterrupted.
    """
    if not isinstance(job, (ToneJob, HueJob)):
        raise TypeError(f"job must be a ToneJob or HueJob, not {type(job).__name__}")
    unknown = sorted(set(file_options) - set(_FILE_OPTIONS))
    if unknown:
        raise TypeError(f"unknown file option {unknown[0]!r}")
    if client is not None and workers is not None:
        raise ValueError("give client or workers, not both")
    count = None if workers is None else _integer("workers", workers, 1, 1 << 16)
    tries = _integer("retries", retries, 0, 1000)
    options = {"threads": 1, **file_options}
    given = _file_options(*(options.get(name, _DEFAULTS[name]) for name in _FILE_OPTIONS))
    names = [os.fsdecode(_path("files", f)) for f in files]
    directory = os.fsdecode(_path("out_dir", out_dir))
    plan = plan_outputs(names, directory, options.get("format"))
    report = _report or _Report()
    if not plan:
        return []
    if not os.path.isdir(directory):
        os.mkdir(directory)
    outputs = [output for _, output in plan]
    remove_stale_temporaries(outputs)
    results: List[Optional[BatchResult]] = [None] * len(plan)
    if report.progress is not None:
        shown = report.progress(len(plan))
    else:
        shown = Progress(sys.stderr, len(plan), progress and Progress.wanted(sys.stderr))
    try:
        todo = []
        for index, (src, dst) in enumerate(plan):
            if skip_existing and up_to_date(src, dst):
                results[index] = BatchResult(src, dst, "skipped")
                shown.advance(results[index])
                report.finished(results[index])
            else:
                todo.append(index)
        if todo:
            with contextlib.ExitStack() as stack:
                if client is None:
                    client = stack.enter_context(local_client(count, tries, dashboard))
                report.started(client)
                _run(client, job, plan, todo, given, tries, results, shown, report)
    except KeyboardInterrupt:
        shown.clear()
        remove_stale_temporaries(outputs)
        raise BatchInterrupted([r for r in results if r is not None], len(plan)) from None
    finally:
        shown.clear()
    remove_stale_temporaries(outputs)
    return [r for r in results if r is not None]


_DEFAULTS: Dict[str, Any] = {"format": None, "quality": None, "lossless": False,
                             "compression": None, "strip": False, "sampling": None,
                             "max_pixels": 1 << 28, "max_memory": 512, "threads": 1}


def _outcome(future: Any, src: str, dst: str) -> BatchResult:
    from dask.distributed import KilledWorker

    if future.status == "cancelled":
        return BatchResult(src, dst, "failed", "cancelled")
    if future.status == "error":
        problem = future.exception()
        if isinstance(problem, KilledWorker):
            message = ("every worker that ran it died (killed, out of memory or lost), "
                       "so it was given up")
        else:
            message = f"{type(problem).__name__}: {problem}"
        return BatchResult(src, dst, "failed", message)
    done, error, warned, where = future.result()
    if not done:
        if "No such file or directory" in error and os.path.exists(src):
            error += f"; {quote(src)} is here: the input files must be shared by every " \
                     f"worker at the same path"
        return BatchResult(src, dst, "failed", error, tuple(warned))
    if not os.path.exists(dst):
        return BatchResult(src, dst, "failed",
                           f"written by the worker at {where}, but {quote(dst)} is not here: "
                           f"{SHARED_DIRECTORY}", tuple(warned))
    return BatchResult(src, dst, "written", None, tuple(warned))


def _run(client: Any, job: Union[ToneJob, HueJob], plan: List[Tuple[str, str]],
         todo: List[int], given: _corvel.FileTuple, retries: int,
         results: List[Optional[BatchResult]], shown: Progress, report: _Report) -> None:
    from dask.distributed import as_completed, wait

    futures = client.map(_worker_run, [job] * len(todo), [plan[i][0] for i in todo],
                         [plan[i][1] for i in todo], [given] * len(todo),
                         pure=False, retries=retries)
    index_of = {future.key: i for future, i in zip(futures, todo)}

    def finish(future: Any) -> None:
        i = index_of[future.key]
        if results[i] is None:
            results[i] = _outcome(future, *plan[i])
            shown.advance(results[i])
            report.finished(results[i])

    try:
        for future in as_completed(futures):
            finish(future)
    except KeyboardInterrupt:
        # The files being written may finish; the others are dropped.
        try:
            processing = {key for keys in client.processing().values() for key in keys}
            running = [f for f in futures if f.key in processing and not f.done()]
            client.cancel([f for f in futures if f.key not in processing])
            if running:
                with contextlib.suppress(TimeoutError):
                    wait(running, timeout=_INTERRUPT_WAIT)
            for future in futures:
                if future.done() and future.status != "cancelled":
                    finish(future)
        finally:
            client.cancel([f for f in futures if not f.done()])
        raise
