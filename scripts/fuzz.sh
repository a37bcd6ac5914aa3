#!/usr/bin/env bash
# Builds the libFuzzer target of the WAV reader and runs it for 60 seconds from a small seed corpus;
# fails when the fuzzer finds a crash. TDS_FUZZ_BUILD names the build folder (default build/fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${TDS_FUZZ_BUILD:-build/fuzz}
echo "== fuzzing the WAV reader ($build)"
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)"

corpus=$build/fuzz/wav-corpus
artifacts=$build/fuzz/wav-crashes
mkdir -p "$corpus" "$artifacts"

# Seeds: well-formed files of the layouts the reader knows, so the fuzzer starts deep inside.
python3 - "$corpus" <<'PY'
import struct, sys, os

def chunk(tag, body):
    return tag + struct.pack('<I', len(body)) + body + (b'\0' if len(body) % 2 else b'')

def fmt(channels, rate, bits, extra=b''):
    align = channels * bits // 8
    return chunk(b'fmt ', struct.pack('<HHIIHH', 1, channels, rate, rate * align, align, bits) + extra)

def riff(*chunks):
    body = b'WAVE' + b''.join(chunks)
    return b'RIFF' + struct.pack('<I', len(body)) + body

seeds = {
    'stereo16': riff(fmt(2, 44100, 16), chunk(b'data', bytes(range(16)))),
    'mono8-list': riff(fmt(1, 22050, 8), chunk(b'LIST', b'INFOx'), chunk(b'data', b'\x80' * 7)),
    'fact': riff(fmt(1, 8000, 16, b'\0\0'), chunk(b'fact', struct.pack('<I', 4)), chunk(b'data', b'\1\2\3\4')),
    'extensible': riff(fmt(6, 48000, 24, struct.pack('<H', 22) + bytes(22)), chunk(b'data', bytes(36))),
    'two-data': riff(fmt(2, 44100, 16), chunk(b'data', b''), chunk(b'DATA', b'abcd')),
}
for name, data in seeds.items():
    with open(os.path.join(sys.argv[1], name + '.wav'), 'wb') as f:
        f.write(data)
PY

"$build/fuzz/wav_fuzz" -max_total_time=60 -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus"
