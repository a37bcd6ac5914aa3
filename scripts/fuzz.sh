#!/usr/bin/env bash
# Builds the libFuzzer target of the WAV reader and runs it from the seed corpus kept in
# fuzz/corpus/wav/; fails when the fuzzer finds a crash. TDS_FUZZ_BUILD names the build folder
# (default build/fuzz), TDS_FUZZ_SECONDS the run's length (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${TDS_FUZZ_BUILD:-build/fuzz}
seconds=${TDS_FUZZ_SECONDS:-60}
echo "== fuzzing the WAV reader ($build, ${seconds} s)"
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j "$(( $(nproc) < 4 ? $(nproc) : 4 ))"

# The fuzzer adds what it finds to the first folder; the seeds in the repo are only read.
corpus=$build/fuzz/wav-corpus
artifacts=$build/fuzz/wav-crashes
mkdir -p "$corpus" "$artifacts"

"$build/fuzz/wav_fuzz" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts/" \
  "$corpus" fuzz/corpus/wav
