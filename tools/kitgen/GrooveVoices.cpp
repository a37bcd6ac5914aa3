// The background loop's synth voices and its light percussion.
#include "tools/kitgen/GrooveVoices.h"

#include <cmath>

#include "tools/kitgen/Envelope.h"
#include "tools/kitgen/Filters.h"
#include "tools/kitgen/Oscillators.h"

namespace kitgen {

// Renders each note into a buffer sized from its envelope, in one pass over the frames: read the
// oscillator or noise, filter it where the voice has a filter, multiply by the envelope at that
// moment, then advance the phase. Oscillators and filters are locals that start afresh on each
// call, so notes share no state; the shaker alone draws on something outside, the caller's Random.
Mono BassNote(double hz, double gate) {
  const Envelope env{0.004, 0.15, 0.7, 0.03};
  Mono out(Frames(env.Length(gate)));
  SweepLowPass filter;
  // Starting mid-cycle, where the saw crosses zero, keeps the note free of a DC offset.
  Phasor saw{0.5};
  Phasor sub;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = Seconds(i);
    const double raw = Saw(saw) + 0.6 * Sine(sub);
    // The cutoff starts at 1580 Hz and falls towards 180 Hz; after 0.08 s it is 180 + 1400 * 0.37,
    // about 695 Hz.
    out[i] = filter.Process(raw, 180.0 + 1400.0 * std::exp(-t / 0.08), 1.2) * env.At(t, gate);
    saw.Advance(hz);
    sub.Advance(hz);
  }
  return out;
}

Mono PadNote(double hz, double gate) {
  const Envelope env{0.15, 1.0, 1.0, 0.4};
  Mono out(Frames(env.Length(gate)));
  Biquad filter = Biquad::LowPass(1400.0, 0.707);
  Phasor saw{0.5};
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = filter.Process(Saw(saw)) * env.At(Seconds(i), gate);
    saw.Advance(hz);
  }
  return out;
}

Mono ArpNote(double hz, double gate) {
  const Envelope env{0.002, 0.09, 0.0, 0.02};
  Mono out(Frames(env.Length(gate)));
  Biquad filter = Biquad::LowPass(3000.0, 0.707);
  Phasor pulse;
  for (std::size_t i = 0; i < out.size(); ++i) {
    // At width 0.3 the wave sits at 1.4 for 30% of the cycle and at -0.6 for the rest, which
    // averages to zero.
    out[i] = filter.Process(Pulse(pulse, 0.3)) * env.At(Seconds(i), gate);
    pulse.Advance(hz);
  }
  return out;
}

Mono ShakerHit(Random& random) {
  const Envelope env{0.003, 0.015, 0.0, 0.03};
  const double gate = 0.03;
  Mono out(Frames(env.Length(gate)));
  Biquad band = Biquad::BandPass(7500.0, 1.2);
  Biquad high = Biquad::HighPass(4000.0, 0.707);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // One noise value is drawn per frame, so successive hits given the same Random continue its
    // sequence and differ.
    out[i] = high.Process(band.Process(random.Noise())) * env.At(Seconds(i), gate);
  }
  return out;
}

Mono ClaveHit() {
  const Envelope env{0.001, 0.012, 0.0, 0.02};
  const double gate = 0.04;
  Mono out(Frames(env.Length(gate)));
  Phasor tone;
  Phasor overtone;
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = (Sine(tone) + 0.3 * Sine(overtone)) * env.At(Seconds(i), gate);
    tone.Advance(2500.0);
    overtone.Advance(5150.0);
  }
  return out;
}

}  // namespace kitgen
