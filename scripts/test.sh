#!/usr/bin/env bash
# Sets up, builds both targets and runs every test: native, sanitizers, Windows under Wine, fuzzing.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh test
jobs=$(nproc)

for preset in native asan win32; do
  echo "== build $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

echo "== the Windows download (zip)"
cmake --build --preset win32 --target package
echo "== the Linux package (deb)"
cmake --build --preset native --target package

echo "== unit tests, native"
ctest --preset native -j "$jobs"
echo "== unit tests, AddressSanitizer and UndefinedBehaviorSanitizer"
ctest --preset asan -j "$jobs"
echo "== mixer threading tests, ThreadSanitizer"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target mixer_thread_test mixer_playback_test
ctest --preset tsan -R 'mixer_(thread|playback)_test'
echo "== unit tests, Windows under Wine"
ctest --preset win32 -j "$jobs"
echo "== the Windows program's file: PE32, GUI, system DLLs only, no icon"
bash tests/e2e/check-exe.sh build/win32/app/TestDirectSound.exe
echo "== end to end: the Linux program and the Windows program under Wine, driven and listened to"
bash tests/e2e/run.sh native wine
echo "== the rate conversion heard through the program: a pure tone from each rate, 8000 to 96000 Hz"
bash tests/e2e/run.sh --only tone-purity native
echo "== end to end on a Wayland desktop (a headless sway): the window's scenarios, Wayland alone and through Xwayland"
bash tests/e2e/run.sh --display wayland native
bash tests/e2e/run.sh --display xwayland native wine
echo "== soak: a short key storm against the sanitizers' build, under Valgrind, and the .exe under Wine"
bash tests/e2e/run.sh --soak 600 asan valgrind wine
echo "== the listening scenarios again, on a private PipeWire (native output; Wine through pipewire-pulse)"
bash tests/e2e/run.sh --server pipewire --only full-kit,key-to-sound,server-restart native wine
echo "== soak on the private PipeWire: the Linux program, its sanitizers' build, the .exe through pipewire-pulse"
bash tests/e2e/run.sh --server pipewire --soak 600 native asan wine
bash scripts/fuzz.sh
