#!/usr/bin/env bash
# Runs a Windows test program under Wine, in a prefix of the build's own, with no display or sound.
# Usage: wine-run.sh PREFIX PROGRAM.exe [ARGS...]
set -euo pipefail
export WINEPREFIX="$1"; shift
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  # One program at a time makes the prefix; ctest may start several at once.
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    env -u DISPLAY WINEARCH=win32 wineboot -i >/dev/null 2>&1
    # The start-up's own session has no display: let it end, so that a program with one starts afresh.
    wineserver -w
  fi
  flock -u 9
fi
exec wine "$@"
