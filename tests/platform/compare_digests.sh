# Sourced by the checks of other targets: compares the digests that a
# target's build of table_digests printed with those of the native build.

# Prints the native digests, from this run's native-O2 tree (10-native) or,
# where that is missing, from a build of the program alone.
corvel_native_digests() {
  local dir="$corvel_build_root/native-O2"
  if [ ! -x "$dir/tests/platform/table_digests" ]; then
    dir="$corvel_build_root/native-digests"
    cmake -S "$corvel_root" -B "$dir" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_CXX_FLAGS_RELEASE=-O2 -DCORVEL_BUILD_TOOLS=OFF >"$dir.configure.log" 2>&1 \
      || { cat "$dir.configure.log" >&2; return 1; }
    cmake --build "$dir" -j "$corvel_jobs" --target table_digests >"$dir.build.log" 2>&1 \
      || { tail -n 80 "$dir.build.log" >&2; return 1; }
  fi
  "$dir/tests/platform/table_digests"
}

# corvel_compare_digests NAME FILE
corvel_compare_digests() {
  local name=$1 file=$2 reference="$corvel_build_root/$1.native-digests.txt"
  corvel_native_digests >"$reference"
  if ! diff "$reference" "$file" >"$file.diff"; then
    echo "$name: tables differ from the native build's (< native, > $name):"
    head -n 40 "$file.diff"
    return 1
  fi
  echo "$name: $(($(wc -l <"$file") - 1)) tables identical to the native build's"
}
