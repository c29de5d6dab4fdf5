#!/usr/bin/env bash
# Writes docs/performance.md from one run of the benchmarks: the library's
# (scripts/bench.sh), the tool's end to end (scripts/bench-tool.sh), the
# Python binding's (bench/python/bench_python.py, with the package installed
# into a venv of Debian's python3), the Python batch's on Dask workers
# (bench/python/bench_batch.sh) and the wasm package's under Node
# (bench/web/bench.sh). Each prints Markdown tables; the page holds them as
# printed, under a header naming the machine, the date, the commit and the
# load average, and says it is generated. Installs what it needs (Debian
# packages); build trees go under build/.
#
# Options through the environment: CORVEL_PERF_PARTS (default
# "library tool python batch web", the parts to run), CORVEL_PERF_OUTPUT
# (default docs/performance.md), CORVEL_PERF_SPLICE, and those of each script
# (CORVEL_BENCH_TOOL_SIZE, the tool's N x N image, default 16384;
# CORVEL_BENCH_REPETITIONS; ...).
#
# CORVEL_PERF_SPLICE=yes reruns the parts alone into the page there is: each
# one's section is replaced (or put in its place when the page has none)
# and begins with a line saying when, at which commit and under which load
# it was measured; the header's parts row names the sections rerun so; the
# rest of the page stays as it was. For example, the batch alone:
#   CORVEL_PERF_PARTS=batch CORVEL_PERF_SPLICE=yes scripts/performance-page.sh
set -euo pipefail

corvel_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$corvel_root/scripts/lib/packages.sh"
source "$corvel_root/scripts/lib/build.sh"
need_packages build-essential cmake python3 python3-venv python3-pip python3-numpy \
  python3-pybind11 pybind11-dev python3-wheel

parts=${CORVEL_PERF_PARTS:-library tool python batch web}
output=${CORVEL_PERF_OUTPUT:-$corvel_root/docs/performance.md}
splice=${CORVEL_PERF_SPLICE:-no}
work="$corvel_root/build/performance"
mkdir -p "$work"
page="$work/performance.md"
case $splice in
  yes)
    [ -f "$output" ] || {
      echo "performance: no $output to splice into; write the whole page first" >&2
      exit 1
    }
    ;;
  no) ;;
  *) echo "performance: CORVEL_PERF_SPLICE is yes or no, not '$splice'" >&2; exit 1 ;;
esac

load() { cut -d' ' -f1-3 /proc/loadavg; }
commit=$(git -C "$corvel_root" rev-parse --short HEAD 2>/dev/null || echo unknown)
if ! git -C "$corvel_root" diff --quiet HEAD -- . ':!docs/performance.md' 2>/dev/null; then
  commit="$commit with uncommitted changes"
fi
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
flags=$(grep -m1 '^flags' /proc/cpuinfo | grep -o -w -e sse2 -e avx2 -e fma -e asimd | sort -u \
  | paste -sd ' ')
memory=$(awk '/^MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)
machine="$cpu ($flags), $(nproc) cores, $memory"
started=$(date -u '+%Y-%m-%d %H:%M UTC')
load_start=$(load)

# Part NAME TITLE COMMAND...: the command's standard output as a section;
# its standard error goes to a log, shown if it fails.
part() {
  local name=$1 title=$2
  shift 2
  printf '%s\n' "$title" >>"$work/titles"
  case " $parts " in *" $name "*) ;; *) return 0 ;; esac
  echo "performance: $title" >&2
  part_started=$(date -u '+%Y-%m-%d %H:%M UTC')
  part_load=$(load)
  if ! "$@" >"$work/$name.md" 2>"$work/$name.log"; then
    echo "performance: $title failed; the last lines of $work/$name.log:" >&2
    tail -n 40 "$work/$name.log" >&2
    exit 1
  fi
  printf '\n## %s\n\n' "$title" >>"$work/body.md"
  if [ "$splice" = yes ]; then
    local size=
    local side=${CORVEL_BENCH_TOOL_SIZE:-16384}
    [ "$name" = tool ] && size=", the tool's image $side × $side"
    printf 'Rerun alone: %s, commit %s, load average %s at the start, %s at the end, on %s%s.\n\n' \
      "$part_started" "$commit" "$part_load" "$(load)" "$machine" "$size" >>"$work/body.md"
  fi
  # Blank lines around each table, and between lines of text, so that
  # Markdown neither joins a caption to a table nor lines to each other.
  awk 'function kind(line) { return line ~ /^\|/ ? "table" : line ~ /^- / ? "list" : "text" }
       prev != "" && $0 != "" && (kind(prev) != kind($0) || kind($0) == "text") { print "" }
       { print; prev = $0 }' "$work/$name.md" >>"$work/body.md"
}

python_bench() {
  local venv="$work/venv"
  [ -x "$venv/bin/python" ] || /usr/bin/python3 -m venv --system-site-packages "$venv"
  (cd "$corvel_root" && "$venv/bin/python" -m pip install --no-build-isolation --no-index \
    ./python >&2)
  rm -rf "$corvel_root/python/build"
  # The C library to compare with, built here so that its build's output
  # stays in the logs.
  corvel_configure "$work/c-library" -DCMAKE_BUILD_TYPE=Release -DCORVEL_BUILD_TESTS=OFF \
    -DCORVEL_BUILD_TOOLS=OFF >&2
  corvel_build "$work/c-library" --target corvel >&2
  (cd "$work" && "$venv/bin/python" -B "$corvel_root/bench/python/bench_python.py" \
    --c-library "$work/c-library/src/libcorvel.so")
}

: >"$work/body.md"
: >"$work/titles"
part library "The library (scripts/bench.sh)" bash "$corvel_root/scripts/bench.sh"
part tool "The tool, end to end (scripts/bench-tool.sh)" bash "$corvel_root/scripts/bench-tool.sh"
part python "Python (bench/python/bench_python.py)" python_bench
part batch "Python batch on Dask workers (bench/python/bench_batch.sh)" \
  bash "$corvel_root/bench/python/bench_batch.sh"
part web "WebAssembly under Node (bench/web/bench.sh)" bash "$corvel_root/bench/web/bench.sh"

if [ "$splice" = yes ]; then
  # The page there is, with these parts' sections in place of its own, or
  # each after the one of the part before it.
  python3 - "$output" "$work/body.md" "$work/titles" "$parts" \
    "${CORVEL_BENCH_TOOL_SIZE:-16384}" <<'EOF' | cat -s >"$page"
import re, sys
page, body = open(sys.argv[1]).read(), open(sys.argv[2]).read()
titles, parts, size = open(sys.argv[3]).read().splitlines(), sys.argv[4].split(), sys.argv[5]

def sections(text):
    pieces = re.split(r"^(?=## )", text, flags=re.MULTILINE)
    return pieces[0], {p.split("\n", 1)[0][3:]: p.strip("\n") + "\n" for p in pieces[1:]}

header, merged = sections(page)
order = list(merged)
for title, text in sections(body)[1].items():
    if title not in merged:
        before = [t for t in titles[:titles.index(title)] if t in order]
        order.insert(order.index(before[-1]) + 1 if before else 0, title)
    merged[title] = text

def parts_row(match):
    whole, _, rerun = match.group(1).partition("; rerun alone since: ")
    names = rerun.split() + [p for p in parts if p not in rerun.split()]
    return f"| parts | {whole}; rerun alone since: {' '.join(names)} |"

header = re.sub(r"^\| parts \| (.*) \|$", parts_row, header, count=1, flags=re.MULTILINE)
if "tool" in parts:
    header = re.sub(r"^\| tool image \| .* \|$", f"| tool image | {size} × {size} |", header,
                    count=1, flags=re.MULTILINE)
sys.stdout.write(header.rstrip("\n") + "\n\n" + "\n".join(merged[t] for t in order))
EOF
else
  {
    echo "<!-- Generated by scripts/performance-page.sh from one run; do not edit. -->"
    echo "# Performance"
    echo
    echo "Generated by \`scripts/performance-page.sh\` from one run of the benchmarks"
    echo "([what each measures](benchmarks.md)); never edited by hand."
    echo
    echo "| | |"
    echo "|---|---|"
    echo "| machine | $machine |"
    echo "| system | $(uname -sr), $(. /etc/os-release && echo "$PRETTY_NAME") |"
    echo "| date | $started |"
    echo "| commit | $commit |"
    echo "| load average (1, 5, 15 min) | $load_start at the start, $(load) at the end |"
    echo "| parts | $parts |"
    if [[ " $parts " == *" tool "* ]]; then
      echo "| tool image | ${CORVEL_BENCH_TOOL_SIZE:-16384} × ${CORVEL_BENCH_TOOL_SIZE:-16384} |"
    fi
    echo
    echo "Other work on the machine makes single figures vary from run to run; the"
    echo "ratios within one table are the steadier measure."
    cat "$work/body.md"
  } | cat -s >"$page"
fi
mkdir -p "$(dirname "$output")"
cp "$page" "$output.tmp" && mv "$output.tmp" "$output"
echo "performance: wrote $output" >&2
