// Oscillators: a phase accumulator and sine, band-limited saw and pulse waves read from it.
#pragma once

namespace kitgen {

// Phase in cycles, in [0, 1). Read the wave first, then advance by the frequency of this frame.
struct Phasor {
  double phase = 0.0;
  double step = 0.0;  // cycles per frame of the most recent advance

  void Advance(double hz);
};

double Sine(const Phasor& p);

// Rising saw in [-1, 1], its jump smoothed by a polynomial step so that high notes do not alias.
double Saw(const Phasor& p);

// Pulse of the given duty cycle with a mean of zero, both edges smoothed the same way.
double Pulse(const Phasor& p, double width);

}  // namespace kitgen
