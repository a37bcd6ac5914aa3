#!/usr/bin/env bash
# Runs a command beside a private PulseAudio server that plays into a null sink at 48000 Hz (the
# rate a desktop's card most often takes), then stops it.
# Usage: with-pulse.sh [--no-keeper] COMMAND [ARGS...]
# The command gets the server's XDG_RUNTIME_DIR; the null sink is the server's default sink.
# --no-keeper: no stream of our own keeps the sink awake (for measuring the server's own cost).
set -euo pipefail

keep_awake=1
if [ "${1:-}" = "--no-keeper" ]; then
  keep_awake=0
  shift
fi

runtime=$(mktemp -d "${TMPDIR:-/tmp}/tds-pulse.XXXXXX")
chmod 700 "$runtime"
mkdir "$runtime/home"
printf 'autospawn = no\n' >"$runtime/client.conf"
export XDG_RUNTIME_DIR="$runtime"
export PULSE_CLIENTCONFIG="$runtime/client.conf"
sink=tds_null
# Clients find the server through XDG_RUNTIME_DIR only.
unset PULSE_SERVER PULSE_SINK

keeper=""
stop_server() {
  local pid
  [ -n "$keeper" ] && kill "$keeper" 2>/dev/null && wait "$keeper" 2>/dev/null
  pid=$(cat "$runtime/pulse/pid" 2>/dev/null || true)
  pulseaudio --kill 2>/dev/null || true
  if [ -n "$pid" ]; then
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -rf "$runtime"
}
trap stop_server EXIT

HOME="$runtime/home" pulseaudio --daemonize=yes --exit-idle-time=-1 -n --log-target="file:$runtime/pulse.log" \
  --load="module-null-sink sink_name=$sink rate=48000" \
  --load="module-native-protocol-unix auth-anonymous=1"
for _ in $(seq 100); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.05
done
if ! pactl info >/dev/null 2>&1; then
  echo "with-pulse: the private PulseAudio server did not start" >&2
  cat "$runtime/pulse.log" >&2 || true
  exit 1
fi
pactl set-default-sink "$sink"

# An idle null sink wakes only every 2 s, and a new stream waits for that wake-up. A silent
# low-latency stream keeps the sink's period short for the whole run; once its monitor delivers
# data, the short period has begun and new streams start at once.
if [ "$keep_awake" = 1 ]; then
  pacat --raw --latency-msec=20 /dev/zero &
  keeper=$!
  if ! timeout 10 sh -c "parec -d '$sink.monitor' --raw --latency-msec=20 2>/dev/null | head -c 4 >/dev/null"; then
    echo "with-pulse: the null sink delivered nothing" >&2
    exit 1
  fi
fi

status=0
"$@" || status=$?
exit "$status"
