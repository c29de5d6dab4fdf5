# Sourced by every script that builds: configures, builds and tests CMake
# trees, with one behaviour for their output. Each step writes its output to
# a log beside the tree (DIR.configure.log, DIR.build.log) and, if it fails,
# prints the command and the log's last lines to stderr and returns its
# status.
#   corvel_configure [--source SRC] DIR [CMAKE ARGS...]   (SRC: the top level)
#   corvel_build DIR [CMAKE --build ARGS...]
#   corvel_test DIR [CTEST ARGS...]
#   corvel_build_and_test DIR [CMAKE ARGS...]
#   corvel_logged LOG COMMAND...                 any other step, the same way
# Needs corvel_root; CORVEL_JOBS sets the parallel jobs (default: all cores).

corvel_jobs=${CORVEL_JOBS:-$(nproc)}
corvel_log_lines=80

corvel_logged() {
  local log=$1 status=0
  shift
  "$@" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    {
      echo "FAILED (exit $status): $*"
      echo "--- the last $corvel_log_lines lines of $log:"
      tail -n "$corvel_log_lines" "$log"
    } >&2
  fi
  return "$status"
}

corvel_configure() {
  local source=$corvel_root
  if [ "${1-}" = --source ]; then
    source=$2
    shift 2
  fi
  local dir=$1
  shift
  # A tree configured before with other arguments or compilers starts afresh:
  # an option no longer given would otherwise live on in its cache.
  local fingerprint
  fingerprint=$(printf '%s\n' "$source" "$@" "CC=${CC-}" "CXX=${CXX-}" \
    "CFLAGS=${CFLAGS-}" "CXXFLAGS=${CXXFLAGS-}" "LDFLAGS=${LDFLAGS-}")
  if [ -f "$dir/CMakeCache.txt" ] && [ "$fingerprint" != "$(cat "$dir.args" 2>/dev/null)" ]; then
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  fi
  mkdir -p "$dir"
  corvel_logged "$dir.configure.log" cmake -S "$source" -B "$dir" -G "Unix Makefiles" "$@" \
    || return
  printf '%s\n' "$fingerprint" >"$dir.args"
}

corvel_build() {
  local dir=$1
  shift
  corvel_logged "$dir.build.log" cmake --build "$dir" -j "$corvel_jobs" "$@"
}

corvel_test() {
  local dir=$1
  shift
  ctest --test-dir "$dir" -j "$corvel_jobs" --output-on-failure --timeout 900 "$@"
}

corvel_build_and_test() {
  local dir=$1
  corvel_configure "$@" || return
  corvel_build "$dir" || return
  corvel_test "$dir"
}
