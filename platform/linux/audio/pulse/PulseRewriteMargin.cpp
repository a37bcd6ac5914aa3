// The rewrite margin: up by what a late rewrite missed, down a step per clean stretch.
#include "linux/audio/pulse/PulseRewriteMargin.h"

#include <algorithm>
#include <cmath>

namespace audio {

PulseRewriteMargin::PulseRewriteMargin(std::uint32_t start, std::uint32_t least, std::uint32_t most,
                                       std::uint32_t step, int cleanRewrites)
    : least_(least),
      most_(std::max(most, least)),
      step_(step),
      cleanRewrites_(cleanRewrites),
      frames_(std::clamp(start, least, most_)) {}

bool PulseRewriteMargin::Landed(double ahead) {
  const std::uint32_t before = frames_;
  if (ahead < 0) {
    clean_ = 0;
    const double grown = frames_ + std::ceil(-ahead) + step_;
    frames_ = static_cast<std::uint32_t>(std::min<double>(most_, grown));
  } else if (++clean_ >= cleanRewrites_) {
    clean_ = 0;
    frames_ = std::max(least_, frames_ - std::min(frames_, step_));
  }
  return frames_ != before;
}

}  // namespace audio
