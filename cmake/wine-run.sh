#!/usr/bin/env bash
# Runs a Windows program under Wine in the build's own prefix.
# VORELLO_WINEPREFIX may name the prefix; by default it is <build>/wineprefix,
# found from the program's folder (build/bin).
set -u
prog=$1; shift
if [ -z "${VORELLO_WINEPREFIX:-}" ]; then
  d=$(cd "$(dirname "$prog")" && pwd)
  while [ "$d" != / ] && [ ! -f "$d/CMakeCache.txt" ]; do d=$(dirname "$d"); done
  [ "$d" = / ] && d=$(cd "$(dirname "$prog")" && pwd)
  VORELLO_WINEPREFIX=$d/wineprefix
fi
export WINEPREFIX=$VORELLO_WINEPREFIX WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
"$(dirname "$0")/wine-prefix.sh" "$WINEPREFIX" || exit 1
exec wine "$prog" "$@"
