// Turns the float mix (in 16-bit units) into the output's samples, saturating instead of wrapping.
#pragma once

#include <cstdint>

namespace mixer {

// Writes `samples` samples of `bitsPerSample` (8 unsigned or 16 signed) to `out`.
void ConvertOutput(const float* mix, std::uint32_t samples, std::uint16_t bitsPerSample, void* out);

// Writes `samples` samples of silence.
void WriteSilence(std::uint32_t samples, std::uint16_t bitsPerSample, void* out);

}  // namespace mixer
