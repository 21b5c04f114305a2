#!/usr/bin/env bash
# Makes a Wine prefix once (about ten seconds) and keeps it.
set -u
pfx=$1
[ -f "$pfx/.vorello-ready" ] && exit 0
mkdir -p "$pfx"
exec 9>"$pfx.lock"
flock 9
[ -f "$pfx/.vorello-ready" ] && exit 0
WINEPREFIX=$pfx WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >"$pfx.boot.log" 2>&1 </dev/null
WINEPREFIX=$pfx wineserver -w >/dev/null 2>&1 </dev/null
touch "$pfx/.vorello-ready"
