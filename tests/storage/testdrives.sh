#!/usr/bin/env bash
# Maps drives P: and Q: of the test prefix to folders in its temporary space
# (add), or takes them away again (remove), for the tests that scan drives.
set -eu
: "${WINEPREFIX:?run inside the test session}"
base=$WINEPREFIX/drive_c/windows/temp/vc-test-drives
case "${1:-}" in
  add)
    for d in p q; do
      mkdir -p "$base/$d"
      ln -sfn "$base/$d" "$WINEPREFIX/dosdevices/$d:"
    done ;;
  remove)
    for d in p q; do rm -f "$WINEPREFIX/dosdevices/$d:"; done
    rm -rf "$base" ;;
  *) echo "usage: $0 add|remove" >&2; exit 2 ;;
esac
