// How much sound the output keeps queued at the server: grows after each underflow, shrinks again
// after a long clean stretch. No device here; the PulseAudio output feeds it events.
#pragma once

#include <cstdint>

namespace audio {

class PulseQueueTarget {
 public:
  // Starts at `start` frames; an underflow adds `step`, up to `cap`, unless the last step was
  // taken less than `episodeSeconds` before (one stall of the machine often runs the stream dry
  // several times before the longer queue is in place); after `cleanSeconds` without an underflow
  // one step comes off again, never below `start`.
  PulseQueueTarget(std::uint32_t start, std::uint32_t step, std::uint32_t cap,
                   double episodeSeconds, double cleanSeconds);

  std::uint32_t Frames() const { return frames_; }

  // Times are seconds on one steady clock, from the stream's start. Each returns whether the
  // target changed.
  bool Underflow(double now);
  bool TimePassed(double now);

 private:
  std::uint32_t start_, step_, cap_;
  double episodeSeconds_, cleanSeconds_;
  std::uint32_t frames_;
  double cleanSince_ = 0;
  double grownAt_ = -1e9;
};

}  // namespace audio
