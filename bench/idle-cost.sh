#!/usr/bin/env bash
# Idle cost in the program's own conditions: while only the music plays, the share of a core the
# program takes and the share its sound server takes, side by side with paplay playing the same
# music, in one run on a private display and a private PulseAudio null sink at 48000 Hz (no other
# stream), or with --server pipewire the suite's private PipeWire (its graph at 48000 Hz; the
# daemon and pipewire-pulse, through which paplay plays, each a column).
# Usage: bench/idle-cost.sh [--server pulseaudio|pipewire] [SECONDS]   (10 unless told; builds the
# native preset first)
# BEFORE_BUILD, a native build of another commit, adds its program's rows, measured in the same run.
# CPU is each process's CPU clock (all its threads, in ns: bench/process_cpu.py) against the steady
# clock, over SECONDS, from 3 s after each start.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
native=${NATIVE_BUILD:-$root/build/native}
before=${BEFORE_BUILD:-}
sound=pulseaudio
if [ "${1:-}" = "--server" ]; then
  sound=$2
  shift 2
fi
seconds=${1:-10}

if [ "${IDLE_COST_INSIDE:-}" != 1 ]; then
  cd "$root"
  cmake --preset native >/dev/null
  cmake --build --preset native -j 4 --target TestDirectSound kitgen sleep_loop >/dev/null
  case $sound in
    pulseaudio) server=(tests/tools/with-pulse.sh --no-keeper) ;;
    pipewire) server=(tests/tools/with-pipewire.sh) ;;
    *) echo "idle-cost: no server $sound" >&2; exit 2 ;;
  esac
  IDLE_COST_INSIDE=1 exec tests/tools/with-xvfb.sh "${server[@]}" "$0" --server "$sound" "$seconds"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tds-idle-cost.XXXXXX")
player=""
finish() {
  [ -n "$player" ] && kill "$player" 2>/dev/null && wait "$player" 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT

"$native/tools/kitgen/kitgen" "$work" >/dev/null
# paplay plays a file once: the music three times over outlasts the measurement.
sox "$work/bgm.wav" "$work/bgm.wav" "$work/bgm.wav" "$work/bgm-long.wav"
# The server's processes, each a column: PulseAudio; PipeWire's daemon and pipewire-pulse.
if [ "$sound" = pipewire ]; then
  servers=("$TDS_PIPEWIRE_PID" "$TDS_PIPEWIRE_PULSE_PID")
  columns="PipeWire, % of a core | pipewire-pulse, % of a core"
else
  servers=("$(cat "$XDG_RUNTIME_DIR/pulse/pid")")
  columns="PulseAudio, % of a core"
fi

cpu_now() { python3 "$root/bench/process_cpu.py" "$@"; }  # PIDS -> "NOW_NS CPU_NS..."
percent() { awk -v t="$1" -v w="$2" 'BEGIN { printf "%.2f%%", 100 * t / w }'; }

# Measures PID (none: only the servers) and the servers over the given seconds; prints a table
# row. With STREAM 1 the player must have its stream on the server: one that plays nothing costs
# nothing (a PipeWire client of its own protocol shows in pw-dump, not among the sink inputs).
measure() {
  local name=$1 pid=$2 stream=$3 first last
  sleep 3
  first=($(cpu_now ${pid:+"$pid"} "${servers[@]}"))
  sleep "$seconds"
  last=($(cpu_now ${pid:+"$pid"} "${servers[@]}"))
  if [ "$stream" = 1 ] && ! pactl list sink-inputs | grep -q "application.process.id = \"$pid\"" &&
    ! pw-dump 2>/dev/null | grep -q "\"application.process.id\": \"\?$pid\"\?"; then
    echo "idle-cost: $name has no stream on the server" >&2
    exit 1
  fi
  local wall=$((last[0] - first[0])) row i=1
  row="| $name | $([ -n "$pid" ] && percent $((last[1] - first[1])) "$wall" || echo -)"
  [ -n "$pid" ] && i=2
  for ((; i < ${#last[@]}; i++)); do row+=" | $(percent $((last[i] - first[i])) "$wall")"; done
  echo "$row |"
}

stop_player() {
  kill "$player" 2>/dev/null || true
  wait "$player" 2>/dev/null || true
  player=""
}

echo "| playing | the player, % of a core | $columns |"
echo "| --- | --- | --- |$([ "$sound" = pipewire ] && echo ' --- |')"
measure "nothing" "" 0
paplay "$work/bgm-long.wav" &
player=$!
measure "paplay bgm.wav" "$player" 1
stop_player
# The program (BUILD's, named NAME), then its own loop and mixer without the server: SDL's dummy
# driver takes the sound.
measure_program() {
  local build=$1 name=$2
  (cd "$work" && exec "$build/app/TestDirectSound") >"$work/program.txt" 2>&1 &
  player=$!
  measure "$name (its music)" "$player" 1
  stop_player
  (cd "$work" && SDL_AUDIODRIVER=dummy exec "$build/app/TestDirectSound") >"$work/program.txt" 2>&1 &
  player=$!
  measure "$name, SDL_AUDIODRIVER=dummy" "$player" 0
  stop_player
}
measure_program "$native" TestDirectSound
[ -n "$before" ] && measure_program "$before" "TestDirectSound before"
# The floor of the program's own loop: nothing but its 3 ms sleeps, each a wake-up of the machine.
# A C++ loop of our layer's Sleep(3), which outlasts the measurement.
"$native/bench/sleep_loop" $((seconds + 10)) &
player=$!
measure "a bare loop of 3 ms sleeps" "$player" 0
stop_player
echo "over $seconds s each; load $(cut -d' ' -f1-3 /proc/loadavg)"
