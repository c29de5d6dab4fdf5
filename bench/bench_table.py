#!/usr/bin/env python3
"""Prints the table of scripts/bench.sh from Google Benchmark's JSON output:
pixel rates per kernel against OpenCV and memcpy, the mapping table against
the power function alone, and the tool's row bands against perfect scaling."""
import json
import sys


def main(path):
    with open(path) as f:
        data = json.load(f)
    runs = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        runs[b.get("run_name", b["name"])] = b
    ctx = data["context"]
    reps = max((b.get("repetitions", 1) for b in data["benchmarks"]), default=1)
    print(f"Corvel benchmarks, {ctx.get('date', '')}: {ctx.get('num_cpus')} CPUs at "
          f"{ctx.get('mhz_per_cpu')} MHz (nominal), load average "
          f"{', '.join(format(x, '.1f') for x in ctx.get('load_avg', []))}; "
          f"medians of {reps} repetitions")

    def rate(name):  # Mpix/s
        b = runs.get(name)
        return None if b is None else b["Mpix/s"]

    def seconds(name):
        b = runs.get(name)
        if b is None:
            return None
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        return b["real_time"] * scale

    def fmt(v, spec=".1f"):
        return "-" if v is None else format(v, spec)

    targets = []

    kernels = [k for k in ("plain", "sse2", "avx2", "avx2fma")
               if any(n.startswith(f"HueSaturationAdjustment/{k}/") for n in runs)]
    print("\nHueSaturationAdjustment, one thread, in place, Mpix/s")
    header = ["image"] + kernels + ["exported", "OpenCV HLS", "best/OpenCV", "memcpy"]
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for side in (256, 1024, 4096):
        for content in ("random", "smooth"):
            rates = [rate(f"HueSaturationAdjustment/{k}/{side}/{content}") for k in kernels]
            exported = rate(f"HueSaturationAdjustment/exported/{side}/{content}")
            opencv = rate(f"OpenCvHlsRoundTrip/{side}/{content}")
            best = max((r for r in rates if r is not None), default=None)
            ratio = best / opencv if best and opencv else None
            row = [f"{side}² {content}"] + [fmt(r) for r in rates] + [
                fmt(exported), fmt(opencv), fmt(ratio, ".2f") + ("×" if ratio else ""),
                fmt(rate(f"Memcpy/{side}"), ".0f")]
            print("| " + " | ".join(row) + " |")
            if side == 4096 and ratio:
                targets.append((f"best kernel ÷ OpenCV, 4096² {content}", ratio, ">=", 3.0))

    print("\nCreateMappingTable, µs per call")
    kinds = ("neutral", "gamma2.2", "curve10")
    print("| levels | " + " | ".join(kinds) + " |")
    print("|---|" + "---|" * len(kinds))
    for levels in (256, 1024, 65536):
        row = [str(levels)] + [fmt(seconds(f"CreateMappingTable/{levels}/{k}") and
                                   seconds(f"CreateMappingTable/{levels}/{k}") * 1e6)
                               for k in kinds]
        print("| " + " | ".join(row) + " |")
    gamma = seconds("CreateMappingTable/65536/gamma2.2")
    neutral = seconds("CreateMappingTable/65536/neutral")
    library_pow = seconds("Pow65536/library")
    std_pow = seconds("Pow65536/std")
    print(f"\n65,536 calls of the library's power function: {fmt(library_pow and library_pow * 1e6)} µs;"
          f" of std::pow: {fmt(std_pow and std_pow * 1e6)} µs")
    # Against the C library's pow on the same bases and exponent, the yardstick
    # of a fast pow; the library's own scalar Power is printed beside it.
    if gamma and std_pow:
        targets.append(("CreateMappingTable(65536, gamma 2.2) ÷ 65,536 calls of std::pow",
                        gamma / std_pow, "<=", 1.3))
    # Once a yardstick of the power's cost (at most 0.25 when the power took
    # three quarters of a gamma table); the batch power made the two close.
    if gamma and neutral:
        print(f"CreateMappingTable(65536), gamma 1.0 ÷ gamma 2.2: {neutral / gamma:.2f}")

    bands = sorted((b["counters"]["threads"] if "counters" in b else b["threads"], n)
                   for n, b in runs.items() if n.startswith("AdjustInBands/"))
    if bands:
        cores = int(runs[bands[0][1]].get("cores", 0))
        single = rate(bands[0][1])
        print(f"\nTool row bands (AdjustInBands), 8192 × 8192, {cores} cores")
        print("| threads | Mpix/s | speed-up | ÷ (threads × one thread) |")
        print("|---|---|---|---|")
        for threads, name in bands:
            r = rate(name)
            threads = int(threads)
            print(f"| {threads} | {fmt(r)} | {fmt(r / single, '.2f')}× | {fmt(r / (threads * single), '.2f')} |")
        top_threads, top_name = bands[-1]
        targets.append((f"tool bands with {int(top_threads)} threads ÷ ({int(top_threads)} × one thread)",
                        rate(top_name) / (top_threads * single), ">=", 0.6))

    print("\nTargets")
    for label, value, op, limit in targets:
        ok = value >= limit if op == ">=" else value <= limit
        print(f"- {label}: {value:.2f} (target {op} {limit}) {'met' if ok else 'NOT met'}")


if __name__ == "__main__":
    main(sys.argv[1])
