#!/usr/bin/env bash
# A bounded run of every fuzz target, built with clang, libFuzzer, ASan and
# UBSan, from the seed corpus in tests/fuzz/corpus. The corpus the run grows
# is a temporary copy: the repository is not changed. Any crash, sanitizer
# report, leak, timeout or broken property fails the check.
# CORVEL_FUZZ_TIME sets the seconds of each target (default 60).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/checks.sh"
need_packages clang libclang-rt-14-dev

fuzz_time=${CORVEL_FUZZ_TIME:-60}
targets=(create_mapping_table_fuzzer hue_saturation_fuzzer)
dir="$corvel_build_root/fuzz"
corvel_configure --source "$corvel_root/tests/fuzz" "$dir" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
corvel_build "$dir"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pids=()
for target in "${targets[@]}"; do
  cp -r "$corvel_root/tests/fuzz/corpus/$target" "$work/$target"
  mkdir -p "$dir/artifacts/$target"
  # The targets run side by side, each in one process.
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$dir/$target" -max_total_time="$fuzz_time" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$dir/artifacts/$target/" \
    "$work/$target" >"$dir/$target.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "$target: $(grep -m1 '^stat::number_of_executed_units' "$dir/$target.log" \
      | awk '{print $2}') executions, nothing found"
  else
    echo "$target FAILED (log: $dir/$target.log, input in $dir/artifacts/$target/):"
    tail -n "$corvel_log_lines" "$dir/$target.log"
    failed=1
  fi
done
exit "$failed"
