# Sourced by the checks: configure, build and test one build directory.
# corvel_build_and_test DIR [CMAKE ARGS...]

corvel_jobs=${CORVEL_JOBS:-$(nproc)}

corvel_build_and_test() {
  local dir=$1
  shift
  cmake -S "$corvel_root" -B "$dir" -G "Unix Makefiles" "$@" >"$dir.configure.log" 2>&1 \
    || { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$corvel_jobs" >"$dir.build.log" 2>&1 \
    || { tail -n 80 "$dir.build.log"; return 1; }
  ctest --test-dir "$dir" -j "$corvel_jobs" --output-on-failure --timeout 900
}
