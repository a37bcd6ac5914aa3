// PULSE_LATENCY_MSEC read as libpulse 16 was seen to read it (decimal, or 0x hexadecimal).
#include "linux/audio/pulse/PulseLatencyEnv.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace audio {

std::optional<std::uint32_t> PulseLatencyMs(const char* value) {
  if (value == nullptr) return std::nullopt;
  const bool hex = std::strncmp(value, "0x", 2) == 0;
  const char* digits = hex ? value + 2 : value;
  if (*digits == '\0') return std::nullopt;
  for (const char* c = digits; *c != '\0'; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    if (hex ? std::isxdigit(byte) == 0 : std::isdigit(byte) == 0) return std::nullopt;
  }
  // Too many digits saturate, and are refused with the rest above the limit.
  const unsigned long long ms = std::strtoull(digits, nullptr, hex ? 16 : 10);
  if (ms == 0 || ms > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(ms);
}

}  // namespace audio
