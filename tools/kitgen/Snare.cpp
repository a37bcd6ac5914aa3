// Snare drum: two drum-head modes near 190 Hz and 330 Hz, bending down slightly as they sound, and
// the rattle of the wires as noise band-passed around 4.5 kHz that rings a little longer.
#include <cmath>

#include "tools/kitgen/Drums.h"
#include "tools/kitgen/Filters.h"
#include "tools/kitgen/Oscillators.h"
#include "tools/kitgen/Random.h"

namespace kitgen {

Mono MakeSnare() {
  Mono out(Frames(0.25));
  Random random(0x5AA4E001u);
  Biquad wiresBand = Biquad::BandPass(4500.0, 0.6);
  Biquad wiresLow = Biquad::HighPass(1200.0, 0.707);
  Phasor head;
  Phasor overtone;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = Seconds(i);
    const double bend = 1.0 + 0.2 * std::exp(-t / 0.015);
    const double tone = (Sine(head) + 0.45 * Sine(overtone)) * std::exp(-t / 0.05);
    const double wires = wiresLow.Process(wiresBand.Process(random.Noise())) * std::exp(-t / 0.07);
    out[i] = 0.8 * tone + 1.3 * wires;
    head.Advance(188.0 * bend);
    overtone.Advance(331.0 * bend);
  }
  FadeOutTail(out, Frames(0.03));
  return out;
}

}  // namespace kitgen
