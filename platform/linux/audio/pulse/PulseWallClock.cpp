// The wall clock, read as libpulse reads it.
#include "linux/audio/pulse/PulseWallClock.h"

#include <pulse/timeval.h>

namespace audio {

PulseWallClock::time_point PulseWallClock::now() {
  timeval tv;
  return FromMicroseconds(pa_timeval_load(pa_gettimeofday(&tv)));
}

}  // namespace audio
