#!/usr/bin/env bash
# Runs one test program under Wine on an X display of its own, apart from
# the one-monitor display the other tests share:
#   display-session.sh <build folder> <monitors>x<dpi> <program> [arguments]
# One monitor is 1600x1200; two are 1920x1080 (primary) and 1024x768 beside
# it, set as RandR monitors of one wide screen (Wine's 32-bit X11 driver
# then reports both, with XRandR itself switched off). The DPI is the
# desktop's LogPixels, read by each process at start. Windows are not left
# to a window manager (there is none), so hiding one does not wait for it. The prefix
# <build>/wineprefix-display serves these runs only, one at a time.
set -u
build=$1 config=$2 prog=$3
shift 3
monitors=${config%x*}
dpi=${config#*x}
top=$(cd "$(dirname "$0")/../.." && pwd)
pfx=$build/wineprefix-display
. "$top/cmake/wine-session.sh"
vc_wine_prefix "$pfx" "$build" || exit 1

case $monitors in
  1) screen=1600x1200 ;;
  2) screen=2944x1080 ;;
  *) echo "display-session: unknown monitor count $monitors" >&2; exit 2 ;;
esac

dfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 "${screen}x24" -noreset -nolisten tcp 3>"$dfile" >/dev/null 2>&1 </dev/null &
xpid=$!
cleanup() {
  WINEPREFIX=$pfx wineserver -k >/dev/null 2>&1 </dev/null || true
  kill "$xpid" 2>/dev/null || true
  wait "$xpid" 2>/dev/null || true
  rm -f "$dfile"
}
trap cleanup EXIT
for _ in $(seq 100); do
  [ -s "$dfile" ] && break
  sleep 0.1
done
[ -s "$dfile" ] || { echo "display-session: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$dfile")
if [ "$monitors" = 2 ]; then
  xrandr --setmonitor vc-primary 1920/508x1080/286+0+0 screen >/dev/null || exit 1
  xrandr --setmonitor vc-second 1024/271x768/203+1920+0 none >/dev/null || exit 1
fi

export VC_DISPLAY=$config
reg=$build/display-$config.reg
printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine]\r\n"Version"="win10"\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\r\n"UseXRandR"="N"\r\n"Managed"="N"\r\n\r\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n"LogPixels"=dword:%08x\r\n' "$dpi" >"$reg"
wine regedit /S "Y:\\display-$config.reg" >/dev/null 2>&1 </dev/null
rm -f "$reg"
# A fresh server, so the desktop is made on this display with these settings.
wineserver -k >/dev/null 2>&1 </dev/null
wineserver -w >/dev/null 2>&1 </dev/null
wineserver -p >/dev/null 2>&1 </dev/null &
wine "$prog" "$@" </dev/null
