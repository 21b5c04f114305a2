#!/usr/bin/env bash
# Runs the demo host, or with "bench" every benchmark.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VC_BUILD_DIR:-$top/build}
. "$top/cmake/wine-session.sh"
vc_wine_display "$0" "$@"
vc_wine_session "$build"
cd "$build/bin"
if [ "${1:-}" = bench ]; then
  shift
  # Benchmarks tag their summary rows "@summary"; they are gathered into one
  # table at the end.
  rows=$build/bench-summary.txt
  : >"$rows"
  # A benchmark that fails is named and the others still run, so that the
  # table always comes.
  failed=()
  for b in bench-*.exe; do
    [ -e "$b" ] || continue
    echo "== $b"
    start=$SECONDS
    brc=0
    wine "./$b" "$@" </dev/null | tee -a "$rows" | sed '/^@summary\t/d' || brc=$?
    note=""
    [ "$brc" = 0 ] || { note=", exit code $brc"; failed+=("$b"); }
    echo "-- $b: $((SECONDS - start)) s$note"
  done
  echo
  echo "== summary (ratio library / peer, in the sense of its goal)"
  { printf 'work\tlibrary\tpeer\tratio\tgoal\tmet\n'; sed -n 's/^@summary\t//p' "$rows" | tr -d '\r'; } |
    column -t -s "$(printf '\t')"
  if [ ${#failed[@]} != 0 ]; then
    echo "failed: ${failed[*]}"
    exit 1
  fi
else
  # The signature step checks copies of a program signed just now, under a
  # test root that the prefix trusts only while the host runs.
  signer=$(sed -n 's/^VC_SIGNER_NAME:STRING=//p' "$build/CMakeCache.txt")
  signed=0
  if [ -e vc-sig-target.exe ] && command -v osslsigncode >/dev/null &&
     bash "$top/tests/signature/makefixtures.sh" "$signer" vc-sig-target.exe "$build/sigfixtures" &&
     wine ./vc-test-root.exe add </dev/null >/dev/null 2>&1; then
    signed=1
  fi
  rc=0
  wine ./vorello-host.exe "$@" </dev/null || rc=$?
  [ $signed = 1 ] && wine ./vc-test-root.exe remove </dev/null >/dev/null 2>&1
  exit $rc
fi
