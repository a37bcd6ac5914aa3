#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb on a free display number), then stops the server.
# Usage: with-xvfb.sh [--depth BITS] COMMAND [ARGS...]   (24 bits per pixel unless told)
# The command gets DISPLAY; the server's own log is printed if no server starts.
set -euo pipefail

depth=24
if [ "${1:-}" = "--depth" ]; then
  depth=$2
  shift 2
fi

log=$(mktemp "${TMPDIR:-/tmp}/tds-xvfb.XXXXXX")
server=""
stop_server() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -f "$log"
}
trap stop_server EXIT

# A number that no server holds (lock file or socket, even a stale one); several tests starting at
# once may still pick the same one, and the loser moves on to the next.
start_server() {
  local n=$1
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && return 1
  Xvfb ":$n" -screen 0 "1024x768x$depth" -nolisten tcp -noreset >"$log" 2>&1 &
  server=$!
  for _ in $(seq 200); do
    kill -0 "$server" 2>/dev/null || break
    if xdpyinfo -display ":$n" >/dev/null 2>&1; then
      export DISPLAY=":$n"
      return 0
    fi
    sleep 0.05
  done
  kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  server=""
  return 1
}

first=$((100 + $$ % 400))
for n in $(seq "$first" $((first + 50))); do
  start_server "$n" && break
done
if [ -z "$server" ]; then
  echo "with-xvfb: no private X server would start" >&2
  cat "$log" >&2
  exit 1
fi

status=0
"$@" || status=$?
exit "$status"
