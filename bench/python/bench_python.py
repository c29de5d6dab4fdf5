#!/usr/bin/env python3
"""Benchmarks the Python package against the C library and numpy/OpenCV.

Run with the interpreter that has corvel installed (see python/README.md):

    python bench/python/bench_python.py [--c-library PATH] [--repeat N]

Prints, each as the best of N runs (default 15):
- adjust_hue_saturation on a 4096 x 4096 RGB array, in place, against the
  C call HueSaturationAdjustment on the same bytes through ctypes (libcorvel.so
  of a Release build; built into build/bench-python when no path is given);
- the same adjustment over bands of rows of an 8192 x 8192 array in a
  ThreadPoolExecutor on all cores, against cores x the one-thread rate;
- apply_table on a 4096 x 4096 RGB uint8 array against numpy's table[image]
  and cv2.LUT (python3-opencv), each on one thread, and with all cores.
"""
import argparse
import ctypes
import os
import subprocess
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np

import corvel

ROOT = Path(__file__).resolve().parents[2]


def c_library(path):
    if path is None:
        build = ROOT / "build" / "bench-python"
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                        "-DCORVEL_BUILD_TESTS=OFF", "-DCORVEL_BUILD_TOOLS=OFF"],
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", str(build), "-j", "8", "--target", "corvel"],
                       check=True, stdout=subprocess.DEVNULL)
        path = build / "src" / "libcorvel.so"
    lib = ctypes.CDLL(str(path))
    lib.HueSaturationAdjustment.restype = ctypes.c_bool
    lib.HueSaturationAdjustment.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_uint16,
                                            ctypes.c_uint16, ctypes.c_int32, ctypes.c_int32]
    return path, lib


def best_time(run, repeat, prepare=None):
    times = []
    for _ in range(repeat):
        if prepare:
            prepare()
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--c-library", type=Path)
    parser.add_argument("--repeat", type=int, default=15)
    args = parser.parse_args()
    repeat = args.repeat
    cores = os.cpu_count() or 1
    path, lib = c_library(args.c_library)
    rng = np.random.default_rng(2024)
    print(f"corvel {corvel.__version__}, numpy {np.__version__}, {cores} cores; "
          f"C library {path}; best of {repeat}")

    # One thread: the binding against the C call, same bytes, in place.
    source = rng.integers(0, 256, (4096, 4096, 3), dtype=np.uint8)
    image = source.copy()
    refresh = lambda: np.copyto(image, source)  # noqa: E731
    binding = c_call = float("inf")
    for _ in range(repeat):  # in turns, as below
        binding = min(binding, best_time(lambda: corvel.adjust_hue_saturation(image, 120, -30),
                                         1, refresh))
        c_call = min(c_call, best_time(lambda: lib.HueSaturationAdjustment(
            image.ctypes.data, 0, 4096, 4096, 120, -30), 1, refresh))
    pixels = image.shape[0] * image.shape[1]
    print("\nadjust_hue_saturation, 4096 x 4096, one thread")
    print("| call | ms | Mpix/s |")
    print("|---|---|---|")
    print(f"| corvel.adjust_hue_saturation | {binding * 1e3:.1f} | {pixels / binding / 1e6:.1f} |")
    print(f"| C HueSaturationAdjustment | {c_call * 1e3:.1f} | {pixels / c_call / 1e6:.1f} |")
    print(f"binding / C time: {binding / c_call:.3f}")

    # All cores: a thread pool over bands of rows of a larger image.
    big_source = rng.integers(0, 256, (8192, 8192, 3), dtype=np.uint8)
    big = big_source.copy()
    big_pixels = big.shape[0] * big.shape[1]
    refresh_big = lambda: np.copyto(big, big_source)  # noqa: E731
    one = best_time(lambda: corvel.adjust_hue_saturation(big, 120, -30), max(3, repeat // 2),
                    refresh_big)
    bands = [big[y:y + 128] for y in range(0, big.shape[0], 128)]
    with ThreadPoolExecutor(cores) as pool:
        adjust = lambda band: corvel.adjust_hue_saturation(band, 120, -30)  # noqa: E731
        list(pool.map(adjust, bands))  # start the threads
        pooled = best_time(lambda: list(pool.map(adjust, bands)), repeat, refresh_big)
    one_rate, pooled_rate = big_pixels / one / 1e6, big_pixels / pooled / 1e6
    print(f"\nadjust_hue_saturation, 8192 x 8192, bands of 128 rows, {cores} threads\n")
    print("| one thread | pool | pool ÷ (cores × one thread) |")
    print("|---|---|---|")
    print(f"| {one_rate:.1f} Mpix/s | {pooled_rate:.1f} Mpix/s | "
          f"{pooled_rate / (cores * one_rate):.2f} |")

    # apply_table against numpy and OpenCV.
    table = corvel.mapping_table(corvel.ToneSettings(gamma=2.2, contrast=20))
    table8 = table.astype(np.uint8)
    out = np.empty_like(source)
    expected = table8[source]
    rows = [("corvel.apply_table", lambda: corvel.apply_table(source, table, out=out), 1),
            ("numpy table[image]", lambda: table8[source], 1)]
    try:
        import cv2
        assert np.array_equal(cv2.LUT(source, table8), expected)
        rows.append(("cv2.LUT", lambda: cv2.LUT(source, table8, dst=out), 1))
    except ImportError:
        cv2 = None
    corvel.apply_table(source, table, out=out)
    assert np.array_equal(out, expected)
    print("\napply_table, 4096 x 4096 RGB uint8, 256-entry table")
    print("| call | threads | ms | Msamples/s | its time / corvel's |")
    print("|---|---|---|---|---|")
    samples = source.size
    if cv2 is not None:
        cv2.setNumThreads(1)
    # In turns, so that a busy moment of the machine falls on all of them.
    results = {name: float("inf") for name, _, _ in rows}
    for _ in range(repeat):
        for name, run, _ in rows:
            results[name] = min(results[name], best_time(run, 1))
    mine = results["corvel.apply_table"]
    for name, _, threads in rows:
        t = results[name]
        print(f"| {name} | 1 | {t * 1e3:.1f} | {samples / t / 1e6:.0f} | {t / mine:.2f}x |")
    source_bands = [source[y:y + 128] for y in range(0, 4096, 128)]
    out_bands = [out[y:y + 128] for y in range(0, 4096, 128)]
    with ThreadPoolExecutor(cores) as pool:
        look = lambda pair: corvel.apply_table(pair[0], table, out=pair[1])  # noqa: E731
        pairs = list(zip(source_bands, out_bands))
        list(pool.map(look, pairs))
        pooled_table = best_time(lambda: list(pool.map(look, pairs)), repeat)
    print(f"| corvel.apply_table, bands in a pool | {cores} | {pooled_table * 1e3:.1f} | "
          f"{samples / pooled_table / 1e6:.0f} | 1.00x |")
    if cv2 is not None:
        cv2.setNumThreads(cores)
        cv_all = best_time(lambda: cv2.LUT(source, table8, dst=out), repeat)
        print(f"| cv2.LUT | {cores} | {cv_all * 1e3:.1f} | {samples / cv_all / 1e6:.0f} | "
              f"{cv_all / pooled_table:.2f}x |")


if __name__ == "__main__":
    main()
