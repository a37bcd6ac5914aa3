#!/usr/bin/env bash
# Runs a command beside a private PipeWire as a desktop runs it (the daemon with one null audio
# sink, WirePlumber to link streams to it, pipewire-pulse for libpulse clients; the e2e suite's
# configuration, tests/e2e/pipewire/), then stops them. The command gets the runtime folder in
# XDG_RUNTIME_DIR (native clients), pipewire-pulse's socket in PULSE_SERVER, and the process ids of
# the daemon and of pipewire-pulse in TDS_PIPEWIRE_PID and TDS_PIPEWIRE_PULSE_PID.
# Usage: with-pipewire.sh COMMAND [ARGS...]
set -euo pipefail
config="$(cd "$(dirname "$0")/../e2e/pipewire" && pwd)"

# In the system's temporary folder: PipeWire gives up on a socket path longer than 108 bytes.
runtime=$(mktemp -d /tmp/tds-pipewire.XXXXXX)
chmod 700 "$runtime"
mkdir "$runtime/home"
printf 'autospawn = no\n' >"$runtime/client.conf"
unset PULSE_SINK XDG_CONFIG_HOME $(env | grep -o '^\(DBUS\|PIPEWIRE\)_[A-Z_]*' || true)
export XDG_RUNTIME_DIR="$runtime" HOME="$runtime/home" XDG_STATE_HOME="$runtime/home/state"
export PULSE_CLIENTCONFIG="$runtime/client.conf" PULSE_SERVER="unix:$runtime/pulse/native"
# The servers read their configuration from there; clients keep theirs (libpulse's cookie) at home.
serve() { exec env XDG_CONFIG_HOME="$config" "$@" >>"$runtime/log" 2>&1; }

pids=()
stop_servers() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$runtime"
}
trap stop_servers EXIT

# Waits up to 20 s for the command given to succeed; fails at once when a server has ended.
wait_for() {
  local what=$1
  shift
  for _ in $(seq 200); do
    for pid in "${pids[@]}"; do
      kill -0 "$pid" 2>/dev/null || { echo "with-pipewire: a server ended at once; its log:" >&2; cat "$runtime/log" >&2; exit 1; }
    done
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "with-pipewire: no $what within 20 s" >&2
  exit 1
}

serve pipewire -c "$config/pipewire.conf" &
pids+=($!)
wait_for "PipeWire socket" test -S "$runtime/pipewire-0"
serve wireplumber &
pids+=($!)
serve pipewire -c "$config/pipewire-pulse.conf" &
pids+=($!)
wait_for "answer from pipewire-pulse" timeout 10 pactl info
export TDS_PIPEWIRE_PID=${pids[0]} TDS_PIPEWIRE_PULSE_PID=${pids[2]}

status=0
"$@" || status=$?
exit "$status"
