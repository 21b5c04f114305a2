#!/usr/bin/env bash
# Runs every test executable once under Wine and Xvfb through ctest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VC_BUILD_DIR:-$top/build}
# The whole Wine session runs inside one X display: its desktop is made by
# the first Wine process, so the display must be there from the start.
if [ -z "${VC_IN_XVFB:-}" ]; then
  VC_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi
. "$top/cmake/wine-session.sh"
vc_wine_session "$build"
cd "$build"
ctest --output-on-failure -j4 "$@" </dev/null
