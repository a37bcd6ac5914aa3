// The rewrite margin: the most the last landings needed, and a guard.
#include "linux/audio/pulse/PulseRewriteMargin.h"

#include <algorithm>
#include <cmath>

namespace audio {

PulseRewriteMargin::PulseRewriteMargin(std::uint32_t start, std::uint32_t guard, std::uint32_t most)
    : guard_(guard), most_(most), frames_(std::min(start, most)) {}

// The needs sit in a ring, so the oldest landing drops out once 24 newer ones are in. With a guard
// of 12 and a most of 960, a largest need of 100.2 gives 101 + 12 = 113 frames.
bool PulseRewriteMargin::Landed(double needed) {
  needed_[next_] = std::max(0.0, needed);
  next_ = (next_ + 1) % kLandings;
  remembered_ = std::min(remembered_ + 1, kLandings);
  const double most = *std::max_element(needed_.begin(), needed_.begin() + remembered_);
  const std::uint32_t before = frames_;
  // Capped while still a double, so a huge need cannot overflow the conversion to whole frames.
  frames_ = static_cast<std::uint32_t>(std::min<double>(most_, std::ceil(most) + guard_));
  return frames_ != before;
}

void PulseRewriteMargin::Rescale(std::uint32_t from, std::uint32_t to) {
  const double ratio = static_cast<double>(to) / from;
  const auto scaled = [ratio](std::uint32_t frames) {
    return static_cast<std::uint32_t>(std::lround(frames * ratio));
  };
  guard_ = scaled(guard_);
  most_ = scaled(most_);
  frames_ = scaled(frames_);
  // Needs stay fractional and scale with the margin, so the next landing compares like with like.
  for (double& needed : needed_) needed *= ratio;
}

}  // namespace audio
