// The PulseAudio output's second clock: the wall clock as libpulse reads it (pa_gettimeofday), on
// which libpulse's timers fire and the server stamps its timing snapshots. A rewrite is timed on it
// so that its moment and a snapshot's can be compared; it is not steady, so the rest is timed on
// the steady clock (SteadyClock.h).
#pragma once

#include <chrono>
#include <cstdint>

#include "linux/audio/SteadyClock.h"

namespace audio {

struct PulseWallClock {
  using duration = Seconds;
  using time_point = std::chrono::time_point<PulseWallClock>;
  static time_point now();
  // libpulse's microseconds since the epoch (pa_usec_t), and back.
  static time_point FromMicroseconds(std::uint64_t usec) { return time_point(Seconds(usec / 1e6)); }
  static std::uint64_t Microseconds(time_point t) {
    return static_cast<std::uint64_t>(t.time_since_epoch().count() * 1e6);
  }
};

using PulseWallTime = PulseWallClock::time_point;

}  // namespace audio
