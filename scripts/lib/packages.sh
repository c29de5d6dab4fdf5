# Sourced by the scripts: installs Debian packages that are missing.
# need_packages PKG... installs what is not installed yet, updating the
# package lists once per run (scripts that a run starts inherit that through
# CORVEL_APT_UPDATED); packages for i386 add that architecture first.
# Another package manager at work (a fresh machine's unattended upgrades at
# boot) is waited for, up to 10 minutes, with one line saying so. What it
# prints goes to stderr, so that a script's output stays its own (the
# benchmarks' tables).

corvel_apt_updated=${CORVEL_APT_UPDATED:-no}
corvel_apt_wait=(-o DPkg::Lock::Timeout=600)

# Says once that apt will wait, when another process holds one of its locks
# (dpkg and apt take them with fcntl, listed in /proc/locks by inode).
corvel_note_package_lock() {
  [ "${corvel_apt_lock_noted-}" = yes ] && return 0
  local lock inode
  for lock in /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock \
      /var/cache/apt/archives/lock; do
    inode=$(stat -c %i "$lock" 2>/dev/null) || continue
    if grep -Eq "(POSIX|OFDLCK) .*:$inode " /proc/locks 2>/dev/null; then
      echo "waiting for another package manager to finish (at most 10 minutes)..." >&2
      corvel_apt_lock_noted=yes
      return 0
    fi
  done
}

need_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' \
      || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  corvel_note_package_lock
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$' \
      && ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo[@]}" dpkg --add-architecture i386 >&2
    corvel_apt_updated=no
  fi
  if [ "$corvel_apt_updated" != yes ]; then
    "${sudo[@]}" apt-get "${corvel_apt_wait[@]}" update -q >&2
    corvel_apt_updated=yes
    export CORVEL_APT_UPDATED=yes
  fi
  echo "installing: ${missing[*]}" >&2
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get "${corvel_apt_wait[@]}" install -y -q --no-install-recommends "${missing[@]}" >&2
}
