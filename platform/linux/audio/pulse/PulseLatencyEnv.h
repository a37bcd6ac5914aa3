// PULSE_LATENCY_MSEC as libpulse takes it, so that the output adapts its queue only where libpulse
// does not fix it, and its trace says what the user asked for.
#pragma once

#include <cstdint>
#include <optional>

namespace audio {

// The milliseconds that a PULSE_LATENCY_MSEC of `value` gives every buffer request of a stream:
// decimal digits, or 0x and hexadecimal digits, from 1 to 4294967295. None for what libpulse
// ignores (no value, empty, 0, a sign, spaces, anything else), where the output adapts as usual.
// libpulse asks the server for that latency in all: the server splits it between the stream's
// queue and its sink's buffer (on PulseAudio 16 and a 48 kHz sink, 60 ms left a 41 ms queue).
std::optional<std::uint32_t> PulseLatencyMs(const char* value);

}  // namespace audio
