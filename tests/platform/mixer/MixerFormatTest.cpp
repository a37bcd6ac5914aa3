// The mixer reads every source format right and folds any channel count into the output's channels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "MixerTestSupport.h"

namespace {

using mixer::Mixer;
using mixer::PcmFormat;
using namespace mixer_test;

struct DecodeCase {
  const char* name;
  std::uint16_t bits;
  std::vector<std::uint8_t> bytes;  // one mono sample
  std::int16_t expected;            // in the 16-bit output
};

class MixerDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(MixerDecode, SampleReachesTheOutputAtItsLevel) {
  const DecodeCase& c = GetParam();
  Mixer m({44100, 1, 16});
  const int v =
      m.AddVoice({44100, 1, c.bits}, c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()));
  ASSERT_GE(v, 0);
  m.Play(v, false);
  std::int16_t out[2] = {7, 7};
  m.Render(out, 2);
  EXPECT_EQ(out[0], c.expected);
  EXPECT_EQ(out[1], 0);  // past the end
}

INSTANTIATE_TEST_SUITE_P(
    AllFormats, MixerDecode,
    ::testing::Values(DecodeCase{"u8_min", 8, {0x00}, -32768}, DecodeCase{"u8_mid", 8, {0x80}, 0},
                      DecodeCase{"u8_max", 8, {0xFF}, 32512}, DecodeCase{"u8_low", 8, {0x7F}, -256},
                      DecodeCase{"s16_min", 16, {0x00, 0x80}, -32768},
                      DecodeCase{"s16_max", 16, {0xFF, 0x7F}, 32767},
                      DecodeCase{"s16_minus1", 16, {0xFF, 0xFF}, -1},
                      DecodeCase{"s24_max", 24, {0xFF, 0xFF, 0x7F}, 32767},
                      DecodeCase{"s24_min", 24, {0x00, 0x00, 0x80}, -32768},
                      DecodeCase{"s24_one16", 24, {0x00, 0x01, 0x00}, 1},
                      DecodeCase{"s24_minus3_16", 24, {0x00, 0xFD, 0xFF}, -3},
                      DecodeCase{
                          "s24_half16", 24, {0x80, 0x00, 0x00}, 1},  // 0.5 rounds away from 0
                      DecodeCase{"s24_below_half", 24, {0x7F, 0x00, 0x00}, 0},
                      DecodeCase{"s32_max", 32, {0xFF, 0xFF, 0xFF, 0x7F}, 32767},
                      DecodeCase{"s32_min", 32, {0x00, 0x00, 0x00, 0x80}, -32768},
                      DecodeCase{"s32_1234", 32, {0x00, 0x00, 0xD2, 0x04}, 1234},
                      DecodeCase{"s32_minus2", 32, {0x00, 0x00, 0xFE, 0xFF}, -2}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(MixerDecode, EightBitOutputTakesTheTopByte) {
  Mixer m({44100, 1, 8});
  const auto bytes = Bytes16({-32768, -129, -128, 0, 127, 128, 32767});
  const int v = m.AddVoice({44100, 1, 16}, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  m.Play(v, false);
  std::vector<std::uint8_t> out(7);
  m.Render(out.data(), 7);
  // Halves round away from zero, as in the 16-bit output.
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0, 127, 127, 128, 128, 129, 255}));
}

// An output of samples the mixer does not write is refused, never written at another width.
TEST(MixerDecode, OutputWidthsTheMixerDoesNotWriteAreRefused) {
  for (const std::uint16_t bits : {0, 4, 24, 32}) {
    SCOPED_TRACE(bits);
    EXPECT_FALSE(mixer::IsOutputLayout({44100, 2, bits}));
    EXPECT_THROW(Mixer({44100, 2, bits}), std::invalid_argument);
    Mixer m({44100, 2, 16});
    EXPECT_THROW(m.SetOutputFormat({44100, 2, bits}), std::invalid_argument);
    EXPECT_EQ(m.OutputFormat().bitsPerSample, 16);
  }
}

TEST(MixerDecode, EightBitSourceIntoEightBitOutputIsExact) {
  Mixer m({11025, 1, 8});
  std::vector<std::uint8_t> bytes(256);
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  const int v = m.AddVoice({11025, 1, 8}, bytes.data(), 256);
  m.Play(v, false);
  std::vector<std::uint8_t> out(256);
  m.Render(out.data(), 256);
  EXPECT_EQ(out, bytes);
}

// One frame with only channel `lit` at `level`, of a source of `channels` 16-bit channels.
std::vector<std::uint8_t> OneChannelFrame(int channels, int lit, std::int16_t level) {
  std::vector<std::int16_t> frame(channels, 0);
  frame[lit] = level;
  return Bytes16(frame);
}

struct FoldCase {
  int channels;
  int lit;
  double left, right;  // expected gains
};

TEST(MixerFold, ChannelsFoldIntoStereoAtTheirUsualWeights) {
  const double c = std::sqrt(0.5);
  const double n3 = 1 / (1 + c), n4 = 1 / (1 + c), n5 = 1 / (1 + 2 * c), n7 = 1 / (1 + 2 * c + 0.5),
               n8 = 1 / (1 + 3 * c);
  const FoldCase cases[] = {
      {3, 0, n3, 0},          {3, 1, 0, n3},     {3, 2, c * n3, c * n3},
      {4, 2, c * n4, 0},      {4, 3, 0, c * n4}, {5, 2, c * n5, c * n5},
      {5, 3, c * n5, 0},      {5, 4, 0, c * n5}, {6, 0, n5, 0},
      {6, 2, c * n5, c * n5}, {6, 3, 0, 0},      {6, 4, c * n5, 0},
      {6, 5, 0, c * n5},      {7, 3, 0, 0},      {7, 4, 0.5 * n7, 0.5 * n7},
      {7, 5, c * n7, 0},      {7, 6, 0, c * n7}, {8, 1, 0, n8},
      {8, 2, c * n8, c * n8}, {8, 3, 0, 0},      {8, 4, c * n8, 0},
      {8, 5, 0, c * n8},      {8, 6, c * n8, 0}, {8, 7, 0, c * n8},
  };
  for (const FoldCase& f : cases) {
    Mixer m(kCd);
    const auto bytes = OneChannelFrame(f.channels, f.lit, 30000);
    const int v = m.AddVoice({44100, static_cast<std::uint16_t>(f.channels), 16}, bytes.data(),
                             static_cast<std::uint32_t>(bytes.size()));
    m.Play(v, false);
    const auto out = Render16(m, 1);
    EXPECT_NEAR(out[0], 30000 * f.left, 0.51) << f.channels << " channels, channel " << f.lit;
    EXPECT_NEAR(out[1], 30000 * f.right, 0.51) << f.channels << " channels, channel " << f.lit;
  }
}

TEST(MixerFold, EveryChannelAtFullScaleStaysWithinFullScale) {
  for (int channels = 3; channels <= 8; ++channels) {
    for (const std::int16_t level : {std::int16_t{32767}, std::int16_t{-32768}}) {
      Mixer m(kCd);
      const auto bytes = Bytes16(std::vector<std::int16_t>(channels, level));
      const int v = m.AddVoice({44100, static_cast<std::uint16_t>(channels), 16}, bytes.data(),
                               static_cast<std::uint32_t>(bytes.size()));
      m.Play(v, false);
      const auto out = Render16(m, 1);
      // The sum reaches full scale at most on the fuller side, so nothing clips.
      const int bound = level > 0 ? 32767 : -32768;
      EXPECT_TRUE(std::abs(out[0]) <= std::abs(bound) && std::abs(out[1]) <= std::abs(bound));
      EXPECT_GE(std::max(std::abs(out[0]), std::abs(out[1])), std::abs(bound) - 1) << channels;
    }
  }
}

TEST(MixerFold, StereoIntoMonoOutputIsTheMeanOfTheSides) {
  Mixer m({44100, 1, 16});
  const auto bytes = Bytes16({1000, 3000, -32768, -32768, 32767, 32767, 5, 6});
  const int v = m.AddVoice(kCd, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  m.Play(v, false);
  EXPECT_EQ(Render16(m, 4), (std::vector<std::int16_t>{2000, -32768, 32767, 6}));
}

TEST(MixerFold, SurroundIntoMonoOutputIsTheMeanOfTheFoldedSides) {
  Mixer m({44100, 1, 16});
  const auto bytes = OneChannelFrame(6, 0, 30000);
  const int v = m.AddVoice({44100, 6, 16}, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  m.Play(v, false);
  EXPECT_NEAR(Render16(m, 1)[0], 15000 / (1 + std::sqrt(2.0)), 0.51);
}

}  // namespace
