#!/usr/bin/env bash
# Configures and builds build/ with the mingw-w64 toolchain.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VC_BUILD_DIR:-$top/build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-mingw32.cmake" >/dev/null || exit 1
fi
cmake --build "$build" -j"${VC_JOBS:-$(nproc)}" -- --no-print-directory 2>&1 | grep -vE '^\[ *[0-9]+%\]'
exit "${PIPESTATUS[0]}"
