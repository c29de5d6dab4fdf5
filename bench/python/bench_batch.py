#!/usr/bin/env python3
"""Benchmarks `python -m corvel batch tone` on Dask workers against the tool.

Run from bench/python/bench_batch.sh (which builds the tool, installs the
package and makes the photo), with the interpreter that has corvel:

    python bench/python/bench_batch.py --tool CORVEL --photo PHOTO.v --dir DIR
        [--python PYTHON] [--files 120] [--repetitions 3]

Makes FILES photo-sized files, 3000 x 2000 crops of PHOTO each at its own
place, alternately PNG and JPEG (quality 90), with vips; then times, each as
the median of the repetitions, taken in turns so that a busy moment of the
machine falls on all of them:
- python -m corvel batch tone FILE... -o OUT --gamma 2.2 --workers W --quiet
  for W = 1, 2, 4 and the core count when above 4: the whole command, so the
  interpreter's and the cluster's start-up and shutdown are in the time;
- the same batch on one small file, which is that start-up and shutdown
  nearly alone, shown beside it;
- corvel tone FILE... -o OUT --gamma 2.2 --threads W --quiet: the tool on
  the same files, one machine's best.
Every output of every run is compared byte for byte with the tool's at one
thread. A run that fails, or an output that differs, ends the benchmark with
one line and exit status 1.
"""
import argparse
import datetime
import filecmp
import os
import shutil
import statistics
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import corvel
import dask
import distributed

ROOT = Path(__file__).resolve().parents[2]
WIDTH, HEIGHT = 3000, 2000
TONE = ["--gamma", "2.2"]


def fail(message):
    sys.exit(f"bench_batch: {message}")


def make_files(photo, directory, count):
    """The crops, made once: a directory is complete when its stamp is there."""
    stamp = directory / "complete"
    names = [f"photo-{i:03d}.{'png' if i % 2 == 0 else 'jpg'}" for i in range(count)]
    if stamp.exists():
        return [directory / name for name in names]
    shutil.rmtree(directory, ignore_errors=True)
    directory.mkdir(parents=True)
    photo_width, photo_height = (
        int(subprocess.run(["vipsheader", "-f", field, str(photo)], capture_output=True,
                           text=True, check=True).stdout) for field in ("width", "height"))
    # Places on a grid across the photo, every file at its own.
    across = max(1, (count + 9) // 10)
    down = (count + across - 1) // across
    step_x = (photo_width - WIDTH) // max(1, across - 1)
    step_y = (photo_height - HEIGHT) // max(1, down - 1)
    if step_x <= 0 or step_y <= 0:
        fail(f"{photo} is too small for {count} crops of {WIDTH} x {HEIGHT}")

    def crop(i):
        x, y = (i % across) * step_x, (i // across) * step_y
        options = "[filter=all]" if names[i].endswith(".png") else "[Q=90]"
        subprocess.run(["vips", "crop", str(photo), f"{directory / names[i]}{options}",
                        str(x), str(y), str(WIDTH), str(HEIGHT)], check=True)

    with ThreadPoolExecutor(4) as pool:
        list(pool.map(crop, range(count)))
    small = directory / "small"
    small.mkdir()
    subprocess.run(["vips", "crop", str(photo), str(small / "small.png"), "0", "0", "64", "64"],
                   check=True)
    stamp.touch()
    return [directory / name for name in names]


def timed(what, command, out):
    """The wall time of COMMAND, writing into OUT (emptied first)."""
    shutil.rmtree(out, ignore_errors=True)
    start = time.perf_counter()
    result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    seconds = time.perf_counter() - start
    if result.returncode != 0:
        lines = result.stderr.strip().splitlines() or ["(nothing on stderr)"]
        fail(f"{what} failed (exit {result.returncode}): {lines[0]}")
    return seconds


def compare(what, out, reference, files):
    for name in (f.name for f in files):
        mine = out / name
        if not mine.exists():
            fail(f"{what} wrote no {name}")
        if not filecmp.cmp(mine, reference / name, shallow=False):
            fail(f"{what}: {name} differs from the tool's at one thread")


def plural(count, word):
    return f"{count} {word}" + ("" if count == 1 else "s")


def load():
    return " ".join(Path("/proc/loadavg").read_text().split()[:3])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tool", type=Path, required=True)
    parser.add_argument("--photo", type=Path, required=True)
    parser.add_argument("--dir", type=Path, required=True)
    parser.add_argument("--python", default=sys.executable,
                        help="the interpreter of the batch (default: this one)")
    parser.add_argument("--files", type=int, default=120)
    parser.add_argument("--repetitions", type=int, default=3)
    args = parser.parse_args()
    cores = len(os.sched_getaffinity(0))
    counts = [1, 2, 4] + ([cores] if cores > 4 else [])

    print(f"making {args.files} files", file=sys.stderr)
    files = make_files(args.photo, args.dir / f"files-{args.files}", args.files)
    small = [args.dir / f"files-{args.files}" / "small" / "small.png"]
    megabytes = sum(f.stat().st_size for f in files) / 1e6
    out, reference = args.dir / "out", args.dir / "reference"

    def batch(workers, inputs):
        return [args.python, "-m", "corvel", "batch", "tone", *map(str, inputs), "-o", str(out),
                *TONE, "--workers", str(workers), "--quiet"]

    def tool(threads, target):
        return [str(args.tool), "tone", *map(str, files), "-o", str(target), *TONE,
                "--threads", str(threads), "--quiet"]

    # The reference, which also reads every input into the page cache before
    # the first timed run, as the small batch does the interpreter's modules.
    timed("the tool at one thread", tool(1, reference), reference)
    compare("the tool at one thread", reference, reference, files)
    timed("the batch of one small file", batch(1, small), out)

    commit = subprocess.run(["git", "-C", str(ROOT), "rev-parse", "--short", "HEAD"],
                            capture_output=True, text=True).stdout.strip() or "unknown"
    if subprocess.run(["git", "-C", str(ROOT), "diff", "--quiet", "HEAD", "--", ".",
                       ":!docs/performance.md"]).returncode != 0:
        commit += " with uncommitted changes"
    started, load_start = datetime.datetime.now(datetime.timezone.utc), load()
    times, loads = {}, {}
    for repetition in range(1, args.repetitions + 1):
        for count in counts:
            threads, workers = plural(count, "thread"), plural(count, "worker")
            runs = [(("tool", count), f"the tool at {threads}", tool(count, out)),
                    (("batch", count), f"the batch with {workers}", batch(count, files)),
                    (("small", count), f"the batch of one small file with {workers}",
                     batch(count, small))]
            for key, what, command in runs:
                loads.setdefault(key, []).append(float(load().split()[0]))
                seconds = timed(what, command, out)
                if key[0] != "small":
                    compare(what, out, reference, files)
                times.setdefault(key, []).append(seconds)
                print(f"run {repetition} of {args.repetitions}: {what}: {seconds:.2f} s "
                      f"(load {loads[key][-1]:.1f} at the start)", file=sys.stderr)
    shutil.rmtree(out, ignore_errors=True)
    median = {key: statistics.median(values) for key, values in times.items()}

    png = sum(1 for f in files if f.suffix == ".png")
    runs = "one run" if args.repetitions == 1 else f"medians of {args.repetitions} runs"
    print(f"{len(files)} files of {WIDTH} x {HEIGHT} 8-bit RGB ({png} PNG, {len(files) - png} "
          f"JPEG, {megabytes:.0f} MB), tone --gamma 2.2 into a directory; {runs}; "
          f"{started:%Y-%m-%d %H:%M} UTC, commit {commit}, {cores} cores, load average "
          f"{load_start} at the start, {load()} at the end; corvel {corvel.__version__}, "
          f"dask {dask.__version__}, distributed {distributed.__version__}")
    print()
    print("python -m corvel batch tone FILE... -o DIR --gamma 2.2 --workers W --quiet "
          "(one thread a worker), the whole command timed")
    print()
    print("| workers | seconds | files/s | speed-up against one worker "
          "| a batch of one small file, s | time ÷ the tool's at as many threads "
          "| 1-min load at the start |")
    print("|---|---|---|---|---|---|---|")
    one = median[("batch", 1)]
    for count in counts:
        t = median[("batch", count)]
        print(f"| {count} | {t:.2f} | {len(files) / t:.1f} | {one / t:.2f}× "
              f"| {median[('small', count)]:.2f} | {t / median[('tool', count)]:.2f} "
              f"| {statistics.median(loads[('batch', count)]):.1f} |")
    print()
    print("corvel tone FILE... -o DIR --gamma 2.2 --threads N --quiet (files at once), "
          "the same files")
    print()
    print("| threads | seconds | files/s | speed-up against one thread |")
    print("|---|---|---|---|")
    tool_one = median[("tool", 1)]
    for count in counts:
        t = median[("tool", count)]
        print(f"| {count} | {t:.2f} | {len(files) / t:.1f} | {tool_one / t:.2f}× |")
    print()
    four = median[("batch", 4)]
    print(f"4 workers against one: {one / four:.2f}× with the fixed cost in both; "
          f"{(one - median[('small', 1)]) / (four - median[('small', 4)]):.2f}× "
          "with each one's one-small-file time taken off. Per file at one worker, the batch "
          f"spends {(one - median[('small', 1)]) / len(files) * 1e3:.0f} ms "
          f"where the tool spends {tool_one / len(files) * 1e3:.0f} ms.")


if __name__ == "__main__":
    main()
