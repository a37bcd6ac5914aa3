// Output conversion: rounding to nearest and saturation at full scale.
#include "OutputConvert.h"

#include <cstring>

#include "HotLoop.h"

namespace mixer {
namespace {

// `v` in units of 2^shift, rounded to the nearest whole unit, halves away from zero (so that a
// lone voice at its own rate is exact), and kept within [low, high].
template <int Shift>
[[gnu::always_inline]] inline std::int32_t RoundClamp(Fixed v, std::int32_t low,
                                                      std::int32_t high) {
  // The magnitude rounded, then the sign put back: a plain shift of a negative value would round
  // its halves the other way.
  const Fixed magnitude = v < 0 ? -v : v;
  const Fixed rounded = (magnitude + (Fixed{1} << (Shift - 1))) >> Shift;
  const Fixed r = v < 0 ? -rounded : rounded;
  return static_cast<std::int32_t>(r < low ? low : (r > high ? high : r));
}

}  // namespace

MIXER_HOT_LOOP
void ConvertOutput(const Fixed* __restrict mix, std::uint32_t samples, OutputEncoding encoding,
                   void* out) {
  switch (encoding) {
    case OutputEncoding::kSigned16: {
      auto* __restrict o = static_cast<std::int16_t*>(out);
      for (std::size_t i = 0; i < samples; ++i) {
        o[i] = static_cast<std::int16_t>(RoundClamp<kFixedFractionBits>(mix[i], -32768, 32767));
      }
      return;
    }
    case OutputEncoding::kUnsigned8: {
      auto* __restrict o = static_cast<std::uint8_t*>(out);
      for (std::size_t i = 0; i < samples; ++i) {
        o[i] =
            static_cast<std::uint8_t>(RoundClamp<kFixedFractionBits + 8>(mix[i], -128, 127) + 128);
      }
      return;
    }
  }
}

void WriteSilence(std::uint32_t samples, OutputEncoding encoding, void* out) {
  switch (encoding) {
    case OutputEncoding::kSigned16:
      std::memset(out, 0, static_cast<std::size_t>(samples) * 2);
      return;
    case OutputEncoding::kUnsigned8:
      std::memset(out, 0x80, samples);
      return;
  }
}

}  // namespace mixer
