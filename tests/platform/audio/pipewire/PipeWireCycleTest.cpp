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
  const auto at = [&](std::uint64_t ticks, std::uint32_t frames) {
    return cycles.Rendered(ticks, 44100, frames, 44100);
  };
  EXPECT_EQ(at(5000, 128), 0u) << "the first render has nothing to compare";
  EXPECT_EQ(at(5128, 128), 0u) << "the next cycle on time";
  EXPECT_EQ(at(5512, 128), 256u) << "two cycles ran without it";
  EXPECT_EQ(at(5640, 256), 0u);
  EXPECT_EQ(at(5800, 128), 0u) << "a graph that went back (a new stream's clock) is no miss";
  EXPECT_EQ(at(6000, 128), 72u);
  cycles.Forget();
  EXPECT_EQ(at(9000, 128), 0u) << "after a move, nothing to compare";
}

// The graph's ticks count at its rate, the stream's frames at the stream's: a stream the graph
// resamples renders, cycle by cycle, the period in its own frames to within one of them, as the
// resampler asks. On time, that is no miss at any pair of rates; cycles run without it are told in
// the graph's frames.
TEST(PipeWireCycleTest, CyclesAtEveryPairOfRates) {
  struct Case {
    std::uint32_t graphRate, streamRate, quantum;
  };
  const Case cases[] = {
      {48000, 48000, 128}, {44100, 44100, 128}, {48000, 44100, 128},  {48000, 44100, 1024},
      {44100, 48000, 256}, {96000, 44100, 256}, {192000, 48000, 512}, {48000, 22050, 128},
      {48000, 8000, 1024}, {32000, 192000, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "graph " << c.graphRate << " Hz, stream " << c.streamRate
                                    << " Hz, " << c.quantum << " ticks a cycle");
    audio::GraphCycles cycles;
    const auto framesOfCycle = [&](std::uint64_t k) {
      const std::uint64_t per = std::uint64_t{c.quantum} * c.streamRate;
      return static_cast<std::uint32_t>((k + 1) * per / c.graphRate - k * per / c.graphRate);
    };
    std::uint64_t ticks = 1000000, k = 0, missed = 0;
    for (; k < 400; ++k, ticks += c.quantum)
      missed += cycles.Rendered(ticks, c.graphRate, framesOfCycle(k), c.streamRate);
    EXPECT_EQ(missed, 0u) << "cycles on time";
    // Two cycles run without the stream.
    k += 2;
    ticks += 2 * c.quantum;
    const std::uint64_t skipped =
        cycles.Rendered(ticks, c.graphRate, framesOfCycle(k), c.streamRate);
    EXPECT_NEAR(static_cast<double>(skipped), 2.0 * c.quantum,
                static_cast<double>(c.graphRate) / c.streamRate + 1)
        << "two cycles missed, in the graph's frames";
    missed = 0;
    for (++k, ticks += c.quantum; k < 800; ++k, ticks += c.quantum)
      missed += cycles.Rendered(ticks, c.graphRate, framesOfCycle(k), c.streamRate);
    EXPECT_EQ(missed, 0u) << "on time again after the miss";
  }
}

}  // namespace
