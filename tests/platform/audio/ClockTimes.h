// Times on the outputs' two clocks from plain seconds, for the tests' tables of events.
#pragma once

#include "linux/audio/SteadyClock.h"
#include "linux/audio/pulse/PulseWallClock.h"

inline audio::SteadyTime SteadyAt(double seconds) {
  return audio::SteadyTime(audio::Seconds(seconds));
}
inline audio::PulseWallTime WallAt(double seconds) {
  return audio::PulseWallTime(audio::Seconds(seconds));
}
