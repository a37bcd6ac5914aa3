// Filters: fixed biquads (low, high and band pass) and a state-variable low pass whose cutoff may
// change every frame.
#pragma once

namespace kitgen {

class Biquad {
 public:
  static Biquad LowPass(double hz, double q);
  static Biquad HighPass(double hz, double q);
  static Biquad BandPass(double hz, double q);  // 0 dB at the centre

  double Process(double x);

 private:
  Biquad(double b0, double b1, double b2, double a0, double a1, double a2);

  double m_b0, m_b1, m_b2, m_a1, m_a2;
  double m_z1 = 0.0;
  double m_z2 = 0.0;
};

class SweepLowPass {
 public:
  double Process(double x, double cutoffHz, double q);

 private:
  double m_ic1 = 0.0;
  double m_ic2 = 0.0;
};

}  // namespace kitgen
