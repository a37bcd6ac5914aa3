// Hi-hats: six detuned square waves at inharmonic ratios plus noise, band-passed around 10 kHz and
// high-passed steeply above 7 kHz for a bright metallic sizzle; the open hat only rings longer.
#include <array>
#include <cmath>

#include "tools/kitgen/Drums.h"
#include "tools/kitgen/Filters.h"
#include "tools/kitgen/Oscillators.h"
#include "tools/kitgen/Random.h"

namespace kitgen {
namespace {

Mono MakeHiHat(double seconds, double decay, std::uint32_t seed) {
  static constexpr std::array<double, 6> kMetalHz = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
  Mono out(Frames(seconds));
  Random random(seed);
  std::array<Phasor, 6> metal;
  Biquad band = Biquad::BandPass(10000.0, 0.8);
  Biquad high1 = Biquad::HighPass(7000.0, 0.707);
  Biquad high2 = Biquad::HighPass(7000.0, 0.707);
  for (std::size_t i = 0; i < out.size(); ++i) {
    double cluster = 0.0;
    for (std::size_t m = 0; m < metal.size(); ++m) {
      cluster += Pulse(metal[m], 0.5);
      metal[m].Advance(kMetalHz[m] * 1.6);
    }
    const double raw = cluster / 6.0 + 0.6 * random.Noise();
    out[i] = high2.Process(high1.Process(band.Process(raw))) * std::exp(-Seconds(i) / decay);
  }
  FadeOutTail(out, Frames(seconds * 0.25));
  return out;
}

}  // namespace

Mono MakeClosedHiHat() { return MakeHiHat(0.08, 0.018, 0xC105EDu); }

Mono MakeOpenHiHat() { return MakeHiHat(0.5, 0.15, 0x0BE4A7u); }

}  // namespace kitgen
