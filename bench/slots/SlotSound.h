// The side-by-side benchmark's sound: one second of 16-bit stereo at a given rate, a soft two-tone
// chord of whole cycles, so that it loops without a seam. Written by the benchmark itself.
#pragma once

#include <cstdint>
#include <vector>

namespace slots {

// Interleaved left and right samples, `rate` frames.
std::vector<std::int16_t> MakeSlotSound(std::uint32_t rate);

// A canonical 44-byte-header PCM WAV file of those samples; false when it was not written whole.
bool WriteSlotWav(const char* path, std::uint32_t rate, const std::vector<std::int16_t>& samples);

}  // namespace slots
