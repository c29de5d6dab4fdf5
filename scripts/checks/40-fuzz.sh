# A bounded run of every fuzz target, built with clang, libFuzzer, ASan and
# UBSan, from the seed corpus in tests/fuzz/corpus. The corpus the run grows
# is a temporary copy: the repository is not changed. Any crash, sanitizer
# report, leak, timeout or broken property fails the check.
need_packages clang libclang-rt-14-dev

corvel_fuzz_time=${CORVEL_FUZZ_TIME:-60}

corvel_run_fuzzers() {
  local dir="$corvel_build_root/fuzz"
  cmake -S "$corvel_root/tests/fuzz" -B "$dir" -G "Unix Makefiles" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >"$dir.configure.log" 2>&1 \
    || { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$corvel_jobs" >"$dir.build.log" 2>&1 \
    || { tail -n 80 "$dir.build.log"; return 1; }

  local work target pids=() failed=0
  work=$(mktemp -d)
  for target in create_mapping_table_fuzzer hue_saturation_fuzzer; do
    cp -r "$corvel_root/tests/fuzz/corpus/$target" "$work/$target"
    mkdir -p "$dir/artifacts/$target"
    # The targets run side by side, each in one process.
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$dir/$target" -max_total_time="$corvel_fuzz_time" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$dir/artifacts/$target/" \
      "$work/$target" >"$dir/$target.log" 2>&1 &
    pids+=($!)
  done
  local i=0
  for target in create_mapping_table_fuzzer hue_saturation_fuzzer; do
    if wait "${pids[$i]}"; then
      echo "$target: $(grep -m1 '^stat::number_of_executed_units' "$dir/$target.log" \
        | awk '{print $2}') executions, nothing found"
    else
      echo "$target FAILED (log: $dir/$target.log, input in $dir/artifacts/$target/):"
      tail -n 60 "$dir/$target.log"
      failed=1
    fi
    i=$((i + 1))
  done
  rm -rf "$work"
  return "$failed"
}

corvel_run_fuzzers
