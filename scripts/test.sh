#!/usr/bin/env bash
# Runs Corvel's whole test suite: installs what it needs (Debian packages),
# then runs every check in scripts/checks in order, each as its own process
# (each also runs alone: bash scripts/checks/20-linux32.sh). Stops at the
# first failure. Build trees go to build/checks/ (CORVEL_BUILD_ROOT);
# CORVEL_JOBS sets the parallel jobs.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib/checks.sh"
export CORVEL_BUILD_ROOT=$corvel_build_root

passed=0
for check in "$corvel_root"/scripts/checks/*.sh; do
  name=$(basename "$check" .sh)
  echo "=== $name"
  start=$SECONDS
  if ! bash "$check"; then
    echo "=== $name FAILED after $((SECONDS - start)) s"
    echo "checks: $passed passed, 1 failed"
    exit 1
  fi
  echo "=== $name passed in $((SECONDS - start)) s"
  passed=$((passed + 1))
done
echo "all checks passed"
echo "checks: $passed passed, 0 failed"
