# Sourced by the checks of other targets: compares the digests that a
# target's build of table_digests printed with those of the native build.

# Prints the native digests, from the native-O2 tree of 10-native (brought up
# to date, since a check run alone may find it older than the sources) or,
# where that tree is missing, from a build of the program alone.
corvel_native_digests() {
  local dir="$corvel_build_root/native-O2"
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    dir="$corvel_build_root/native-digests"
    corvel_configure "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O2 \
      -DCORVEL_BUILD_TOOLS=OFF || return
  fi
  corvel_build "$dir" --target table_digests || return
  "$dir/tests/platform/table_digests"
}

# corvel_compare_digests NAME FILE
corvel_compare_digests() {
  local name=$1 file=$2 reference="$corvel_build_root/$1.native-digests.txt"
  corvel_native_digests >"$reference" || return
  if ! diff "$reference" "$file" >"$file.diff"; then
    echo "$name: tables differ from the native build's (< native, > $name):"
    head -n 40 "$file.diff"
    return 1
  fi
  echo "$name: $(($(wc -l <"$file") - 1)) tables identical to the native build's"
}
