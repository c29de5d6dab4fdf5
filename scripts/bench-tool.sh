#!/usr/bin/env bash
# Benchmarks the corvel tool end to end against vips and ImageMagick doing
# the nearest same jobs, on a photo made from real photos: wall time, peak
# memory (max RSS) and output size, the medians of repeated runs, as a table.
# Installs what it needs (Debian packages) and builds the tool in a Release
# tree, $CORVEL_BENCH_TOOL_BUILD_DIR (default build/bench-tool), where the
# images, outputs and results.csv stay. The table goes to standard output,
# progress to standard error.
#
# The jobs, each on an N x N 8-bit RGB PNG and on a baseline JPEG of it:
#   tone: corvel tone --gamma 2.2 | vips gamma --exponent 2.2 | convert -gamma 2.2
#   hue:  corvel hue --hue 120 | vips: sRGB to LCh, h + 120, back (bench/tool/vips_hue.c)
#         | convert -modulate 100,100,166.667 (HSL, 120 degrees)
# Each writes the input's format with its own defaults (PNG: zlib level 6 for
# vips, 7 for ImageMagick; JPEG: quality 75 for vips, the input's estimated
# quality for ImageMagick).
#
# Then corvel's peak memory against --threads (the default, 64 and 256), on
# the photo PNG and on a PNG of random RGB noise (which no encoder shrinks),
# as a second table: the PNG encoder's memory, not the threads, bounds it.
#
# Options through the environment: CORVEL_BENCH_TOOL_SIZE (N, default 16384),
# CORVEL_BENCH_TOOL_NOISE_SIZE (the noise's side, default 8192),
# CORVEL_BENCH_TOOL_RUNS (default 3), CORVEL_BENCH_TOOL_BIN (a corvel binary
# to measure instead of building one), CORVEL_BENCH_TOOL_BUILD_DIR.
set -euo pipefail

corvel_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$corvel_root/scripts/lib/packages.sh"
source "$corvel_root/scripts/lib/build.sh"
need_packages build-essential cmake libpng-dev libdeflate-dev pkg-config libvips-dev libvips-tools \
  imagemagick time python3 python3-skimage

size=${CORVEL_BENCH_TOOL_SIZE:-16384}
noise_size=${CORVEL_BENCH_TOOL_NOISE_SIZE:-8192}
runs=${CORVEL_BENCH_TOOL_RUNS:-3}
dir=${CORVEL_BENCH_TOOL_BUILD_DIR:-$corvel_root/build/bench-tool}
mkdir -p "$dir/out"

if [ -n "${CORVEL_BENCH_TOOL_BIN-}" ]; then
  corvel=$CORVEL_BENCH_TOOL_BIN
else
  corvel_configure "$dir/tree" -DCMAKE_BUILD_TYPE=Release -DCORVEL_BUILD_TESTS=OFF
  corvel_build "$dir/tree" --target corvel_tool
  corvel=$dir/tree/tools/corvel/corvel
fi
vips_hue=$dir/vips_hue
if [ ! -x "$vips_hue" ] || [ "$corvel_root/bench/tool/vips_hue.c" -nt "$vips_hue" ]; then
  # shellcheck disable=SC2046  # pkg-config's flags are words
  cc -O2 -o "$vips_hue" "$corvel_root/bench/tool/vips_hue.c" $(pkg-config --cflags --libs vips)
fi

# ImageMagick's Debian policy stops at 16K pixels a side and 128 MP in
# memory; give it room for the image, as a user with such photos would.
mkdir -p "$dir/magick"
cat >"$dir/magick/policy.xml" <<'EOF'
<policymap>
  <policy domain="resource" name="memory" value="8GiB"/>
  <policy domain="resource" name="map" value="16GiB"/>
  <policy domain="resource" name="width" value="64KP"/>
  <policy domain="resource" name="height" value="64KP"/>
  <policy domain="resource" name="area" value="16GP"/>
  <policy domain="resource" name="disk" value="64GiB"/>
</policymap>
EOF
export MAGICK_CONFIGURE_PATH=$dir/magick

png=$dir/photo-$size.png
jpg=$dir/photo-$size.jpg
if [ ! -f "$png" ]; then
  echo "making $png from the sample photos" >&2
  bash "$corvel_root/bench/tool/photo.sh" "$size" "$size" "$dir/photo-$size.v" >&2
  # Filtered rows, as PNG writers other than vips's default write them.
  vips pngsave "$dir/photo-$size.v" "$png" --filter all
  vips jpegsave "$dir/photo-$size.v" "$jpg" --Q 90  # baseline: not interlaced
  rm -f "$dir/photo-$size.v"
fi
[ -f "$jpg" ] || vips jpegsave "$png" "$jpg" --Q 90

# One run: measure JOB INPUT TOOL RUN OUT COMMAND... appends a line to the
# results; a failure is reported with the first line of its stderr.
results=$dir/results.csv
echo "job,input,tool,run,status,seconds,max_rss_kb,bytes" >"$results"
measure() {
  local job=$1 input=$2 tool=$3 run=$4 out=$5
  shift 5
  rm -f "$out"
  local status=0
  /usr/bin/time -f '%e %M' -o "$dir/time.txt" "$@" >/dev/null 2>"$dir/stderr.txt" || status=$?
  local seconds kb bytes=0
  read -r seconds kb < <(tail -n 1 "$dir/time.txt")
  [ "$status" -eq 0 ] && [ -f "$out" ] && bytes=$(stat -c %s "$out")
  if [ "$status" -ne 0 ]; then
    echo "  $tool $job on $input: exit $status: $(head -n 1 "$dir/stderr.txt")" >&2
  fi
  echo "$job,$input,$tool,$run,$status,$seconds,$kb,$bytes" >>"$results"
}

for run in $(seq "$runs"); do
  for input in png jpg; do
    in=$dir/photo-$size.$input
    o=$dir/out/out.$input
    echo "run $run of $runs, $input input" >&2
    measure tone "$input" corvel "$run" "$o" "$corvel" tone "$in" "$o" --gamma 2.2
    measure tone "$input" vips "$run" "$o" vips gamma "$in" "$o" --exponent 2.2
    measure tone "$input" magick "$run" "$o" convert "$in" -gamma 2.2 "$o"
    measure hue "$input" corvel "$run" "$o" "$corvel" hue "$in" "$o" --hue 120
    measure hue "$input" vips "$run" "$o" "$vips_hue" "$in" "$o" 120
    measure hue "$input" magick "$run" "$o" convert "$in" -modulate 100,100,166.667 "$o"
  done
done
rm -f "$dir/out/out.png" "$dir/out/out.jpg" "$dir/time.txt" "$dir/stderr.txt"

python3 - "$results" "$size" "$runs" <<'EOF'
import csv, statistics, sys
from collections import defaultdict

path, size, runs = sys.argv[1], sys.argv[2], sys.argv[3]
groups = defaultdict(list)
for row in csv.DictReader(open(path)):
    groups[(row["job"], row["input"], row["tool"])].append(row)

def median(rows, key):
    return statistics.median(float(r[key]) for r in rows)

print(f"\n{size} x {size} 8-bit RGB, " + ("one run" if runs == "1" else f"medians of {runs} runs") + "\n")
print("| job | input | tool | seconds | max RSS MiB | output MB | time ÷ corvel's |")
print("|---|---|---|---|---|---|---|")
for (job, input, tool), rows in groups.items():
    if any(r["status"] != "0" for r in rows):
        status = next(r["status"] for r in rows if r["status"] != "0")
        print(f"| {job} | {input} | {tool} | fails (exit {status}) | "
              f"{median(rows, 'max_rss_kb') / 1024:.0f} | | |")
        continue
    seconds = median(rows, "seconds")
    ratio = ""
    base = groups.get((job, input, "corvel"))
    if base and all(r["status"] == "0" for r in base):
        ratio = f"{seconds / median(base, 'seconds'):.2f}×"
    print(f"| {job} | {input} | {tool} | {seconds:.2f} | "
          f"{median(rows, 'max_rss_kb') / 1024:.0f} | {median(rows, 'bytes') / 1e6:.1f} | {ratio} |")
EOF

# Peak memory against threads: each job once a run on each PNG, the output
# a PNG at the default level.
noise=$dir/noise-$noise_size.png
if [ ! -f "$noise" ]; then
  echo "making $noise" >&2
  python3 - "$noise_size" "$noise" <<'EOF'
import os, struct, sys, zlib
side, path = int(sys.argv[1]), sys.argv[2]
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
packer = zlib.compressobj(1)
with open(path + ".part", "wb") as out:
    out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)))
    for y in range(0, side, 256):
        rows = b"".join(b"\0" + os.urandom(3 * side) for _ in range(min(256, side - y)))
        out.write(chunk(b"IDAT", packer.compress(rows)))
    out.write(chunk(b"IDAT", packer.flush()) + chunk(b"IEND", b""))
os.rename(path + ".part", path)
EOF
fi
memory=$dir/memory.csv
echo "job,input,threads,status,seconds,max_rss_kb" >"$memory"
o=$dir/out/out.png
for run in $(seq "$runs"); do
  echo "memory run $run of $runs" >&2
  for input in "$png" "$noise"; do
    for threads in default 64 256; do
      extra=()
      [ "$threads" = default ] || extra=(--threads "$threads")
      for job in tone hue; do
        adjust=(--gamma 2.2)
        [ "$job" = hue ] && adjust=(--hue 120)
        status=0
        /usr/bin/time -f '%e %M' -o "$dir/time.txt" "$corvel" "$job" "$input" "$o" "${adjust[@]}" \
          "${extra[@]}" --quiet >/dev/null 2>"$dir/stderr.txt" || status=$?
        read -r seconds kb < <(tail -n 1 "$dir/time.txt")
        if [ "$status" -ne 0 ]; then
          echo "  corvel $job on $input: exit $status: $(head -n 1 "$dir/stderr.txt")" >&2
        fi
        echo "$job,$(basename "$input" .png),$threads,$status,$seconds,$kb" >>"$memory"
      done
    done
  done
done
rm -f "$o" "$dir/time.txt" "$dir/stderr.txt"

python3 - "$memory" "$runs" "$(nproc)" <<'EOF'
import csv, statistics, sys
from collections import defaultdict

path, runs, cores = sys.argv[1], sys.argv[2], sys.argv[3]
groups = defaultdict(list)
for row in csv.DictReader(open(path)):
    groups[(row["job"], row["input"], row["threads"])].append(row)
print(f"\ncorvel's peak memory against --threads (the default: one per core, {cores}), "
      "PNG out, " + ("one run" if runs == "1" else f"medians of {runs} runs") + "\n")
print("| job | input | --threads | seconds | max RSS MiB |")
print("|---|---|---|---|---|")
for (job, input, threads), rows in groups.items():
    failed = [r["status"] for r in rows if r["status"] != "0"]
    seconds = statistics.median(float(r["seconds"]) for r in rows)
    kib = statistics.median(float(r["max_rss_kb"]) for r in rows)
    time = f"fails (exit {failed[0]})" if failed else f"{seconds:.2f}"
    print(f"| {job} | {input} | {threads} | {time} | {kib / 1024:.0f} |")
EOF
