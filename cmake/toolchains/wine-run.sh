#!/bin/sh
# wine-run.sh PREFIX PROGRAM [ARGS...]: runs a Windows program for CTest
# under Wine, quietly and in the build tree's own 32-bit prefix.
#
# Wine 8 itself now and then dies from SIGSEGV (status 139) in a thread it
# is starting while the process shuts down, after the program has finished;
# such a run is repeated, twice at most, and only the last run's output is
# shown. A crash of the program itself is a Windows exception, which Wine
# reports with the exception's code instead, and is never repeated.
prefix=$1
shift
WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX WINEARCH WINEDEBUG WINEDLLOVERRIDES

out=$(mktemp) && err=$(mktemp) || exit 1
trap 'rm -f "$out" "$err"' EXIT
attempt=1
while :; do
  wine "$@" >"$out" 2>"$err"
  status=$?
  [ "$status" -eq 139 ] && [ "$attempt" -lt 3 ] || break
  echo "wine-run.sh: Wine died from SIGSEGV; running $1 again" >&2
  attempt=$((attempt + 1))
done
cat "$out"
cat "$err" >&2
exit "$status"
