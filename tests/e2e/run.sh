#!/usr/bin/env bash
# The end-to-end suite: starts the drum pad as a person would, on a private display and sound
# server, and checks what it shows, plays, logs and returns.
# Usage: tests/e2e/run.sh [--display x|wayland|xwayland] [--server pulseaudio|pipewire] [--busy N]
#                         [--only SCENARIO,...] [--skip SCENARIO,...] [--soak PRESSES] TARGET...
#   (native: the Linux program; native-pulse: it kept to its PulseAudio output; asan: it built with
#    the sanitizers; valgrind: it under Valgrind; wine: the .exe under Wine; floor: a bare SDL2 drum
#    pad, key-to-sound only; --display: Xvfb, or a headless sway with the program on Wayland alone
#    or on Xwayland, where the window's scenarios run; --server pipewire: a private PipeWire, not
#    PulseAudio; --busy: N busy loops beside the program; --soak: only the soak, a storm of
#    PRESSES key presses)
# Build folders: NATIVE_BUILD (default build/native), ASAN_BUILD (build/asan), WIN32_BUILD
# (build/win32).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
native_build="${NATIVE_BUILD:-$root/build/native}"
asan_build="${ASAN_BUILD:-$root/build/asan}"
win32_build="${WIN32_BUILD:-$root/build/win32}"
# Debian's own Python, which has python3-numpy; no __pycache__ in the source tree.
export PYTHONDONTWRITEBYTECODE=1
exec /usr/bin/python3 "$root/tests/e2e/main.py" --native-build "$native_build" \
  --asan-build "$asan_build" --win32-build "$win32_build" "$@"
