#!/usr/bin/env bash
# Installs the built library into a private prefix, builds the small consumer
# project against it with find_package(VorelloCommon), and runs it.
set -euo pipefail
build=$1 toolchain=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$build/consumer
rm -rf "$work"
cmake --install "$build" --prefix "$work/install" >/dev/null
cmake -S "$here" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$work/install" >/dev/null
cmake --build "$work/build" >/dev/null
cp "$work/install/bin/VorelloCommon.dll" "$work/build/"
cd "$work/build"
WINEPREFIX=$build/wineprefix WINEDEBUG=-all wine ./consumer.exe
