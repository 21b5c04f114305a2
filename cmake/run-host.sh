#!/usr/bin/env bash
# Runs the demo host, or with "bench" every benchmark.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VC_BUILD_DIR:-$top/build}
if [ -z "${VC_IN_XVFB:-}" ]; then
  VC_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi
. "$top/cmake/wine-session.sh"
vc_wine_session "$build"
cd "$build/bin"
if [ "${1:-}" = bench ]; then
  shift
  for b in bench-*.exe; do
    [ -e "$b" ] || continue
    echo "== $b"
    wine "./$b" "$@" </dev/null
  done
else
  wine ./vorello-host.exe "$@" </dev/null
fi
