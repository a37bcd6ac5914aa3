// Lengths of time, and the outputs' steady clock: the clock of the trace's lines, of the link's
// deadlines and of the PulseAudio queue's underflows and clean stretches. A time says by its type
// which clock it is on; the PulseAudio output's other clock is pulse/PulseWallClock.h.
#pragma once

#include <chrono>

namespace audio {

// A length of time in seconds, the same on either clock.
using Seconds = std::chrono::duration<double>;

// The steady clock, counted from the first time the program read it.
struct SteadyClock {
  using duration = Seconds;
  using time_point = std::chrono::time_point<SteadyClock>;
  static time_point now();
};

using SteadyTime = SteadyClock::time_point;

}  // namespace audio
