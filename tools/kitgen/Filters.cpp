// Biquads from the bilinear transform of the analogue prototypes; the sweeping low pass is a
// trapezoidal state-variable filter, stable under fast cutoff changes.
#include "tools/kitgen/Filters.h"

#include <cmath>

#include "tools/kitgen/Audio.h"

namespace kitgen {
namespace {

// Filters a signal one sample per call, each result depending on state left by earlier calls, so
// an object serves a single signal fed in order. The Biquad makers share the denominator built
// from At and differ in the numerator; the constructor divides all by a0. SweepLowPass works out
// its coefficients on each call instead, so its cutoff can move.
struct Prewarp {
  double cosw;
  double alpha;
};

Prewarp At(double hz, double q) {
  const double w = 2.0 * kPi * hz / kSampleRate;
  return Prewarp{std::cos(w), std::sin(w) / (2.0 * q)};
}

}  // namespace

Biquad::Biquad(double b0, double b1, double b2, double a0, double a1, double a2)
    : m_b0(b0 / a0), m_b1(b1 / a0), m_b2(b2 / a0), m_a1(a1 / a0), m_a2(a2 / a0) {}

Biquad Biquad::LowPass(double hz, double q) {
  const Prewarp p = At(hz, q);
  const double b = (1.0 - p.cosw) / 2.0;
  return Biquad(b, 2.0 * b, b, 1.0 + p.alpha, -2.0 * p.cosw, 1.0 - p.alpha);
}

Biquad Biquad::HighPass(double hz, double q) {
  const Prewarp p = At(hz, q);
  const double b = (1.0 + p.cosw) / 2.0;
  return Biquad(b, -2.0 * b, b, 1.0 + p.alpha, -2.0 * p.cosw, 1.0 - p.alpha);
}

Biquad Biquad::BandPass(double hz, double q) {
  const Prewarp p = At(hz, q);
  return Biquad(p.alpha, 0.0, -p.alpha, 1.0 + p.alpha, -2.0 * p.cosw, 1.0 - p.alpha);
}

double Biquad::Process(double x) {
  const double y = m_b0 * x + m_z1;
  // Must run before m_z2 is overwritten, as it needs the previous sample's value.
  m_z1 = m_b1 * x - m_a1 * y + m_z2;
  m_z2 = m_b2 * x - m_a2 * y;
  return y;
}

double SweepLowPass::Process(double x, double cutoffHz, double q) {
  // The cutoff has to stay below half the sample rate, where the tangent has its pole.
  const double g = std::tan(kPi * cutoffHz / kSampleRate);
  const double k = 1.0 / q;
  const double a1 = 1.0 / (1.0 + g * (g + k));
  const double a2 = g * a1;
  const double a3 = g * a2;
  const double v3 = x - m_ic2;
  const double v1 = a1 * m_ic1 + a2 * v3;
  const double v2 = m_ic2 + a2 * m_ic1 + a3 * v3;
  m_ic1 = 2.0 * v1 - m_ic1;
  m_ic2 = 2.0 * v2 - m_ic2;
  return v2;
}

}  // namespace kitgen
