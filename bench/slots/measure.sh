#!/usr/bin/env bash
# The side-by-side runs, beside the display and sound server that bench/side-by-side.sh starts:
# for each rate and slot count, our Linux program, the .exe under Wine and OpenAL Soft in turn.
# Usage: measure.sh OUT   (appends one line per system, rate and slot count to OUT/runs.tsv)
# Each run's process CPU time (the kernel's process CPU clock, all its threads, in ns: see
# bench/process_cpu.py) is read over MEASURE_SECONDS (6 unless told), from one second after every
# slot plays, against the steady clock read with it; runs with no slot give the baseline.
# Every case runs MEASURE_TRIES times (3 unless told) and its median counts: on this virtual
# machine a late wake-up of the sound server's thread now and then lengthens our adaptive queue
# within a run, and the fewer requests of a longer queue change the process's time by about a
# point, more than 256 voices cost.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out=$1
native=${NATIVE_BUILD:-$root/build/native}
win32=${WIN32_BUILD:-$root/build/win32}
measure_seconds=${MEASURE_SECONDS:-6}
tries=${MEASURE_TRIES:-3}
# RATES, COUNTS and SYSTEMS narrow a run; BEFORE_BUILD, a native build of another commit, adds
# its program as the system native-before, measured beside ours in the same run.
read -ra rates <<<"${RATES:-8000 11025 16000 22050 32000 44100 48000 96000}"
read -ra counts <<<"${COUNTS:-64 256 1024 2048}"
read -ra wanted <<<"${SYSTEMS:-native wine openal-default openal-bsinc24}"
before_build=${BEFORE_BUILD:-}
[ -n "$before_build" ] && wanted=(native-before "${wanted[@]}")

mkdir -p "$out"
runs="$out/runs.tsv"
printf 'system\trate\tslots\tcore_pct\ttries\n' >"$runs"

wants() { local s; for s in "${wanted[@]}"; do [ "$s" = "$1" ] && return 0; done; return 1; }

# Wine: a 32-bit prefix of the benchmark's own, sound through PulseAudio only.
export WINEPREFIX="$win32/bench-wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win32
if wants wine && [ ! -f "$WINEPREFIX/.bench-ready" ]; then
  env -u DISPLAY wineboot -i >/dev/null 2>&1
  env -u DISPLAY wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d pulse /f >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.bench-ready"
fi
trap 'wineserver -k 2>/dev/null || true' EXIT

# OpenAL Soft: room for every source; its default resampler, or bsinc24.
printf '[general]\nsources = 4096\n' >"$out/openal-default.conf"
printf '[general]\nsources = 4096\nresampler = bsinc24\n' >"$out/openal-bsinc24.conf"

command_of() {  # SYSTEM -> the program to start
  case $1 in
    native) echo "$native/bench/slots/slots_playing" ;;
    native-before) echo "$before_build/bench/slots/slots_playing" ;;
    wine) echo "$win32/bench/slots/slots_playing.exe" ;;
    openal-*) echo "$native/bench/slots/openal_slots" ;;
  esac
}

# The process that runs PROGRAM: for Wine, the one whose first argument is the .exe.
program_pid() {
  local program=$1 p
  for p in $(pgrep -f -- "$program"); do
    [ "$(tr '\0' '\n' <"/proc/$p/cmdline" 2>/dev/null | head -1)" = "$program" ] && echo "$p" && return 0
  done
  return 1
}

cpu_now() { python3 "$root/bench/process_cpu.py" "$1"; }  # PID -> "NOW_NS CPU_NS"

# Runs SYSTEM with SLOTS slots at RATE; prints the process's share of a core in percent.
run_one() {
  local system=$1 rate=$2 slots=$3
  local program work starter pid="" before after
  program=$(command_of "$system")
  work="$out/work/$system-$rate-$slots"
  rm -rf "$work" && mkdir -p "$work"
  local seconds=$((measure_seconds + 3))
  (
    cd "$work"
    case $system in
      wine) exec wine "$program" "$slots" "$rate" "$seconds" ;;
      # The same workload as openal-default, in the drum pad's loop of 3 ms sleeps.
      openal-loop) ALSOFT_CONF="$out/openal-default.conf" exec "$program" "$slots" "$rate" "$seconds" loop ;;
      openal-*) ALSOFT_CONF="$out/$system.conf" exec "$program" "$slots" "$rate" "$seconds" ;;
      *) exec "$program" "$slots" "$rate" "$seconds" ;;
    esac
  ) >"$work/output.txt" 2>&1 &
  starter=$!
  for _ in $(seq 1800); do
    [ -s "$work/playing.txt" ] && break
    kill -0 "$starter" 2>/dev/null || break
    sleep 0.1
  done
  # The .exe writes its line in text mode, with "\r\n".
  if [ "$(tr -d '\r' <"$work/playing.txt" 2>/dev/null)" != "playing $slots of $slots" ]; then
    echo "measure: $system did not play $slots slots at $rate Hz: $(cat "$work/playing.txt" 2>/dev/null)" >&2
    wait "$starter" || true
    return 1
  fi
  # Called where a failure is a result: every step is checked here.
  if ! pid=$(program_pid "$program") || ! sleep 1 || ! before=$(cpu_now "$pid") ||
    ! sleep "$measure_seconds" || ! after=$(cpu_now "$pid"); then
    echo "measure: $system stopped before its CPU time was read" >&2
    wait "$starter" || true
    return 1
  fi
  if ! wait "$starter"; then
    echo "measure: $system ended with an error ($work/output.txt)" >&2
    return 1
  fi
  echo "$before $after" | awk '{printf "%.2f\n", 100 * ($4 - $2) / ($3 - $1)}'
}

record() {  # SYSTEM RATE SLOTS -> one line of runs.tsv, the median of the tries; also printed
  local pct all=()
  for _ in $(seq "$tries"); do
    pct=$(run_one "$@") || { pct=failed; break; }
    all+=("$pct")
  done
  [ "$pct" = failed ] || pct=$(printf '%s\n' "${all[@]}" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}')
  printf '%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$pct" "${all[*]}" >>"$runs"
  printf '  %-14s %6s Hz %5s slots  %s%% of a core (tries: %s)\n' "$1" "$2" "$3" "$pct" "${all[*]}"
}

echo "measure: load before: $(uptime)"
uptime >"$out/load-before.txt"
# With no slot, OpenAL Soft also in the program's loop: the program's own sleeps cost about what
# OpenAL Soft's whole idle does.
for system in native-before native wine openal-default openal-loop; do
  # openal-loop is the baseline's check alone, run with openal-default.
  wants "$system" || { [ "$system" = openal-loop ] && wants openal-default; } || continue
  record "$system" 44100 0
done
for rate in "${rates[@]}"; do
  systems=()
  for system in native-before native wine openal-default openal-bsinc24; do
    # At the output rate OpenAL Soft does not resample: bsinc24 would measure the same thing.
    [ "$system" = openal-bsinc24 ] && [ "$rate" = 44100 ] && continue
    wants "$system" && systems+=("$system")
  done
  declare -A saturated=()
  for slots in "${counts[@]}"; do
    for system in "${systems[@]}"; do
      # A system that already took most of a core plays no more slots in real time.
      [ -n "${saturated[$system]:-}" ] && continue
      record "$system" "$rate" "$slots"
      pct=$(tail -1 "$runs" | cut -f4)
      if [ "$pct" = failed ] || awk -v p="$pct" 'BEGIN {exit !(p >= 90)}'; then saturated[$system]=1; fi
    done
  done
  unset saturated
done
echo "measure: load after: $(uptime)"
uptime >"$out/load-after.txt"
