// The PipeWire output's decisions without a server: the format it offers, the frames a cycle
// renders, and the cycles the graph ran without the stream.
#include <gtest/gtest.h>

#include <vector>

#include "linux/audio/pipewire/PipeWireCycle.h"

namespace {

TEST(PipeWireCycleTest, FormatsOffered) {
  struct Case {
    mixer::PcmFormat format;
    bool offered;
    spa_audio_format sample;
    std::vector<std::uint32_t> positions;
  };
  const Case cases[] = {
      {{44100, 2, 16}, true, SPA_AUDIO_FORMAT_S16, {SPA_AUDIO_CHANNEL_FL, SPA_AUDIO_CHANNEL_FR}},
      {{22050, 1, 8}, true, SPA_AUDIO_FORMAT_U8, {SPA_AUDIO_CHANNEL_MONO}},
      {{48000, 1, 16}, true, SPA_AUDIO_FORMAT_S16, {SPA_AUDIO_CHANNEL_MONO}},
      {{44100, 2, 24}, false, SPA_AUDIO_FORMAT_UNKNOWN, {}},  // the mixer writes no such samples
      {{44100, 4, 16}, false, SPA_AUDIO_FORMAT_UNKNOWN, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format.samplesPerSec << " Hz, " << c.format.channels
                                    << " channels, " << c.format.bitsPerSample << " bits");
    spa_audio_info_raw info{};
    ASSERT_EQ(audio::ToPipeWireInfo(c.format, &info), c.offered);
    if (!c.offered) continue;
    EXPECT_EQ(info.format, c.sample);
    EXPECT_EQ(info.rate, c.format.samplesPerSec);
    ASSERT_EQ(info.channels, c.positions.size());
    for (std::size_t i = 0; i < c.positions.size(); ++i)
      EXPECT_EQ(info.position[i], c.positions[i]) << "channel " << i;
  }
}

TEST(PipeWireCycleTest, FramesACycleRenders) {
  EXPECT_EQ(audio::FramesToRender(256, 8192, 4), 256u) << "what the graph asked for";
  EXPECT_EQ(audio::FramesToRender(0, 8192, 4), audio::kQuantumFrames)
      << "unsaid: the period asked for";
  EXPECT_EQ(audio::FramesToRender(4096, 8192, 4), 2048u) << "no more than the buffer holds";
  EXPECT_EQ(audio::FramesToRender(100, 401, 4), 100u);
  EXPECT_EQ(audio::FramesToRender(200, 399, 4), 99u) << "whole frames only";
}

TEST(PipeWireCycleTest, CyclesRunWithoutTheStream) {
  audio::GraphCycles cycles;
  EXPECT_EQ(cycles.Rendered(5000, 128), 0u) << "the first render has nothing to compare";
  EXPECT_EQ(cycles.Rendered(5128, 128), 0u) << "the next cycle on time";
  EXPECT_EQ(cycles.Rendered(5512, 128), 256u) << "two cycles ran without it";
  EXPECT_EQ(cycles.Rendered(5640, 256), 0u);
  EXPECT_EQ(cycles.Rendered(5800, 128), 0u)
      << "a graph that went back (a new stream's clock) is no miss";
  EXPECT_EQ(cycles.Rendered(6000, 128), 72u);
}

}  // namespace
