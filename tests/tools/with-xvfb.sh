#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb on a free display number), then stops the server.
# Usage: with-xvfb.sh [--depth BITS] COMMAND [ARGS...]   (24 bits per pixel unless told)
# The command gets DISPLAY; the server's own log is printed if it fails to start.
set -euo pipefail

depth=24
if [ "${1:-}" = "--depth" ]; then
  depth=$2
  shift 2
fi

log=$(mktemp "${TMPDIR:-/tmp}/tds-xvfb.XXXXXX")
displayfile=$(mktemp "${TMPDIR:-/tmp}/tds-xvfb-display.XXXXXX")
# Xvfb picks a free display number itself and writes it to the given descriptor once it is ready.
Xvfb -displayfd 3 -screen 0 "1024x768x$depth" -nolisten tcp -noreset 3>"$displayfile" 2>"$log" &
server=$!
stop_server() {
  kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -f "$log" "$displayfile"
}
trap stop_server EXIT

for _ in $(seq 200); do
  [ -s "$displayfile" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
if ! [ -s "$displayfile" ]; then
  echo "with-xvfb: the private X server did not start" >&2
  cat "$log" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$displayfile")"

status=0
"$@" || status=$?
exit "$status"
