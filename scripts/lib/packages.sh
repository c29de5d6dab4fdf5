# Sourced by the scripts: installs Debian packages that are missing.
# need_packages PKG... installs what is not installed yet, updating the
# package lists once per run (scripts that a run starts inherit that through
# CORVEL_APT_UPDATED); packages for i386 add that architecture first.
# What it prints goes to stderr, so that a script's output stays its own
# (the benchmarks' tables).

corvel_apt_updated=${CORVEL_APT_UPDATED:-no}

need_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' \
      || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$' \
      && ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo[@]}" dpkg --add-architecture i386 >&2
    corvel_apt_updated=no
  fi
  if [ "$corvel_apt_updated" != yes ]; then
    "${sudo[@]}" apt-get update -q >&2
    corvel_apt_updated=yes
    export CORVEL_APT_UPDATED=yes
  fi
  echo "installing: ${missing[*]}" >&2
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
}
