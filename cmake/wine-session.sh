# Sourced: starts a wineserver for the build's prefix with its output
# detached, and ends it when the calling script exits.
vc_wine_session() {
  local build=$1
  export WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  "$(dirname "${BASH_SOURCE[0]}")/wine-prefix.sh" "$WINEPREFIX"
  # Drive Z: would show the host's whole file system as a fixed drive; Y: maps
  # only the build folder, so programs started from build/bin get drive paths.
  rm -f "$WINEPREFIX/dosdevices/z:"
  ln -sfn "$build" "$WINEPREFIX/dosdevices/y:"
  wineserver -p >/dev/null 2>&1 </dev/null &
  # The first Wine process starts the prefix's services, which inherit its
  # streams and outlive it: start them here, detached, not under a test's pipe.
  # It also pins the reported Windows version, which tests that run programs
  # under other versions would otherwise leave behind in the registry.
  wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1 </dev/null || true
  trap 'WINEPREFIX='"$WINEPREFIX"' wineserver -k >/dev/null 2>&1 </dev/null || true' EXIT
}
