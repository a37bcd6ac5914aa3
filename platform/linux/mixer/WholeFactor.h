// Resampling up by a whole factor (2 or 4: 22050 or 11025 Hz into 44100 Hz), the most common
// conversion of all: consecutive source frames side by side in vector lanes, no reductions.
#pragma once

#include <cstdint>

#include "FilterDesign.h"
#include "Fixed.h"

namespace mixer {

// Decoded frames past the window (WindowFrames) that ResampleWholeFactorAdd reads: the last group
// of a call is computed whole, and the frames it keeps read that far.
constexpr std::uint32_t kWholeFactorReadPast = 16;

inline bool IsWholeFactor(const PolyphaseFilter& filter) {
  return !filter.interpolated && filter.down == 1 && (filter.up == 2 || filter.up == 4);
}

// Output frames of one group at most: 16 lanes, up by 4.
constexpr std::uint32_t kMaxGroupFrames = 64;

// The frames of a voice's last group that its call did not ask for: the group is computed whole,
// so they are kept for the next call instead of being computed again. A call that stops in the
// middle of a group, as most of the sound server's requests do, would otherwise cost a group more.
struct GroupRest {
  std::uint32_t frames = 0;  // kept frames, the first at `first`; none once the voice moves
  std::uint32_t first = 0;
  float samples[kMaxGroupFrames * 2];
};

// As ResampleAdd, for a filter of a whole factor: with 16 lanes where the processor has AVX-512.
// The frames of the last group past `count` go to `rest`, which holds none before. Into a fixed
// point mix in 32 bits (the mixer's) or floats (each sample before it is turned into fixed point).
void ResampleWholeFactorAdd(const PolyphaseFilter& filter, std::uint32_t phase, const float* left,
                            const float* right, int workChannels, std::uint32_t count, std::int32_t* acc,
                            int outChannels, GroupRest& rest);
void ResampleWholeFactorAdd(const PolyphaseFilter& filter, std::uint32_t phase, const float* left,
                            const float* right, int workChannels, std::uint32_t count, float* acc,
                            int outChannels, GroupRest& rest);
// The same with 8 lanes on every processor, as machines without AVX-512 run it.
void ResampleWholeFactorAddNarrow(const PolyphaseFilter& filter, std::uint32_t phase,
                                  const float* left, const float* right, int workChannels,
                                  std::uint32_t count, std::int32_t* acc, int outChannels,
                                  GroupRest& rest);
void ResampleWholeFactorAddNarrow(const PolyphaseFilter& filter, std::uint32_t phase,
                                  const float* left, const float* right, int workChannels,
                                  std::uint32_t count, float* acc, int outChannels,
                                  GroupRest& rest);

// Adds the first of the kept frames, at most `count`, to `acc`; returns how many it added.
std::uint32_t TakeRest(GroupRest& rest, std::uint32_t count, std::int32_t* acc, int outChannels);
std::uint32_t TakeRest(GroupRest& rest, std::uint32_t count, float* acc, int outChannels);

}  // namespace mixer
