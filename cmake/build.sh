#!/usr/bin/env bash
# Configures and builds build/ with the mingw-w64 toolchain.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VC_BUILD_DIR:-$top/build}
# A configure that fails may still leave a cache behind: only the stamp of a
# configure that went through lets the next run skip it.
stamp=$build/.vc-configured
if [ ! -f "$build/CMakeCache.txt" ] || [ ! -f "$stamp" ]; then
  rm -f "$stamp"
  cmake -S "$top" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-mingw32.cmake" >/dev/null || exit 1
  touch "$stamp"
fi
# --no-print-directory is a Make option; other generators take none of ours.
tool_args=()
if grep -q '^CMAKE_GENERATOR:INTERNAL=.*Makefiles' "$build/CMakeCache.txt"; then
  tool_args=(-- --no-print-directory)
fi
cmake --build "$build" -j"${VC_JOBS:-$(nproc)}" "${tool_args[@]}" 2>&1 | grep -vE '^\[ *[0-9]+%\]'
exit "${PIPESTATUS[0]}"
