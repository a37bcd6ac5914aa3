// Output conversion: rounding to nearest and saturation at full scale.
#include "OutputConvert.h"

#include <cstring>

#include "HotLoop.h"

namespace mixer {
namespace {

[[gnu::always_inline]] inline float Clamp(float v, float low, float high) {
  return v < low ? low : (v > high ? high : v);
}

// Rounds half away from zero; whole numbers pass unchanged, so a lone voice at its own rate is
// exact.
[[gnu::always_inline]] inline std::int32_t Round(float v) {
  return static_cast<std::int32_t>(v + (v < 0.0f ? -0.5f : 0.5f));
}

}  // namespace

MIXER_HOT_LOOP
void ConvertOutput(const float* __restrict mix, std::uint32_t samples, OutputEncoding encoding, void* out) {
  switch (encoding) {
    case OutputEncoding::kSigned16: {
      auto* __restrict o = static_cast<std::int16_t*>(out);
      for (std::size_t i = 0; i < samples; ++i) {
        o[i] = static_cast<std::int16_t>(Round(Clamp(mix[i], -32768.0f, 32767.0f)));
      }
      return;
    }
    case OutputEncoding::kUnsigned8: {
      auto* __restrict o = static_cast<std::uint8_t*>(out);
      for (std::size_t i = 0; i < samples; ++i) {
        o[i] = static_cast<std::uint8_t>(Round(Clamp(mix[i] * (1.0f / 256.0f), -128.0f, 127.0f)) + 128);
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
