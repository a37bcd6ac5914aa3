#!/usr/bin/env bash
# Idle cost in the program's own conditions: while only the music plays, the share of a core the
# program takes and the share its sound server takes, side by side with paplay playing the same
# music, in one run on a private display and a private PulseAudio null sink (no other stream).
# Usage: bench/idle-cost.sh [SECONDS]   (10 unless told; builds the native preset first)
# BEFORE_BUILD, a native build of another commit, adds its program's rows, measured in the same run.
# CPU is each process's CPU clock (all its threads, in ns: bench/process_cpu.py) against the steady
# clock, over SECONDS, from 3 s after each start.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
native=${NATIVE_BUILD:-$root/build/native}
before=${BEFORE_BUILD:-}
seconds=${1:-10}

if [ "${IDLE_COST_INSIDE:-}" != 1 ]; then
  cd "$root"
  cmake --preset native >/dev/null
  cmake --build --preset native -j 4 --target TestDirectSound kitgen sleep_loop >/dev/null
  IDLE_COST_INSIDE=1 exec tests/tools/with-xvfb.sh tests/tools/with-pulse.sh --no-keeper "$0" "$seconds"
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
server=$(cat "$XDG_RUNTIME_DIR/pulse/pid")

cpu_now() { python3 "$root/bench/process_cpu.py" "$@"; }  # PIDS -> "NOW_NS CPU_NS..."
percent() { awk -v t="$1" -v w="$2" 'BEGIN { printf "%.2f%%", 100 * t / w }'; }

# Measures PID (none: only the server) and the server over the given seconds; prints a table row.
# With STREAM 1 the player must have its stream on the server: one that plays nothing costs nothing.
measure() {
  local name=$1 pid=$2 stream=$3 t0 s0 p0=0 t1 s1 p1=0
  sleep 3
  read -r t0 s0 p0 < <(cpu_now "$server" ${pid:+"$pid"})
  sleep "$seconds"
  read -r t1 s1 p1 < <(cpu_now "$server" ${pid:+"$pid"})
  if [ "$stream" = 1 ] && ! pactl list sink-inputs | grep -q "application.process.id = \"$pid\""; then
    echo "idle-cost: $name has no stream on the server" >&2
    exit 1
  fi
  printf '| %s | %s | %s |\n' "$name" "$([ -n "$pid" ] && percent $((p1 - p0)) $((t1 - t0)) || echo -)" \
    "$(percent $((s1 - s0)) $((t1 - t0)))"
}

stop_player() {
  kill "$player" 2>/dev/null || true
  wait "$player" 2>/dev/null || true
  player=""
}

echo "| playing | the player, % of a core | PulseAudio, % of a core |"
echo "| --- | --- | --- |"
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
