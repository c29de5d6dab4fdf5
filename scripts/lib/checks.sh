# Sourced first by test.sh and by every check in scripts/checks, each of which
# is its own process and also runs alone (bash scripts/checks/20-linux32.sh):
# finds the source tree and the build root (CORVEL_BUILD_ROOT, default
# build/checks), loads the helpers and installs what every check builds with.

corvel_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
corvel_build_root=${CORVEL_BUILD_ROOT:-$corvel_root/build/checks}
source "$corvel_root/scripts/lib/packages.sh"
source "$corvel_root/scripts/lib/build.sh"
mkdir -p "$corvel_build_root"
need_packages build-essential cmake googletest
