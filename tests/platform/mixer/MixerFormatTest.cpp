// The mixer reads every source format right and folds any channel count into the output's channels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

#include "MixerTestSupport.h"

namespace {

using mixer::Mixer;
using mixer::PcmFormat;
using namespace mixer_test;

using mixer::SampleEncoding;

struct DecodeCase {
  const char* name;
  std::uint16_t bits;
  std::vector<std::uint8_t> bytes;  // one mono sample
  std::int16_t expected;            // in the 16-bit output
  SampleEncoding encoding = SampleEncoding::kInteger;
};

// The bytes of 32-bit float samples.
std::vector<std::uint8_t> BytesF32(const std::vector<float>& samples) {
  std::vector<std::uint8_t> bytes(samples.size() * 4);
  if (!bytes.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

DecodeCase FloatCase(const char* name, float sample, std::int16_t expected) {
  return {name, 32, BytesF32({sample}), expected, SampleEncoding::kFloat};
}

class MixerDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(MixerDecode, SampleReachesTheOutputAtItsLevel) {
  const DecodeCase& c = GetParam();
  Mixer m({44100, 1, 16});
  const int v = m.AddVoice({44100, 1, c.bits, c.encoding}, c.bytes.data(),
                           static_cast<std::uint32_t>(c.bytes.size()));
  ASSERT_GE(v, 0);
  m.Play(v, false);
  std::int16_t out[2] = {7, 7};
  m.Render(out, 2);
  EXPECT_EQ(out[0], c.expected);
  EXPECT_EQ(out[1], 0);  // past the end
}

INSTANTIATE_TEST_SUITE_P(
    AllFormats, MixerDecode,
    ::testing::Values(
        DecodeCase{"u8_min", 8, {0x00}, -32768}, DecodeCase{"u8_mid", 8, {0x80}, 0},
        DecodeCase{"u8_max", 8, {0xFF}, 32512}, DecodeCase{"u8_low", 8, {0x7F}, -256},
        DecodeCase{"s16_min", 16, {0x00, 0x80}, -32768},
        DecodeCase{"s16_max", 16, {0xFF, 0x7F}, 32767},
        DecodeCase{"s16_minus1", 16, {0xFF, 0xFF}, -1},
        DecodeCase{"s24_max", 24, {0xFF, 0xFF, 0x7F}, 32767},
        DecodeCase{"s24_min", 24, {0x00, 0x00, 0x80}, -32768},
        DecodeCase{"s24_one16", 24, {0x00, 0x01, 0x00}, 1},
        DecodeCase{"s24_minus3_16", 24, {0x00, 0xFD, 0xFF}, -3},
        DecodeCase{"s24_half16", 24, {0x80, 0x00, 0x00}, 1},  // 0.5 rounds away from 0
        DecodeCase{"s24_below_half", 24, {0x7F, 0x00, 0x00}, 0},
        DecodeCase{"s32_max", 32, {0xFF, 0xFF, 0xFF, 0x7F}, 32767},
        DecodeCase{"s32_min", 32, {0x00, 0x00, 0x00, 0x80}, -32768},
        DecodeCase{"s32_1234", 32, {0x00, 0x00, 0xD2, 0x04}, 1234},
        DecodeCase{"s32_minus2", 32, {0x00, 0x00, 0xFE, 0xFF}, -2},
        // Full scale is 1.0; louder floats are cut to it, and NaN is silence.
        FloatCase("f32_zero", 0.0f, 0), FloatCase("f32_half", 0.5f, 16384),
        FloatCase("f32_minus_quarter", -0.25f, -8192), FloatCase("f32_one_unit", 1.0f / 32768, 1),
        FloatCase("f32_one", 1.0f, 32767), FloatCase("f32_minus_one", -1.0f, -32768),
        FloatCase("f32_four", 4.0f, 32767), FloatCase("f32_huge", -3e38f, -32768),
        FloatCase("f32_infinity", std::numeric_limits<float>::infinity(), 32767),
        FloatCase("f32_minus_infinity", -std::numeric_limits<float>::infinity(), -32768),
        FloatCase("f32_nan", std::numeric_limits<float>::quiet_NaN(), 0),
        FloatCase("f32_tiny", 1e-30f, 0)),
    [](const auto& p) { return std::string(p.param.name); });

// A float beyond full scale is cut to it before it is mixed, so no sum of voices holds more of it
// than of a full-scale integer sample.
TEST(MixerDecode, LoudFloatIsCutToFullScaleBeforeTheMix) {
  Mixer m({44100, 1, 16});
  const auto loud = BytesF32({2.0f, -8.0f});
  const auto against = Bytes16({-16384, 16384});
  const int a = m.AddVoice({44100, 1, 32, SampleEncoding::kFloat}, loud.data(), 8);
  const int b = m.AddVoice({44100, 1, 16}, against.data(), 4);
  m.Play(a, false);
  m.Play(b, false);
  EXPECT_EQ(Render16(m, 2), (std::vector<std::int16_t>{16384, -16384}));
}

// Floats of k / 32768 hold the values of 32-bit integers of k * 65536: whatever path a voice of
// them takes (the output's rate or resampled, mono or stereo), the output has the same bits. A
// fold of more channels sums in floats, which the compiler may fuse differently for each: there a
// half-way sample may round to the next step.
TEST(MixerDecode, FloatsPlayAsIntegersOfTheSameValue) {
  const PcmFormat layouts[] = {{44100, 1, 32}, {44100, 2, 32}, {22050, 2, 32}, {48000, 2, 32},
                               {11025, 1, 32}, {44100, 6, 32}, {32000, 6, 32}};
  for (const PcmFormat& integer : layouts) {
    SCOPED_TRACE(testing::Message()
                 << integer.samplesPerSec << " Hz, " << integer.channels << " channels");
    const std::vector<std::int16_t> values =
        Noise16(std::size_t{integer.channels} * 3000, integer.samplesPerSec);
    std::vector<std::int32_t> integers(values.size());
    std::vector<float> floats(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
      integers[i] = values[i] * 65536;
      floats[i] = values[i] / 32768.0f;
    }
    PcmFormat floating = integer;
    floating.encoding = SampleEncoding::kFloat;
    std::vector<std::int16_t> outputs[2];
    for (int kind = 0; kind < 2; ++kind) {
      Mixer m(kCd);
      const void* samples = kind == 0 ? static_cast<const void*>(integers.data()) : floats.data();
      const int v =
          m.AddVoice(kind == 0 ? integer : floating, static_cast<const std::uint8_t*>(samples),
                     static_cast<std::uint32_t>(values.size() * 4));
      ASSERT_GE(v, 0);
      m.Play(v, true);
      outputs[kind] = Render16(m, 8000);
    }
    int most = 0;
    for (std::size_t i = 0; i < outputs[0].size(); ++i)
      most = std::max(most, std::abs(outputs[0][i] - outputs[1][i]));
    EXPECT_LE(most, integer.channels > 2 ? 1 : 0);
    EXPECT_NE(outputs[1], std::vector<std::int16_t>(outputs[1].size(), 0));
  }
}

// Floats are 32 bits wide; no other width is played, and no output is written as floats.
TEST(MixerDecode, FloatsOfOtherWidthsAndFloatOutputsAreRefused) {
  for (const std::uint16_t bits : {8, 16, 24, 64}) {
    SCOPED_TRACE(bits);
    const PcmFormat floating{44100, 2, bits, SampleEncoding::kFloat};
    EXPECT_FALSE(mixer::IsSourceLayout(floating));
    Mixer m(kCd);
    const std::vector<std::uint8_t> bytes(64);
    EXPECT_LT(m.AddVoice(floating, bytes.data(), 64), 0);
  }
  EXPECT_FALSE(mixer::IsOutputLayout({44100, 2, 32, SampleEncoding::kFloat}));
  EXPECT_FALSE(mixer::IsOutputLayout({44100, 2, 16, SampleEncoding::kFloat}));
}

TEST(MixerDecode, EightBitOutputTakesTheTopByte) {
  Mixer m({44100, 1, 8});
  // Each value is divided by 256, rounded and moved up by 128: -129 gives -0.504, so -1 and 127;
  // 127 gives 0.496, so 0 and 128; 32767 would reach 256 and is held at 255.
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
  // Every possible byte once, so any offset or rounding slip in the round trip shows up.
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  const int v = m.AddVoice({11025, 1, 8}, bytes.data(), 256);
  m.Play(v, false);
  std::vector<std::uint8_t> out(256);
  m.Render(out.data(), 256);
  EXPECT_EQ(out, bytes);
}

// One frame with only channel `lit` at `level`, of a source of `channels` 16-bit channels.
std::vector<std::uint8_t> OneChannelFrame(int channels, int lit, std::int16_t level) {
  // `lit` counts from 0 and must be below `channels`.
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
  // Each divisor is the sum of the weights reaching one side, which keeps that side within full
  // scale. Six channels use n5 because channel 3 adds nothing. For example {6, 2} expects 30000 *
  // 0.7071 * 0.4142, about 8787, on both sides.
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
    // A new mixer for each case, so that no earlier voice adds to the sum.
    Mixer m(kCd);
    const auto bytes = OneChannelFrame(f.channels, f.lit, 30000);
    const int v = m.AddVoice({44100, static_cast<std::uint16_t>(f.channels), 16}, bytes.data(),
                             static_cast<std::uint32_t>(bytes.size()));
    m.Play(v, false);
    const auto out = Render16(m, 1);
    // Rounding to a whole sample costs up to 0.5; the remaining 0.01 allows for floating-point
    // error.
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
      // The lower bound catches weights scaled down too far, which the check above would let
      // through; one step is left for rounding.
      EXPECT_GE(std::max(std::abs(out[0]), std::abs(out[1])), std::abs(bound) - 1) << channels;
    }
  }
}

TEST(MixerFold, StereoIntoMonoOutputIsTheMeanOfTheSides) {
  Mixer m({44100, 1, 16});
  // Four stereo frames: the full-scale pairs must not overflow while being summed, and 5 with 6
  // gives 5.5, which rounds to 6.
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
  // Channel 0 reaches only the left side, at 1 / (1 + sqrt(2)); averaging with the silent right
  // side halves 30000 to 15000, giving about 6213.
  EXPECT_NEAR(Render16(m, 1)[0], 15000 / (1 + std::sqrt(2.0)), 0.51);
}

}  // namespace
