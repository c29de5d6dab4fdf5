"""python3 -m corvel batch: the command line over corvel.batch, with the
corvel tool's option names, syntax, ranges and messages."""
from __future__ import annotations

import argparse
import os
import re
import signal
import sys
from typing import Any, Callable, Dict, List, NoReturn, Optional, Sequence, TextIO

from . import ToneSettings, _batch

EXIT_FAILURE, EXIT_USAGE, EXIT_INTERRUPTED = 1, 2, 130

_BATCH_USAGE = """\
Usage: python3 -m corvel batch tone FILE... -o DIR [TONE OPTIONS] [--depth 8|16] [OPTIONS]
       python3 -m corvel batch hue FILE... -o DIR --hue DEGREES [--saturation N] [OPTIONS]

Runs corvel tone or corvel hue on every FILE into DIR on Dask distributed,
one task a file: on a LocalCluster of worker processes here, or on a running
cluster (--scheduler). DIR/NAME for each FILE (with --format, the format's
extension), DIR made when missing; two FILEs that would be written to one
output are refused before anything runs. Every output is whole or absent: a
worker killed mid-file leaves its temporary file (.NAME.corvel-XXXXXX),
which the batch removes at the end, and those of earlier runs at the start.
A file that fails (damaged, unsupported) is reported on its own line, not
run again, and the others go on; a file whose worker dies is run again
elsewhere (--retries). DIR and the FILEs must be at the same path on every
worker and here (a shared filesystem).

Exit status: 0 when every file was written or skipped, 1 when one failed
(after a summary line), 2 for a wrong command line, 130 on Ctrl-C (the
pending files cancelled, the batch's temporary files removed).
"""

_ADDRESS = re.compile(r"^(tcp://|tls://)?[\w.\-\[\]]*:\d+$")


class _Usage(Exception):
    pass


class _Parser(argparse.ArgumentParser):
    """argparse with the tool's one line for an error: 'corvel: MESSAGE'."""

    def error(self, message: str) -> NoReturn:
        unknown = re.match(r"unrecognized arguments: (\S+)", message)
        if unknown:
            word = unknown.group(1)
            raise _Usage(f"unknown option {_batch.quote(word)}" if word.startswith("-")
                         else f"unexpected argument {_batch.quote(word)}")
        choice = re.match(r"argument job: invalid choice: '(.*)' \(", message)
        if choice:
            raise _Usage(f"{_batch.quote(choice.group(1))} is not a job: tone or hue")
        if message.startswith("the following arguments are required: job"):
            raise _Usage("needs a job: tone or hue")
        message = message.replace(": expected one argument", " needs a value")
        raise _Usage(re.sub(r"^argument ([^:]+)(: | needs)",
                            lambda m: m.group(1).split("/")[-1] + m.group(2), message))


def _fail_value(option: str, text: str, what: str) -> NoReturn:
    raise argparse.ArgumentTypeError(f"{_batch.quote(text)} {what}")


def _integer(low: int, high: int) -> Callable[[str], int]:
    def parse(text: str) -> int:
        # As strtoll, without its leading blanks: [sign] digits.
        if not re.fullmatch(r"[+-]?[0-9]+", text):
            raise argparse.ArgumentTypeError(f"{_batch.quote(text)} is not a whole number")
        value = int(text)
        if not low <= value <= high:
            raise argparse.ArgumentTypeError(
                f"{_batch.quote(text)} is out of range ({low}..{high})")
        return value
    parse.__name__ = "whole number"
    return parse


_INT32 = _integer(-(2**31), 2**31 - 1)
_FLOAT32_MAX = 3.4028234663852886e38


def _gain(text: str) -> float:
    if not re.fullmatch(r"[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?", text):
        raise argparse.ArgumentTypeError(f"{_batch.quote(text)} is not a decimal number")
    value = float(text)
    if not abs(value) <= _FLOAT32_MAX:
        raise argparse.ArgumentTypeError(
            f"{_batch.quote(text)} is out of range for a 32-bit float")
    return value


def _gamma(text: str) -> int:
    """Tenths, read as decimal digits, so that 2.2 is exactly 22 tenths."""
    match = re.fullmatch(r"([+-]?)([0-9]*)(?:\.([0-9]*))?", text)
    if not match or not (match.group(2) or match.group(3)):
        raise argparse.ArgumentTypeError(f"{_batch.quote(text)} is not a number")
    sign, whole, fraction = match.group(1), match.group(2) or "0", match.group(3) or ""
    if fraction[1:].strip("0"):
        raise argparse.ArgumentTypeError(f"{_batch.quote(text)} is not a multiple of 0.1")
    tenths = (-1 if sign == "-" else 1) * (int(whole) * 10 + int(fraction[:1] or 0))
    if not -128 <= tenths <= 127:
        raise argparse.ArgumentTypeError(f"{_batch.quote(text)} is out of range (-12.8..12.7)")
    return tenths


def _levels(text: str) -> tuple:
    low, colon, high = text.partition(":")
    if not colon:
        raise argparse.ArgumentTypeError(f"{_batch.quote(text)} is not of the form LO:HI")
    level = _integer(0, 255)
    return (level(low), level(high))


def _curve(text: str) -> tuple:
    points: List[tuple] = []
    for item in text.split(","):
        x, colon, y = item.partition(":")
        if not colon:
            raise argparse.ArgumentTypeError(
                f"{_batch.quote(item)} is not a point of the form X:Y")
        try:
            point = (_integer(1, 254)(x), None)
        except argparse.ArgumentTypeError as error:
            raise argparse.ArgumentTypeError(f"X {error}") from None
        try:
            point = (point[0], _integer(0, 255)(y))
        except argparse.ArgumentTypeError as error:
            raise argparse.ArgumentTypeError(f"Y {error}") from None
        if any(p[0] == point[0] for p in points):
            raise argparse.ArgumentTypeError(f"two points at X {point[0]}")
        if len(points) == 10:
            raise argparse.ArgumentTypeError("more than 10 points")
        points.append(point)
    return tuple(points)


def _depth(text: str) -> int:
    if text not in ("8", "16"):
        raise argparse.ArgumentTypeError(f"{_batch.quote(text)} is not 8 or 16")
    return int(text)


def _format(text: str) -> str:
    name = {"jpg": "jpeg"}.get(text.lower(), text.lower())
    if name not in _batch.EXTENSIONS:
        raise argparse.ArgumentTypeError(f"{_batch.quote(text)} is not png, jpeg, tiff or webp")
    return name


def _sampling(text: str) -> str:
    if text not in ("444", "422", "420"):
        raise argparse.ArgumentTypeError(f"{_batch.quote(text)} is not 444, 422 or 420")
    return text


def _directory(text: str) -> str:
    if not text:
        raise argparse.ArgumentTypeError("needs a directory")
    return text


def _parser() -> _Parser:
    parser = _Parser(prog="python3 -m corvel batch", usage=argparse.SUPPRESS,
                     description=_BATCH_USAGE, allow_abbrev=False, add_help=False,
                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("job", choices=("tone", "hue"), help=argparse.SUPPRESS)
    parser.add_argument("files", nargs="*", help=argparse.SUPPRESS)
    add = parser.add_argument_group("Batch options").add_argument
    add("-o", "--output-dir", type=_directory, metavar="DIR",
        help="write every FILE into DIR (made when missing); needed")
    add("--scheduler", metavar="ADDRESS",
        help="the scheduler of a running cluster, e.g. tcp://host:8786 (default: a "
             "LocalCluster here)")
    add("--workers", type=_integer(1, 65536), metavar="N",
        help="worker processes of the LocalCluster, of one thread each (default: one per core)")
    add("--skip-existing", action="store_true",
        help="skip a FILE whose output exists and is newer than it, so that running a "
             "stopped batch again finishes it")
    add("--retries", type=_integer(0, 1000), default=2, metavar="N",
        help="runs again of a file whose task raised or whose worker died (default 2; with "
             "--scheduler a lost worker's files are run again as that scheduler's "
             "distributed.scheduler.allowed-failures says, 3 by default)")
    add("--quiet", action="store_true", help="no progress line")
    add("--dashboard", nargs="?", const=":8787", metavar="ADDRESS",
        help="keep Dask's scheduler pages on (the LocalCluster's at ADDRESS, default :8787; "
             "with --scheduler, that scheduler's link). Without bokeh (Debian 12) they are "
             "/info/main/workers.html (workers, their tasks and logs), /json/counts.json "
             "(task counts), /json/identity.json and /health; /status says bokeh is "
             "missing. Where it is goes to stderr")
    add = parser.add_argument_group(
        "Tone options (batch tone; as corvel tone --help describes them)").add_argument
    add("--brightness", type=_INT32, metavar="N", help="offset added to every level")
    add("--contrast", type=_INT32, metavar="N", help="< 0 compresses, > 0 stretches")
    add("--gain", type=_gain, metavar="F", help="factor on every level (a 32-bit float)")
    add("--gamma", type=_gamma, metavar="G", help="a multiple of 0.1 within -12.8..12.7")
    add("--input-levels", type=_levels, metavar="LO:HI",
        help="input black and white points (default 0:255)")
    add("--output-levels", type=_levels, metavar="LO:HI",
        help="output black and white points (default 0:255)")
    add("--curve", type=_curve, metavar="X:Y[,X:Y...]",
        help="tone curve through 1 to 10 points, X within 1..254 and distinct, Y within 0..255")
    add("--depth", type=_depth, metavar="8|16",
        help="bits per sample of the output (default: the input's)")
    add = parser.add_argument_group(
        "Hue options (batch hue; at least one)").add_argument
    add("--hue", type=_integer(-360, 360), metavar="DEGREES", help="added to every hue, -360..360")
    add("--saturation", type=_integer(-200, 200), metavar="N",
        help="saturation change in 1/200 of the full range, -200..200")
    add = parser.add_argument_group(
        "File options (as corvel tone --help describes them)").add_argument
    add("--format", type=_format, metavar="png|jpeg|tiff|webp", help="the output format")
    add("--quality", type=_integer(1, 100), metavar="N",
        help="JPEG and lossy WebP quality, 1..100 (default 90)")
    add("--lossless", action="store_true", help="WebP without loss")
    add("--sampling", type=_sampling, metavar="444|422|420", help="JPEG chroma sampling")
    add("--compression", type=_integer(0, 12), metavar="N",
        help="PNG: libdeflate level 0..12 (default 10); TIFF: 1..12 (0: libtiff's default)")
    add("--strip", action="store_true", help="write no metadata")
    add("--max-pixels", type=_integer(1, 1 << 28), default=1 << 28, metavar="N",
        help="refuse images of more pixels, 1..268435456 (the default)")
    add("--max-memory", type=_integer(16, 1 << 20), default=512, metavar="MIB",
        help="memory of each file's job in MiB, 16..1048576 (default 512): a worker of T "
             "threads holds up to T times this")
    add("--threads", type=_integer(1, 256), default=1, metavar="N",
        help="threads of each file's job, 1..256 (default 1: the files run side by side)")
    add("-h", "--help", action="store_true", help="this text")
    return parser


_TONE_ONLY = ("brightness", "contrast", "gain", "gamma", "input_levels", "output_levels",
              "curve", "depth")
_HUE_ONLY = ("hue", "saturation")


def _dashboard_words(words: Sequence[str]) -> List[str]:
    """--dashboard takes ADDRESS only when the next word looks like one
    ([HOST]:PORT), so that '--dashboard photo.png' keeps the file."""
    out: List[str] = []
    i = 0
    while i < len(words):
        word = words[i]
        if word == "--":
            return out + list(words[i:])
        if word == "--dashboard":
            if i + 1 < len(words) and _ADDRESS.match(words[i + 1]):
                out += [f"--dashboard={words[i + 1]}"]
                i += 2
                continue
            out.append("--dashboard=:8787")
        else:
            out.append(word)
        i += 1
    return out


def parse(words: Sequence[str]) -> argparse.Namespace:
    """The batch's command line (after 'batch'); _Usage for a wrong one."""
    parser = _parser()
    if any(w in ("-h", "--help") for w in words[: words.index("--") if "--" in words else None]):
        args = argparse.Namespace(help=True, text=parser.format_help())
        return args
    args = parser.parse_intermixed_args(_dashboard_words(words))
    given = {name for name in vars(args) if getattr(args, name) not in (None, False)}
    other = set(_HUE_ONLY if args.job == "tone" else _TONE_ONLY) & given
    if other:
        name = "--" + sorted(other)[0].replace("_", "-")
        raise _Usage(f"{name} is not an option of {args.job}")
    if not args.files:
        raise _Usage(f"{args.job}: needs at least one FILE")
    if args.output_dir is None:
        raise _Usage(f"{args.job}: needs -o DIR")
    if args.scheduler is not None and args.workers is not None:
        raise _Usage("--scheduler and --workers exclude each other")
    if args.job == "hue" and args.hue is None and args.saturation is None:
        raise _Usage("hue: needs --hue or --saturation")
    return args


def job_of(args: argparse.Namespace) -> Any:
    if args.job == "hue":
        return _batch.HueJob(args.hue or 0, args.saturation or 0)
    settings: Dict[str, Any] = {}
    for name in ("brightness", "contrast", "gain", "input_levels", "output_levels"):
        if getattr(args, name) is not None:
            settings[name] = getattr(args, name)
    if args.gamma is not None:
        settings["gamma"] = args.gamma / 10
    if args.curve is not None:
        settings["curve_points"] = args.curve
    return _batch.ToneJob(ToneSettings(**settings), args.depth)


def file_options(args: argparse.Namespace) -> Dict[str, Any]:
    return {"format": args.format, "quality": args.quality, "lossless": args.lossless,
            "compression": args.compression, "strip": args.strip, "sampling": args.sampling,
            "max_pixels": args.max_pixels, "max_memory": args.max_memory,
            "threads": args.threads}


def _say(stream: TextIO, line: str) -> None:
    stream.write(f"corvel: {line}\n")
    stream.flush()


class _Terminated(KeyboardInterrupt):
    pass


def _on_terminate(signum: int, frame: Any) -> None:
    raise _Terminated()


def run_batch(args: argparse.Namespace, stderr: TextIO = sys.stderr) -> int:
    """Runs the parsed batch; the exit status."""
    progress = _batch.Progress(stderr, 0, False)  # replaced when the batch starts
    warned = set()

    def shown(result: _batch.BatchResult) -> None:
        lines = []
        for message in result.warnings:
            # The tone table's warning is the same for every file: once.
            if message not in warned:
                warned.add(message)
                lines.append(f"warning: {message}")
        if result.status == "failed":
            message = result.error or "failed"
            own = _batch.quote(result.input) + ": "
            if message.startswith(own):
                message = message[len(own):]
            lines.append(f"{result.input}: {message}")
        for line in lines:
            progress.clear()
            _say(stderr, line)

    def started(client: Any) -> None:
        if args.dashboard is not None:
            link = client.dashboard_link
            base = link.rsplit("/status", 1)[0]
            _say(stderr, f"Dask's pages at {base}/info/main/workers.html and "
                         f"{base}/json/counts.json (its /status needs bokeh)")

    show = _batch.Progress.wanted(stderr, args.quiet)

    def make_progress(total: int) -> _batch.Progress:
        nonlocal progress
        progress = _batch.Progress(stderr, total, show)
        return progress

    report = _batch._Report(started=started, finished=shown, progress=make_progress)
    previous = signal.signal(signal.SIGTERM, _on_terminate)
    client_cm: Any = None
    try:
        client = None
        if args.scheduler is not None:
            from dask.distributed import Client
            client_cm = Client(args.scheduler, timeout="10s")
            client = client_cm
        results = _batch.batch(
            args.files, args.output_dir, job_of(args), client=client, workers=args.workers,
            skip_existing=args.skip_existing, retries=args.retries, progress=show,
            dashboard=args.dashboard if args.scheduler is None else None, _report=report,
            **file_options(args))
    except _batch.BatchInterrupted as stop:
        done = stop.results
        written = sum(r.status == "written" for r in done)
        _say(stderr, f"interrupted: {len(done)} of {_count_files(stop.total)} were done "
                     f"({written} written, {sum(r.status == 'skipped' for r in done)} skipped, "
                     f"{sum(r.status == 'failed' for r in done)} failed)")
        return 128 + signal.SIGTERM if isinstance(stop.__context__, _Terminated) \
            else EXIT_INTERRUPTED
    except (OSError, ValueError, TypeError) as error:
        _say(stderr, _message(error))
        return EXIT_FAILURE
    finally:
        signal.signal(signal.SIGTERM, previous)
        if client_cm is not None:
            client_cm.close()
    line = _batch.summary(results)
    if line is not None:
        _say(stderr, line)
    return _batch.exit_status(results)


def _count_files(n: int) -> str:
    return f"{n} file" if n == 1 else f"{n} files"


def _message(error: Exception) -> str:
    if isinstance(error, OSError) and error.filename is not None:
        return f"{_batch.quote(os.fsdecode(error.filename))}: {error.strerror}"
    return str(error)


_MAIN_HELP = """\
Usage: python3 -m corvel COMMAND [OPTIONS]

Commands:
  batch tone|hue FILE... -o DIR [OPTIONS]
                 corvel tone or corvel hue on many files on Dask distributed
                 (see 'python3 -m corvel batch --help')
  -h, --help     this text
"""


def main(argv: Optional[Sequence[str]] = None, stderr: TextIO = sys.stderr) -> int:
    words = list(sys.argv[1:] if argv is None else argv)
    if not words:
        _say(stderr, "needs a command: batch (see 'python3 -m corvel --help')")
        return EXIT_USAGE
    if words[0] in ("-h", "--help"):
        sys.stdout.write(_MAIN_HELP)
        return 0
    if words[0] != "batch":
        _say(stderr, f"unknown command {_batch.quote(words[0])} "
                     f"(see 'python3 -m corvel --help')")
        return EXIT_USAGE
    try:
        args = parse(words[1:])
    except _Usage as error:
        _say(stderr, f"batch: {error} (see 'python3 -m corvel batch --help')")
        return EXIT_USAGE
    if args.help:
        sys.stdout.write(args.text)
        return 0
    return run_batch(args, stderr)
