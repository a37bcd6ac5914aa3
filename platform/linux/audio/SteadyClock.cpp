// The steady clock, from the system's monotonic one.
#include "linux/audio/SteadyClock.h"

namespace audio {

SteadyClock::time_point SteadyClock::now() {
  static const auto start = std::chrono::steady_clock::now();
  return time_point(std::chrono::duration_cast<Seconds>(std::chrono::steady_clock::now() - start));
}

}  // namespace audio
