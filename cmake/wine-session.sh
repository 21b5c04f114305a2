# Sourced by the scripts that run the build's programs under Wine:
#   vc_wine_display SCRIPT [ARGS]  runs SCRIPT again inside an Xvfb display of
#                                  its own, unless it already is in one
#   vc_wine_prefix PREFIX BUILD    makes the prefix once, points Wine at it and
#                                  maps its drives
#   vc_wine_session BUILD          the session of BUILD/wineprefix: a detached
#                                  wineserver, ended when the caller exits

# The whole Wine session runs inside one X display: its desktop is made by the
# first Wine process, so the display must be there from the start.
vc_wine_display() {
  if [ -n "${VC_IN_XVFB:-}" ]; then
    return 0
  fi
  VC_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$@"
}

vc_wine_prefix() {
  local pfx=$1 build=$2
  export WINEPREFIX=$pfx WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  "$(dirname "${BASH_SOURCE[0]}")/wine-prefix.sh" "$pfx" || return 1
  # Drive Z: would show the host's whole file system as a fixed drive; Y: maps
  # only the build folder, so programs started from build/bin get drive paths.
  rm -f "$pfx/dosdevices/z:"
  ln -sfn "$build" "$pfx/dosdevices/y:"
}

vc_wine_session() {
  local build=$1
  vc_wine_prefix "$build/wineprefix" "$build" || return 1
  wineserver -p >/dev/null 2>&1 </dev/null &
  # The first Wine process starts the prefix's services, which inherit its
  # streams and outlive it: start them here, detached, not under a test's pipe.
  # It also pins the reported Windows version, which tests that run programs
  # under other versions would otherwise leave behind in the registry.
  wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1 </dev/null || true
  trap 'WINEPREFIX='"$WINEPREFIX"' wineserver -k >/dev/null 2>&1 </dev/null || true' EXIT
}
