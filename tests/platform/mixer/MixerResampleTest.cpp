// What the resampler computes: every output sample is the filter's dot product with the source
// around its time, each channel through its own sum, for every layout and kind of ratio. The
// reference is worked out here in double precision from the same filter rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "MixerTestSupport.h"
#include "linux/mixer/FilterDesign.h"

namespace {

using mixer::Mixer;
using mixer::PcmFormat;
using namespace mixer_test;

struct LayoutCase {
  std::uint32_t rate;
  std::uint16_t sourceChannels;
  std::uint16_t outputChannels;
};

class MixerResample : public ::testing::TestWithParam<LayoutCase> {};

// A looping source's frame `j`, any whole number, as the mixer's working channel `c`: stereo
// folded into a mono output is the mean of its sides.
double SourceValue(const std::vector<std::int16_t>& s, const LayoutCase& c, std::int64_t j,
                   int side) {
  const std::int64_t frames = static_cast<std::int64_t>(s.size()) / c.sourceChannels;
  const std::int64_t at = ((j % frames) + frames) % frames * c.sourceChannels;
  if (c.sourceChannels == 1) return s[at];
  if (c.outputChannels == 1) return 0.5 * (s[at] + s[at + 1]);
  return s[at + side];
}

TEST_P(MixerResample, EverySampleIsTheFilterAppliedToItsOwnChannel) {
  const LayoutCase c = GetParam();
  constexpr std::uint32_t kLoopFrames = 997;
  constexpr std::uint32_t kFrames = 5000;
  // Different noise on each side, at a level no sum of it can clip.
  std::vector<std::int16_t> source =
      Noise16(kLoopFrames * c.sourceChannels, c.rate + c.sourceChannels);
  for (auto& v : source) v = static_cast<std::int16_t>(v / 4);
  const auto bytes = Bytes16(source);

  Mixer m({44100, c.outputChannels, 16});
  const int v = m.AddVoice({c.rate, c.sourceChannels, 16}, bytes.data(),
                           static_cast<std::uint32_t>(bytes.size()));
  m.Play(v, true);
  const auto out = Render16(m, kFrames);

  const auto f = mixer::DesignFilter(c.rate, 44100);
  ASSERT_FALSE(f->interpolated);
  int worst = 0;
  for (std::uint32_t i = 0; i < kFrames; ++i) {
    // Output frame i lies at source time i * down / up: frame `pos`, phase `phase`.
    const std::uint64_t t = static_cast<std::uint64_t>(i) * f->down;
    const auto pos = static_cast<std::int64_t>(t / f->up);
    const auto phase = static_cast<int>(t % f->up);
    const float* row = f->Row(phase);
    for (int side = 0; side < c.outputChannels; ++side) {
      double sum = 0;
      for (int k = 0; k < f->taps; ++k)
        sum += row[k] * SourceValue(source, c, pos - (f->taps / 2 - 1) + k, side);
      const int expected = static_cast<int>(std::lround(sum));
      const int got = out[static_cast<std::size_t>(i) * c.outputChannels + side];
      worst = std::max(worst, std::abs(got - expected));
      // Float sums may round the other way at a half, never further.
      ASSERT_LE(std::abs(got - expected), 1) << "frame " << i << " side " << side;
    }
  }
  std::printf("%u Hz, %d into %d channels: worst difference %d\n", c.rate, c.sourceChannels,
              c.outputChannels, worst);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, MixerResample,
    ::testing::Values(LayoutCase{22050, 2, 2},   // up by 2
                      LayoutCase{22050, 1, 2},   // up by 2, mono into both sides
                      LayoutCase{22050, 1, 1},   // up by 2 into a mono output
                      LayoutCase{22050, 2, 1},   // up by 2, stereo folded into mono
                      LayoutCase{11025, 2, 2},   // up by 4
                      LayoutCase{11025, 1, 2},   // up by 4, mono into both sides
                      LayoutCase{11025, 1, 1},   // up by 4 into a mono output
                      LayoutCase{48000, 2, 2},   // down by 160/147
                      LayoutCase{8000, 1, 2},    // up by 441/80
                      LayoutCase{32000, 2, 1}),  // 441/320, folded into mono
    [](const ::testing::TestParamInfo<LayoutCase>& param) {
      const LayoutCase& c = param.param;
      return std::to_string(c.rate) + "Hz_" + std::to_string(c.sourceChannels) + "_into_" +
             std::to_string(c.outputChannels);
    });

}  // namespace

// The resampled voices' sums are kept in 32 bits only as long as their filters' peaks allow: many
// loud voices, more than any 32-bit sum of them holds, saturate the output at full scale.
TEST(MixerResampleSums, ManyFullScaleVoicesSaturateInsteadOfWrapping) {
  for (const std::uint32_t rate : {22050u, 11025u, 48000u, 44101u}) {
    for (const std::int16_t level : {std::int16_t{32767}, std::int16_t{-32768}}) {
      Mixer m(kCd);
      const auto bytes = Bytes16(std::vector<std::int16_t>(64, level));
      for (int i = 0; i < 64; ++i) {
        const int v =
            m.AddVoice({rate, 1, 16}, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        m.Play(v, true);
      }
      const auto out = Render16(m, 600);
      const std::int16_t full = level > 0 ? 32767 : -32768;
      for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], full) << rate << " Hz, level " << level << ", sample " << i;
    }
  }
}
