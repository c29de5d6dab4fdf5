#!/usr/bin/env bash
# The README's demo command, as a user runs it: a fresh Release build of the
# tool that writes the four demo files. (The tool's own tests run with the
# rest of the suite in 10-native.)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/checks.sh"

output="$corvel_build_root/demo-output"
rm -rf "$output"
CORVEL_DEMO_BUILD_DIR="$corvel_build_root/demo" bash "$corvel_root/scripts/demo.sh" "$output"
for file in sample.png tone.png hue.png curve.svg; do
  [ -s "$output/$file" ] || { echo "demo: $file was not written" >&2; exit 1; }
done
