// The generator's own noise source: xorshift32 with a fixed seed, the same numbers on every run.
#pragma once

#include <cstdint>

namespace kitgen {

class Random {
 public:
  explicit Random(std::uint32_t seed) : m_state(seed != 0 ? seed : 1u) {}

  // Uniform white noise in [-1, 1).
  double Noise() {
    m_state ^= m_state << 13;
    m_state ^= m_state >> 17;
    m_state ^= m_state << 5;
    return static_cast<double>(m_state) / 2147483648.0 - 1.0;
  }

 private:
  std::uint32_t m_state;
};

}  // namespace kitgen
