// Resampling up by a whole factor (2 or 4: 22050 or 11025 Hz into 44100 Hz), the most common
// conversion of all: consecutive source frames side by side in vector lanes, no reductions.
#pragma once

#include <cstdint>

#include "FilterDesign.h"

namespace mixer {

// Decoded frames past the window (WindowFrames) that ResampleWholeFactorAdd may read: they must
// be readable, and their values reach no output.
constexpr std::uint32_t kWholeFactorReadPast = 16;

inline bool IsWholeFactor(const PolyphaseFilter& filter) {
  return !filter.interpolated && filter.down == 1 && (filter.up == 2 || filter.up == 4);
}

// As ResampleAdd, for a filter of a whole factor: with 16 lanes where the processor has AVX-512.
void ResampleWholeFactorAdd(const PolyphaseFilter& filter, std::uint32_t phase, const float* left,
                            const float* right, int workChannels, std::uint32_t count, float* acc,
                            int outChannels);
// The same with 8 lanes on every processor, as machines without AVX-512 run it.
void ResampleWholeFactorAddNarrow(const PolyphaseFilter& filter, std::uint32_t phase,
                                  const float* left, const float* right, int workChannels,
                                  std::uint32_t count, float* acc, int outChannels);

}  // namespace mixer
