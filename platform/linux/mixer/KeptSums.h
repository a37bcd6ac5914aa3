// The sums of the output frames rendered last, kept in a ring so that a rewind renders again only
// the voices whose calls changed them (Mixer::Rewind).
#pragma once

#include <cstdint>
#include <vector>

#include "Fixed.h"

namespace mixer {

class KeptSums {
 public:
  // Output frames kept at `rate`: a power of two, at least 32768, and more than the longest queue
  // an output keeps (500 ms) at that rate. A rewind to an older frame renders every voice again.
  explicit KeptSums(std::uint32_t rate)
      : frames_(FramesFor(rate)), sums_(std::size_t{frames_} * 2) {}

  std::uint32_t Frames() const { return frames_; }
  // The sums of output frame `frame` in frames of `channels` (1 or 2).
  Fixed* At(std::uint64_t frame, int channels) {
    return sums_.data() + static_cast<std::size_t>(frame & (frames_ - 1)) * channels;
  }
  // The frames from `frame` on before the ring wraps.
  std::uint32_t Contiguous(std::uint64_t frame) const {
    return frames_ - static_cast<std::uint32_t>(frame & (frames_ - 1));
  }

  static std::uint32_t FramesFor(std::uint32_t rate) {
    std::uint32_t frames = 32768;
    while (frames < rate / 2 + 1) frames *= 2;
    return frames;
  }

 private:
  std::uint32_t frames_;
  std::vector<Fixed> sums_;  // output frame f at f % frames_
};

}  // namespace mixer
