// Turns the fixed-point mix (Fixed.h) into the output's samples, saturating instead of wrapping.
#pragma once

#include <cstdint>

#include "Fixed.h"
#include "PcmFormat.h"

namespace mixer {

// Writes `samples` samples of `encoding` to `out`.
void ConvertOutput(const Fixed* mix, std::uint32_t samples, OutputEncoding encoding, void* out);

// Writes `samples` samples of silence.
void WriteSilence(std::uint32_t samples, OutputEncoding encoding, void* out);

}  // namespace mixer
