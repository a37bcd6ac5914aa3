#!/usr/bin/env bash
# Idle cost in the program's own conditions: while only the music plays, the share of a core the
# program takes and the share its sound server takes, side by side with paplay playing the same
# music, in one run on a private display and a private PulseAudio null sink (no other stream).
# Usage: bench/idle-cost.sh [SECONDS]   (10 unless told; builds the native preset first)
# CPU is utime + stime from /proc/PID/stat, all threads, over SECONDS, from 3 s after each start.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
native=${NATIVE_BUILD:-$root/build/native}
seconds=${1:-10}

if [ "${IDLE_COST_INSIDE:-}" != 1 ]; then
  cd "$root"
  cmake --preset native >/dev/null
  cmake --build --preset native -j 4 --target TestDirectSound kitgen >/dev/null
  IDLE_COST_INSIDE=1 exec tests/tools/with-xvfb.sh tests/tools/with-pulse.sh --no-keeper "$0" "$seconds"
fi

ticks=$(getconf CLK_TCK)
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

cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'; }
percent() { awk -v t="$1" -v hz="$ticks" -v s="$seconds" 'BEGIN { printf "%.1f%%", 100 * t / hz / s }'; }

# Measures PID (none: only the server) and the server over the given seconds; prints a table row.
# With STREAM 1 the player must have its stream on the server: one that plays nothing costs nothing.
measure() {
  local name=$1 pid=$2 stream=$3 p0=0 p1=0 s0 s1
  sleep 3
  [ -n "$pid" ] && p0=$(cpu_ticks "$pid")
  s0=$(cpu_ticks "$server")
  sleep "$seconds"
  [ -n "$pid" ] && p1=$(cpu_ticks "$pid")
  s1=$(cpu_ticks "$server")
  if [ "$stream" = 1 ] && ! pactl list sink-inputs | grep -q "application.process.id = \"$pid\""; then
    echo "idle-cost: $name has no stream on the server" >&2
    exit 1
  fi
  printf '| %s | %s | %s |\n' "$name" "$([ -n "$pid" ] && percent $((p1 - p0)) || echo -)" "$(percent $((s1 - s0)))"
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
(cd "$work" && exec "$native/app/TestDirectSound") >"$work/program.txt" 2>&1 &
player=$!
measure "TestDirectSound (its music)" "$player" 1
stop_player
# The program's own loop and mixer without the server: SDL's dummy driver takes the sound.
(cd "$work" && SDL_AUDIODRIVER=dummy exec "$native/app/TestDirectSound") >"$work/program.txt" 2>&1 &
player=$!
measure "TestDirectSound, SDL_AUDIODRIVER=dummy" "$player" 0
stop_player
# The floor of the program's own loop: nothing but its 3 ms sleeps, each a wake-up of the machine.
python3 -c 'import time
while True: time.sleep(0.003)' &
player=$!
measure "a bare loop of 3 ms sleeps" "$player" 0
stop_player
echo "over $seconds s each; load $(cut -d' ' -f1-3 /proc/loadavg)"
