#!/usr/bin/env bash
# Sets up, builds both targets and runs every test: native, sanitizers, Windows under Wine, fuzzing.
# The groups of tests run side by side as far as the cores this process may use allow (nproc
# honours taskset): each writes a log of its own (build/test-logs/GROUP.log), printed whole when
# the group ends; last come each group's result and time, then the groups' closing lines.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh test
cores=$(nproc)
logs=build/test-logs
rm -rf "$logs"
mkdir -p "$logs"

build() {
  echo "== build $1"
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$cores"
}
build_native() { build native; }
build_asan() { build asan; }
build_win32() { build win32; }
packages() {
  echo "== the Windows download (zip)"
  cmake --build --preset win32 --target package
  echo "== the Linux package (deb)"
  cmake --build --preset native --target package
}
# Most of the unit tests' time is spent waiting on a private server's real-time pace, not on a
# core: a unit group runs twice as many tests at once as it keeps cores.
unit_native() {
  echo "== unit tests, native"
  ctest --preset native -j "$((2 * group_cores))"
}
unit_asan() {
  echo "== unit tests, AddressSanitizer and UndefinedBehaviorSanitizer"
  ctest --preset asan -j "$((2 * group_cores))"
}
unit_tsan() {
  echo "== the mixer's and the sound outputs' threads, ThreadSanitizer"
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan -j "$group_cores" --target mixer_thread_test mixer_playback_test \
    audio_output_contract_test
  ctest --preset tsan -j "$((2 * group_cores))" -R 'mixer_(thread|playback)_test|audio_output_contract'
}
unit_win32() {
  echo "== unit tests, Windows under Wine"
  ctest --preset win32 -j "$((2 * group_cores))"
  echo "== the Windows program's file: PE32, GUI, system DLLs only, no icon"
  bash tests/e2e/check-exe.sh build/win32/app/TestDirectSound.exe
}
# The desktop's scenarios (a stream moved, the program stopped) in a group of their own: with them
# the Windows program's group alone would outlast all the others.
desktop_scenarios=stream-moves,stopped-and-continued
e2e_native() {
  echo "== end to end: the Linux program, driven and listened to"
  bash tests/e2e/run.sh --skip "$desktop_scenarios" native
}
e2e_wine() {
  echo "== end to end: the Windows program under Wine, driven and listened to"
  bash tests/e2e/run.sh --skip "$desktop_scenarios" wine
}
desktop() {
  echo "== on PulseAudio: the stream moved to another card and back, the program stopped and continued"
  bash tests/e2e/run.sh --only "$desktop_scenarios" native wine
}
tone_purity() {
  echo "== the rate conversion heard through the program at the sink's 48000 Hz: a pure tone from each rate, 8000 to 96000 Hz, and through ten rewrites on the card"
  bash tests/e2e/run.sh --only tone-purity,music-through-rewrites native
  bash tests/e2e/run.sh --server pipewire --only tone-purity native
}
rate_44100() {
  echo "== the listening scenarios again with the card and the PipeWire graph at 44100 Hz, the kit's own rate"
  bash tests/e2e/run.sh --rate 44100 --only full-kit,key-to-sound native
  bash tests/e2e/run.sh --server pipewire --rate 44100 --only full-kit,key-to-sound native
}
wayland() {
  echo "== end to end on a Wayland desktop (a headless sway): the window's scenarios, Wayland alone"
  bash tests/e2e/run.sh --display wayland native
}
xwayland() {
  echo "== end to end on a Wayland desktop (a headless sway): the window's scenarios through Xwayland"
  bash tests/e2e/run.sh --display xwayland native wine
}
soak() {
  echo "== soak: a short key storm against the sanitizers' build and the .exe under Wine; under Valgrind with the card at 44100 Hz"
  bash tests/e2e/run.sh --soak 600 asan wine
  # Valgrind runs the program some fifty times slower: at 48000 Hz each rewrite resamples its drums
  # again (30 ms a rewrite under it) and the storm's drums come late; at the kit's rate it copies
  # them, and Valgrind's checks of memory are the same.
  bash tests/e2e/run.sh --rate 44100 --soak 600 valgrind
}
pipewire() {
  echo "== the listening scenarios again, on a private PipeWire (native output; Wine through pipewire-pulse)"
  bash tests/e2e/run.sh --server pipewire --only full-kit,key-to-sound,server-restart native wine
}
# The Linux program's own output only: under Wine the stream is Wine's, through pipewire-pulse, and
# the Windows program's way through a move and a stop is seen on PulseAudio.
pipewire_desktop() {
  echo "== on the private PipeWire: the stream moved to another sink and back, the program stopped and continued"
  bash tests/e2e/run.sh --server pipewire --only "$desktop_scenarios" native
}
pipewire_soak() {
  echo "== soak on the private PipeWire: the Linux program, its sanitizers' build, the .exe through pipewire-pulse"
  bash tests/e2e/run.sh --server pipewire --soak 600 native asan wine
}
fuzz() { bash scripts/fuzz.sh; }

# Runs the groups named in the order given, each a function above with the cores it keeps busy
# (NAME:CORES, given to it as group_cores): whenever cores are free, the first group waiting that
# fits in them starts. A group that needs more cores than there are runs alone. Returns 1 when a
# group failed.
names=() seconds=() results=()
declare -A running=()
run_groups() {
  local -a waiting=("$@")
  local -A begun=() held=()
  local free=$cores group name need pid status failed=0
  while ((${#waiting[@]} + ${#running[@]} > 0)); do
    local -a still=()
    for group in "${waiting[@]}"; do
      name=${group%:*} need=$((${group#*:} < cores ? ${group#*:} : cores))
      if ((need <= free)); then
        group_cores=$need "$name" >"$logs/$name.log" 2>&1 &
        running[$!]=$name begun[$!]=$(date +%s) held[$!]=$need
        free=$((free - need))
      else
        still+=("$group")
      fi
    done
    waiting=("${still[@]}")
    status=0
    wait -n -p pid "${!running[@]}" || status=$?
    name=${running[$pid]}
    unset "running[$pid]"
    free=$((free + held[$pid]))
    names+=("$name") seconds+=($(($(date +%s) - begun[$pid])))
    results+=("$([ "$status" -eq 0 ] && echo passed || echo "FAILED (exit status $status)")")
    [ "$status" -eq 0 ] || failed=1
    echo "======== $name: ${results[-1]} in ${seconds[-1]} s ($logs/$name.log)"
    cat "$logs/$name.log"
  done
  return "$failed"
}

# Each group's result and time, then their closing lines (ctest's, the end-to-end suite's, the
# fuzzer's), which CI reads; exits 1 when a group failed.
finish() {
  echo "======== summary: $cores cores, $(($(date +%s) - start)) s in all"
  local i failed=0
  for i in "${!names[@]}"; do
    printf '   %-14s %5s s  %s\n' "${names[i]}" "${seconds[i]}" "${results[i]}"
    [ "${results[i]}" = passed ] || failed=1
  done
  echo "======== the groups' closing lines"
  local e2e='== [a-z0-9-]+( on [a-z]+)?: [0-9]+ checks passed' ctest='[0-9]+% tests passed'
  for i in "${!names[@]}"; do
    grep -h -E "^($e2e|$ctest|Done [0-9]+ runs)" "$logs/${names[i]}.log" || true
  done
  exit "$failed"
}

# Ctrl-C or TERM ends the running groups: what each runs first (a group's own subshell ignores
# Ctrl-C, as every background job of a script does), then the group.
stop_groups() {
  local pid
  for pid in "${!running[@]}"; do
    pkill -TERM -P "$pid" || true
    kill -TERM "$pid" 2>/dev/null || true
  done
  exit 130
}
trap stop_groups INT TERM

start=$(date +%s)
# The tests need every build and both packages (the package scenarios install them).
run_groups build_native:"$cores" build_asan:"$cores" build_win32:"$cores" || finish
run_groups packages:1 || finish
# The longest first. An end-to-end group keeps about two cores busy (the program, its display and
# sound server, the suite listening), so that on two cores the groups run one after another.
run_groups e2e_wine:2 desktop:2 pipewire:2 e2e_native:2 xwayland:2 soak:2 pipewire_soak:2 \
  rate_44100:2 tone_purity:2 unit_asan:2 unit_native:2 pipewire_desktop:2 fuzz:2 wayland:2 \
  unit_tsan:2 unit_win32:2 || true
finish
