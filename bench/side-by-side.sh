#!/usr/bin/env bash
# Mixing cost in the program's own conditions, side by side: N looping slots of the program's
# CTesmo81 on our Linux layer and as the .exe on Wine's DirectSound, and the same workload on
# OpenAL Soft, for N = 64 to 2048 at eight source rates from 8000 to 96000 Hz, on a private display
# and PulseAudio null sink at 48000 Hz (tests/tools/with-pulse.sh), at which our program mixes.
# Builds what it runs (native and win32 presets), then prints the table with ratios.
# Usage: bench/side-by-side.sh   (runs, table.md and side-by-side.png in build/side-by-side/;
# RATES, COUNTS, SYSTEMS and BEFORE_BUILD as bench/slots/measure.sh says)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
out="$root/build/side-by-side"

cmake --preset native >/dev/null
cmake --build --preset native -j 4 --target slots_playing openal_slots
if [[ " ${SYSTEMS:-wine} " == *" wine "* ]]; then
  cmake --preset win32 >/dev/null
  cmake --build --preset win32 -j 4 --target slots_playing
fi

rm -rf "$out"
tests/tools/with-xvfb.sh tests/tools/with-pulse.sh bench/slots/measure.sh "$out"
echo
python3 bench/slots/report.py "$out"
echo "load: $(cat "$out/load-before.txt") (before); $(cat "$out/load-after.txt") (after)"
