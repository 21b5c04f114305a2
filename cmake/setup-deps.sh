#!/usr/bin/env bash
# Installs what the build needs on a Debian bookworm machine (run as root) and
# fetches the source-only dependencies into deps/ (ignored by git).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
deps="$top/deps"
mkdir -p "$deps"

need_pkgs=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  touch "$deps/.apt-stale"
fi

for p in g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix libz-mingw-w64-dev cmake make \
         wine wine32:i386 xvfb xauth googletest libboost-dev libspdlog-dev libfmt-dev dpkg-dev locales \
         x11-xserver-utils libxinerama1:i386 \
         sox unicode-data opencc libopencc1.1 bzip2 python3; do
  have "$p" || need_pkgs+=("$p")
done
# The signature tests sign their fixtures while they run.
for p in openssl osslsigncode; do
  have "$p" || need_pkgs+=("$p")
done
# The compound-file checks read the library's files with Debian's own Python.
for p in python3 python3-olefile; do have "$p" || need_pkgs+=("$p"); done

# Source packages need a deb-src entry; derive one from the machine's own entry.
src_list=/etc/apt/sources.list.d/vorello-src.sources
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -n '/^Types:/,/^$/p' /etc/apt/sources.list.d/debian.sources \
      | awk 'BEGIN{RS="";ORS="\n\n"} /debian-security/ {next} {print}' \
      | sed 's/^Types:.*/Types: deb-src/' > "$src_list"
  else
    grep '^deb ' /etc/apt/sources.list | grep -v security | sed 's/^deb /deb-src /' > /etc/apt/sources.list.d/vorello-src.list
  fi
  touch "$deps/.apt-stale"
fi

if [ ${#need_pkgs[@]} -gt 0 ] || [ -f "$deps/.apt-stale" ] || [ ! -d "$deps/jsoncpp" ] || [ ! -d "$deps/zlib" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  rm -f "$deps/.apt-stale"
fi
if [ ${#need_pkgs[@]} -gt 0 ]; then
  echo "setup: installing ${need_pkgs[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need_pkgs[@]}" >/dev/null
fi

# jsoncpp 1.9.5 and zlib's minizip, as Debian ships their sources. An unpack
# that fails shows what dpkg-source said.
unpack_source() {
  local dir=$1
  if ! (cd "$dir" && dpkg-source -x --no-check ./*.dsc x) >"$dir.unpack.log" 2>&1; then
    echo "setup: cannot unpack the source in $dir:" >&2
    cat "$dir.unpack.log" >&2
    exit 1
  fi
  rm -f "$dir.unpack.log"
}
if [ ! -f "$deps/jsoncpp/include/json/json.h" ]; then
  rm -rf "$deps/jsoncpp" "$deps/jsoncpp-src"
  mkdir -p "$deps/jsoncpp-src"
  (cd "$deps/jsoncpp-src" && apt-get source -qq --download-only libjsoncpp-dev >/dev/null 2>&1 || apt-get source -qq --download-only jsoncpp >/dev/null)
  unpack_source "$deps/jsoncpp-src"
  mv "$deps/jsoncpp-src/x" "$deps/jsoncpp"
  rm -rf "$deps/jsoncpp-src"
fi
if [ ! -f "$deps/zlib/contrib/minizip/iowin32.c" ]; then
  rm -rf "$deps/zlib" "$deps/zlib-src"
  mkdir -p "$deps/zlib-src"
  (cd "$deps/zlib-src" && apt-get source -qq --download-only zlib=1:1.2.13.dfsg-1 >/dev/null)
  unpack_source "$deps/zlib-src"
  mv "$deps/zlib-src/x" "$deps/zlib"
  rm -rf "$deps/zlib-src"
fi

# Wine takes a process's ANSI code page from its locale: the tests run under
# both a Western (1252) and a Chinese (936) one.
for loc in en_US zh_CN; do
  if ! locale -a 2>/dev/null | grep -qix "$loc.utf-\?8"; then
    localedef -i "$loc" -f UTF-8 "$loc.UTF-8" >/dev/null 2>&1 || echo "setup: cannot make locale $loc.UTF-8" >&2
  fi
done

# Header-only dependencies, exposed through folders that hold only them.
mkdir -p "$deps/include-boost" "$deps/include-spdlog"
ln -sfn /usr/include/boost "$deps/include-boost/boost"
ln -sfn /usr/include/spdlog "$deps/include-spdlog/spdlog"
ln -sfn /usr/include/fmt "$deps/include-spdlog/fmt"
exit 0
