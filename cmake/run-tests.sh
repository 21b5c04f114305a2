#!/usr/bin/env bash
# Runs every test executable once under Wine and Xvfb through ctest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VC_BUILD_DIR:-$top/build}
. "$top/cmake/wine-session.sh"
vc_wine_display "$0" "$@"
vc_wine_session "$build"
cd "$build"
ctest --output-on-failure -j4 "$@" </dev/null
