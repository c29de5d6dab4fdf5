#!/usr/bin/env bash
# Runs Corvel's whole test suite: installs what it needs (Debian packages),
# then runs every check in scripts/checks in order. Stops at the first
# failure. Build trees go to build/checks/.
set -euo pipefail

corvel_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export corvel_root
source "$corvel_root/scripts/lib/packages.sh"
source "$corvel_root/scripts/lib/build.sh"

corvel_build_root=${CORVEL_BUILD_ROOT:-$corvel_root/build/checks}
mkdir -p "$corvel_build_root"

need_packages build-essential cmake googletest

passed=0
for check in "$corvel_root"/scripts/checks/*.sh; do
  name=$(basename "$check" .sh)
  echo "=== $name"
  start=$SECONDS
  source "$check"
  echo "=== $name passed in $((SECONDS - start)) s"
  passed=$((passed + 1))
done
# Any failure has stopped the run above (set -e), so none failed here.
echo "all checks passed"
echo "checks: $passed passed, 0 failed"
