// Small helpers of the mixer tests: sample bytes made in code, and rendering into vectors.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "linux/mixer/Mixer.h"

namespace mixer_test {

constexpr mixer::PcmFormat kCd{44100, 2, 16};

// Little-endian bytes of 16-bit samples.
inline std::vector<std::uint8_t> Bytes16(const std::vector<std::int16_t>& samples) {
  std::vector<std::uint8_t> bytes(samples.size() * 2);
  if (!bytes.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

inline std::vector<std::int16_t> Render16(mixer::Mixer& m, std::uint32_t frames) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * m.OutputFormat().channels);
  m.Render(out.data(), frames);
  return out;
}

// A number sequence that covers the whole 16-bit range, the extremes included.
inline std::vector<std::int16_t> Noise16(std::size_t count, std::uint32_t seed) {
  std::vector<std::int16_t> v(count);
  for (std::size_t i = 0; i < count; ++i) {
    seed = seed * 1664525u + 1013904223u;
    v[i] = static_cast<std::int16_t>(seed >> 16);
  }
  if (count >= 2) {
    v[0] = -32768;
    v[1] = 32767;
  }
  return v;
}

}  // namespace mixer_test
