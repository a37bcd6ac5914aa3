// The output queue's target length: one step up per underflow, one step down per clean stretch.
#include "linux/audio/pulse/PulseQueueTarget.h"

#include <algorithm>

namespace audio {

PulseQueueTarget::PulseQueueTarget(std::uint32_t start, std::uint32_t step, std::uint32_t cap,
                                   Seconds episode, Seconds clean)
    : start_(start),
      step_(step),
      cap_(std::max(cap, start)),
      episode_(episode),
      clean_(clean),
      frames_(start) {}

bool PulseQueueTarget::Underflow(SteadyTime now) {
  cleanSince_ = now;
  const std::uint32_t grown = std::min(cap_, frames_ + step_);
  if (grown == frames_ || (grownAt_ && now - *grownAt_ < episode_)) return false;
  frames_ = grown;
  grownAt_ = now;
  return true;
}

bool PulseQueueTarget::TimePassed(SteadyTime now) {
  if (frames_ == start_ || now - cleanSince_ < clean_) return false;
  cleanSince_ = now;
  frames_ = std::max(start_, frames_ - std::min(frames_, step_));
  return true;
}

}  // namespace audio
