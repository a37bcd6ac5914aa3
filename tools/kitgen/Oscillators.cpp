// Oscillators with polynomial band-limited steps (polyBLEP) at the wave's jumps.
#include "tools/kitgen/Oscillators.h"

#include <cmath>

#include "tools/kitgen/Audio.h"

namespace kitgen {
namespace {

// Correction for a unit jump at phase 0, spread over the frame on either side of it.
double Blep(double t, double dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}

}  // namespace

void Phasor::Advance(double hz) {
  step = hz / kSampleRate;
  phase += step;
  phase -= std::floor(phase);
}

double Sine(const Phasor& p) { return std::sin(2.0 * kPi * p.phase); }

double Saw(const Phasor& p) { return 2.0 * p.phase - 1.0 - Blep(p.phase, p.step); }

double Pulse(const Phasor& p, double width) {
  const double naive = p.phase < width ? 1.0 : -1.0;
  double fall = p.phase - width;
  fall -= std::floor(fall);
  // Shifted so that narrow pulses have no DC offset either.
  return naive - (2.0 * width - 1.0) + Blep(p.phase, p.step) - Blep(fall, p.step);
}

}  // namespace kitgen
