#!/usr/bin/env bash
# Makes (add) or removes (remove) a folder tree with Unix links in the test
# prefix, for the folder-scan tests: Wine's CreateSymbolicLinkW makes nothing,
# but it shows a Unix directory link as a reparse point.
#   C:\windows\temp\vc-scan-links\root\a\song.mp3
#   ...\root\a\loop       -> ..   (a directory link back up the tree)
#   ...\root\link.mp3     -> a/song.mp3
set -eu
: "${WINEPREFIX:?run inside the test session}"
base=$WINEPREFIX/drive_c/windows/temp/vc-scan-links
case "${1:-}" in
  add)
    rm -rf "$base"
    mkdir -p "$base/root/a"
    echo song > "$base/root/a/song.mp3"
    ln -s .. "$base/root/a/loop"
    ln -s a/song.mp3 "$base/root/link.mp3" ;;
  remove)
    rm -rf "$base" ;;
  *) echo "usage: $0 add|remove" >&2; exit 2 ;;
esac
