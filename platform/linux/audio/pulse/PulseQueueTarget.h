// How much sound the output keeps queued at the server: grows after each underflow, shrinks again
// after a long clean stretch. No device here; the PulseAudio output feeds it events.
#pragma once

#include <cstdint>
#include <optional>

#include "linux/audio/SteadyClock.h"

namespace audio {

class PulseQueueTarget {
 public:
  // Starts at `start` frames; an underflow adds `step`, up to `cap`, unless the last step was
  // taken less than `episode` before (one stall of the machine often runs the stream dry several
  // times before the longer queue is in place); after `clean` without an underflow one step comes
  // off again, never below `start`.
  PulseQueueTarget(std::uint32_t start, std::uint32_t step, std::uint32_t cap, Seconds episode,
                   Seconds clean);

  std::uint32_t Frames() const { return frames_; }

  // Each returns whether the target changed. The clean stretch is timed from the clock's start
  // until the first underflow.
  bool Underflow(SteadyTime now);
  bool TimePassed(SteadyTime now);

 private:
  std::uint32_t start_, step_, cap_;
  Seconds episode_, clean_;
  std::uint32_t frames_;
  SteadyTime cleanSince_{};
  std::optional<SteadyTime> grownAt_;  // the last step up
};

}  // namespace audio
