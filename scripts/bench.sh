#!/usr/bin/env bash
# Benchmarks Corvel: installs what it needs (Debian packages), builds a
# Release tree with the benchmarks, runs them single-threaded except for the
# tool's row bands, and prints a table with the ratios. The JSON results stay
# beside the build: $CORVEL_BENCH_BUILD_DIR (default build/bench)/results.json.
#
# Options through the environment: CORVEL_BENCH_BUILD_DIR, CORVEL_BENCH_FILTER
# (a Google Benchmark filter), CORVEL_BENCH_REPETITIONS (default 3; the table
# shows medians), CORVEL_BENCH_MIN_TIME (seconds per benchmark, default 0.5).
set -euo pipefail

corvel_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$corvel_root/scripts/lib/packages.sh"
source "$corvel_root/scripts/lib/build.sh"
need_packages build-essential cmake libbenchmark-dev libopencv-dev python3 \
  libpng-dev libjpeg62-turbo-dev libtiff-dev libwebp-dev libdeflate-dev pkg-config

build_dir=${CORVEL_BENCH_BUILD_DIR:-$corvel_root/build/bench}
repetitions=${CORVEL_BENCH_REPETITIONS:-3}
min_time=${CORVEL_BENCH_MIN_TIME:-0.5}

corvel_configure "$build_dir" -DCMAKE_BUILD_TYPE=Release \
  -DCORVEL_BUILD_BENCHMARKS=ON -DCORVEL_BUILD_TESTS=OFF -DCORVEL_BUILD_TOOLS=ON
corvel_build "$build_dir" --target corvel_bench

corvel_logged "$build_dir/console.log" "$build_dir/bench/corvel_bench" \
  --benchmark_filter="${CORVEL_BENCH_FILTER:-.}" \
  --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
  --benchmark_min_time="$min_time" \
  --benchmark_out="$build_dir/results.json" --benchmark_out_format=json \
  --benchmark_format=console

python3 "$corvel_root/bench/bench_table.py" "$build_dir/results.json"
