#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb on a display number it chooses itself), then stops it.
# Usage: with-xvfb.sh [--depth BITS] COMMAND [ARGS...]   (24 bits per pixel unless told)
# The command gets DISPLAY; the server's own log is printed if no server starts.
set -euo pipefail

depth=24
if [ "${1:-}" = "--depth" ]; then
  depth=$2
  shift 2
fi

log=$(mktemp "${TMPDIR:-/tmp}/tds-xvfb.XXXXXX")
number=$(mktemp "${TMPDIR:-/tmp}/tds-xvfb-display.XXXXXX")
server=""
stop_server() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -f "$log" "$number"
}
trap stop_server EXIT

# Xvfb takes a free display number and writes it to the descriptor once it accepts clients: no two
# servers started at once can pick the same number.
Xvfb -displayfd 3 -screen 0 "1024x768x$depth" -nolisten tcp -noreset 3>"$number" >"$log" 2>&1 &
server=$!
for _ in $(seq 200); do
  [ -s "$number" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
if [ ! -s "$number" ]; then
  echo "with-xvfb: no private X server would start" >&2
  cat "$log" >&2
  exit 1
fi
export DISPLAY=":$(head -n 1 "$number")"

status=0
"$@" || status=$?
exit "$status"
