// Bass drum: a sine that falls from 160 Hz to 48 Hz within a few tens of milliseconds, decaying
// exponentially, with a short band-passed noise click for the beater.
#include <cmath>

#include "tools/kitgen/Drums.h"
#include "tools/kitgen/Filters.h"
#include "tools/kitgen/Oscillators.h"
#include "tools/kitgen/Random.h"

namespace kitgen {

Mono MakeBassDrum() {
  Mono out(Frames(0.4));
  Random random(0x0BA55D12u);
  Biquad clickBand = Biquad::BandPass(3200.0, 0.9);
  Phasor body;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = Seconds(i);
    const double tone = Sine(body) * std::exp(-t / 0.14);
    // A little saturation rounds the attack into a punch.
    const double punch = std::tanh(1.6 * tone) / std::tanh(1.6);
    const double click = clickBand.Process(random.Noise()) * std::exp(-t / 0.003);
    out[i] = punch + 0.9 * click;
    body.Advance(48.0 + 112.0 * std::exp(-t / 0.03));
  }
  FadeOutTail(out, Frames(0.03));
  return out;
}

}  // namespace kitgen
