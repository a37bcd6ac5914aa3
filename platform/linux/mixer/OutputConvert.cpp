// Output conversion: rounding to nearest and saturation at full scale.
#include "OutputConvert.h"

#include <cstring>

#include "HotLoop.h"

namespace mixer {
namespace {

// `v` in units of 2^shift, rounded to the nearest whole unit, halves away from zero (so that a
// lone voice at its own rate is exact), and kept within [low, high]. Values past the range by more
// than a unit are cut to it first, so that the rounding runs in 32 bits.
template <int Shift>
[[gnu::always_inline]] inline std::int32_t RoundClamp(Fixed v, std::int32_t low, std::int32_t high) {
  constexpr Fixed kUnit = Fixed{1} << Shift;
  const Fixed lowest = (low - 1) * kUnit;
  const Fixed highest = (high + 1) * kUnit;
  const auto near = static_cast<std::int32_t>(v < lowest ? lowest : (v > highest ? highest : v));
  // The magnitude rounded, then the sign put back: a plain shift of a negative value would round
  // its halves the other way.
  const std::int32_t magnitude = near < 0 ? -near : near;
  const std::int32_t rounded = (magnitude + (1 << (Shift - 1))) >> Shift;
  const std::int32_t r = near < 0 ? -rounded : rounded;
  return r < low ? low : (r > high ? high : r);
}

}  // namespace

MIXER_HOT_LOOP
void ConvertOutput(const Fixed* __restrict mix, std::uint32_t samples, OutputEncoding encoding, void* out) {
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
        o[i] = static_cast<std::uint8_t>(RoundClamp<kFixedFractionBits + 8>(mix[i], -128, 127) + 128);
      }
      return;
    }
  }
}

void WriteSilence(std::uint32_t samples, OutputEncoding encoding, void* out) {
  switch (encoding) {
    case OutputEncoding::kSigned16: std::memset(out, 0, static_cast<std::size_t>(samples) * 2); return;
    case OutputEncoding::kUnsigned8: std::memset(out, 0x80, samples); return;
  }
}

}  // namespace mixer
