#!/usr/bin/env bash
# Runs the demo host, or with "bench" every benchmark.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VC_BUILD_DIR:-$top/build}
. "$top/cmake/wine-session.sh"
vc_wine_session "$build"
cd "$build/bin"
if [ "${1:-}" = bench ]; then
  shift
  for b in bench-*.exe; do
    [ -e "$b" ] || continue
    echo "== $b"
    xvfb-run -a wine "./$b" "$@" </dev/null
  done
else
  xvfb-run -a wine ./vorello-host.exe "$@" </dev/null
fi
