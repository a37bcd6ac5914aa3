// PULSE_LATENCY_MSEC as libpulse 16 takes it: each value below was given to the program on a
// PulseAudio 16 server, and the queue it got shows whether libpulse took it.
#include <gtest/gtest.h>

#include <optional>

#include "linux/audio/pulse/PulseLatencyEnv.h"

namespace {

TEST(PulseLatencyEnv, TakesWhatLibpulseTakesAndNothingElse) {
  struct Case {
    const char* value;
    std::optional<std::uint32_t> ms;
  };
  const Case cases[] = {
      {"30", 30},
      {"060", 60},  // decimal, not octal
      {"0x3c", 60},
      {"1", 1},
      {"4294967295", 4294967295u},
      {nullptr, std::nullopt},
      {"", std::nullopt},
      {"0", std::nullopt},
      {"00", std::nullopt},
      {"abc", std::nullopt},
      {"+60", std::nullopt},
      {"-60", std::nullopt},
      {" 60", std::nullopt},
      {"60 ", std::nullopt},
      {"60ms", std::nullopt},
      {"0X3C", std::nullopt},
      {"0x", std::nullopt},
      {"4294967296", std::nullopt},
      {"99999999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
    EXPECT_EQ(audio::PulseLatencyMs(c.value), c.ms);
  }
}

}  // namespace
