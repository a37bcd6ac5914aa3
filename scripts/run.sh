#!/usr/bin/env bash
# Sets up what playing needs, builds the Linux program (the program preset: no tests, in a folder of
# its own so that build/native keeps its tests), makes the sound kit in build/run if a file is
# missing, and starts the drum pad there.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh run
cmake --preset program >/dev/null
cmake --build --preset program -j "$(nproc)"

run=build/run
mkdir -p "$run"
mapfile -t kit_files < <(grep '^[^#]' tools/kitgen/KitFiles.txt)
for f in "${kit_files[@]}"; do
  if [ ! -f "$run/$f" ]; then
    build/program/tools/kitgen/kitgen "$run"
    break
  fi
done

cd "$run"
exec "$root/build/program/app/TestDirectSound"
