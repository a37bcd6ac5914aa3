// The sums of the output frames rendered last, kept in a ring so that a rewind renders again only
// the voices whose calls changed them (Mixer::Rewind).
#pragma once

#include <cstdint>
#include <vector>

#include "Fixed.h"

namespace mixer {

class KeptSums {
 public:
  // Output frames kept, a power of two: more than the longest queue an output keeps (500 ms) at
  // output rates up to 65536 Hz. A rewind to an older frame renders every voice again.
  static constexpr std::uint32_t kFrames = 32768;

  KeptSums() : sums_(std::size_t{kFrames} * 2) {}

  // The sums of output frame `frame` in frames of `channels` (1 or 2).
  Fixed* At(std::uint64_t frame, int channels) {
    return sums_.data() + static_cast<std::size_t>(frame & (kFrames - 1)) * channels;
  }
  // The frames from `frame` on before the ring wraps.
  static std::uint32_t Contiguous(std::uint64_t frame) {
    return kFrames - static_cast<std::uint32_t>(frame & (kFrames - 1));
  }

 private:
  std::vector<Fixed> sums_;  // output frame f at f % kFrames
};

}  // namespace mixer
