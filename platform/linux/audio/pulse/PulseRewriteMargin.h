// How far ahead of the playing frame the output rewrites its queue: grows when the server's
// timing shows a rewrite came too late, shrinks again after a clean stretch. No device here.
#pragma once

#include <cstdint>

namespace audio {

class PulseRewriteMargin {
 public:
  // Starts at `start` frames, never below `least` nor above `most`. A late rewrite adds what it
  // missed by and `step`; `cleanRewrites` in a row that landed in time take `step` off.
  PulseRewriteMargin(std::uint32_t start, std::uint32_t least, std::uint32_t most,
                     std::uint32_t step, int cleanRewrites);

  std::uint32_t Frames() const { return frames_; }

  // A rewrite landed `ahead` frames before the playing frame (negative: that many were already
  // played). Returns whether the margin changed.
  bool Landed(double ahead);

 private:
  std::uint32_t least_, most_, step_;
  int cleanRewrites_;
  std::uint32_t frames_;
  int clean_ = 0;
};

}  // namespace audio
