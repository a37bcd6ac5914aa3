// Resampling in a rate's groups, up by whole and other factors and down: a group of voices gives,
// bit for bit, the sum of what each gives alone, whichever voices share it and however many groups
// a block takes; each voice's frames are its source through the filter at its phase, to the
// rounding of the taps; and a voice starts on its rate's grid.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "MixerTestSupport.h"
#include "linux/mixer/FilterDesign.h"
#include "linux/mixer/PcmFormat.h"
#include "linux/mixer/RateGroups.h"
#include "linux/mixer/SampleDecode.h"
#include "linux/mixer/Resampler.h"

namespace {

constexpr std::uint32_t kSourceFrames = 300;
// Source rates into 44100 Hz: up by whole factors, by others, and down.
constexpr std::uint32_t kRates[] = {22050, 11025, 8000, 32000, 48000, 96000};

// A voice as a group takes it: its source, where its window starts and what it plays.
struct GroupedVoice {
  mixer::PcmFormat format;
  std::vector<std::uint8_t> bytes;
  mixer::SourceView view;
  std::int64_t first;
  std::uint32_t phase, frames;
  bool looping;
};

GroupedVoice MakeVoice(std::uint16_t channels, std::uint16_t bits, std::uint32_t seed,
                       std::int64_t first, std::uint32_t phase, std::uint32_t frames,
                       bool looping) {
  GroupedVoice v{{22050, channels, bits}, {}, {}, first, phase, frames, looping};
  const auto noise = mixer_test::Noise16(kSourceFrames * channels, seed);
  if (bits == 16) {
    v.bytes = mixer_test::Bytes16(noise);
  } else {
    for (const std::int16_t s : noise) v.bytes.push_back(static_cast<std::uint8_t>((s >> 8) + 128));
  }
  EXPECT_TRUE(mixer::MakeSourceView(v.format, v.bytes.data(),
                                    static_cast<std::uint32_t>(v.bytes.size()), v.view));
  return v;
}

std::vector<mixer::Fixed> Together(const mixer::PolyphaseFilter& f,
                                   const std::vector<GroupedVoice>& voices, int channels) {
  mixer::RateGroups groups;
  std::vector<mixer::Fixed> out(mixer::kBlockFrames * channels, 0);
  for (const GroupedVoice& v : voices)
    groups.Add(f, v.phase, v.frames, v.view, v.first, v.looping, out.data(), channels);
  groups.Flush(out.data(), channels);
  return out;
}

TEST(RateGroups, AGroupIsExactlyTheSumOfItsVoicesAlone) {
  for (const std::uint32_t rate : kRates) {
    const auto f = mixer::DesignFilter(rate, 44100);
    ASSERT_TRUE(mixer::InRateGroups(*f));
    for (const int channels : {2, 1}) {
      // Voices of every whole-unit layout, some sharing a group (same phase and frames), some
      // not: more keys than there are groups, and windows across a loop's seam and past a
      // one-shot's ends.
      std::vector<GroupedVoice> voices;
      for (std::uint32_t i = 0; i < 24; ++i) {
        const auto sourceChannels = static_cast<std::uint16_t>(channels == 1 ? 1 : 1 + i % 2);
        const auto bits = static_cast<std::uint16_t>(i % 3 == 0 ? 8 : 16);
        const std::uint32_t phase = i % f->up;
        const std::uint32_t frames = i % 5 == 0 ? 256 : 1 + 37 * (i % 7);
        const std::int64_t first = static_cast<std::int64_t>(i * 53 % 400) - 60;
        voices.push_back(MakeVoice(sourceChannels, bits, 7 + i, first, phase, frames, i % 4 != 1));
      }
      std::vector<mixer::Fixed> alone(mixer::kBlockFrames * channels, 0);
      for (const GroupedVoice& v : voices) {
        const auto one = Together(*f, {v}, channels);
        for (std::size_t s = 0; s < alone.size(); ++s) alone[s] += one[s];
      }
      ASSERT_EQ(Together(*f, voices, channels), alone) << rate << " Hz into " << channels;
    }
  }
}

// A sample of the voice's source as the group reads it: repeated when looping, else silent outside.
double SourceSample(const GroupedVoice& v, std::int64_t frame, int channel) {
  if (v.looping) frame = ((frame % kSourceFrames) + kSourceFrames) % kSourceFrames;
  if (frame < 0 || frame >= kSourceFrames) return 0;
  const int c = v.format.channels == 1 ? 0 : channel;
  const std::size_t at = static_cast<std::size_t>(frame) * v.format.channels + c;
  if (v.format.bitsPerSample == 8) return (v.bytes[at] - 128.0) * 256.0;
  return static_cast<std::int16_t>(v.bytes[2 * at] | v.bytes[2 * at + 1] << 8);
}

TEST(RateGroups, EachOutputFrameIsTheSourceThroughItsPhasesRow) {
  for (const std::uint32_t rate : kRates) {
    const auto f = mixer::DesignFilter(rate, 44100);
    for (const std::uint32_t phase : {0u, f->up - 1}) {
      for (const bool looping : {true, false}) {
        const GroupedVoice v = MakeVoice(2, 16, 3, looping ? 250 : -20, phase, 200, looping);
        const auto out = Together(*f, {v}, 2);
        for (std::uint32_t n = 0; n < mixer::kBlockFrames; ++n) {
          for (int c = 0; c < 2; ++c) {
            // Output frame n is at source frame (phase + n * down) / up of the voice's first
            // output frame, whose first tap is `first`, through row (phase + n * down) % up.
            double expected = 0;
            if (n < v.frames) {
              const std::uint32_t time = phase + n * f->down;
              const float* row = f->Row(static_cast<int>(time % f->up));
              const std::int64_t base = v.first + time / f->up;
              for (int k = 0; k < f->taps; ++k) expected += row[k] * SourceSample(v, base + k, c);
            }
            // The taps are rounded to 2^-24: 112 of them on full-scale samples stay within 0.05.
            ASSERT_NEAR(static_cast<double>(out[2 * n + c]) / mixer::kFixedUnit, expected, 0.05)
                << rate << " Hz, phase " << phase << (looping ? ", looping" : ", one-shot")
                << ", frame " << n << ", channel " << c;
          }
        }
      }
    }
  }
}

// A voice that starts at an output frame is put on its rate's grid: at that frame's phase, which
// every voice of the rate plays it at, and at most half a source frame from where it was asked.
TEST(RateGroups, AStartMovesToItsRatesGridByHalfASourceFrameAtMost) {
  for (const std::uint32_t rate : kRates) {
    const auto f = mixer::DesignFilter(rate, 44100);
    for (const std::uint64_t frame : {0ull, 1ull, 33ull, 255ull, 44100ull * 3600 + 7}) {
      for (const std::uint32_t phase : {0u, f->up / 2, f->up / 2 + 1, f->up - 1}) {
        for (const std::int64_t from : {0, 5, 299}) {
          const mixer::SourceTime t = mixer::OnGrid(*f, {from, phase}, frame);
          const auto grid = static_cast<std::uint32_t>(frame * f->down % f->up);
          ASSERT_EQ(t.phase, grid) << rate << " Hz at frame " << frame;
          const double moved =
              static_cast<double>(t.frame - from) + (static_cast<double>(t.phase) - phase) / f->up;
          ASSERT_LE(std::fabs(moved), 0.5)
              << rate << " Hz at frame " << frame << ", phase " << phase;
          // A voice already on the grid stays where it is.
          const mixer::SourceTime again = mixer::OnGrid(*f, t, frame);
          ASSERT_TRUE(again.frame == t.frame && again.phase == t.phase);
        }
      }
    }
  }
}

}  // namespace
