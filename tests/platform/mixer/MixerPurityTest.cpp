// Quality of the rate conversion: images, aliases and sidebands of a looping sine stay far below
// the tone at every kind of ratio, and the pitch neither drifts nor wobbles over minutes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "MixerTestSupport.h"
#include "ToneAnalysis.h"

namespace {

using mixer::Mixer;
using mixer::PcmFormat;
using namespace mixer_test;

// A loop of `frames` frames holding a whole number of cycles of a half-scale sine near `hz`, in
// 16-bit samples of `channels` identical channels.
std::vector<std::uint8_t> SineLoop(std::uint32_t rate, double hz, std::uint32_t frames,
                                   int channels) {
  const double cycles = std::round(hz * frames / rate);
  const double pi = std::acos(-1.0);
  std::vector<std::int16_t> samples(static_cast<std::size_t>(frames) * channels);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const auto v =
        static_cast<std::int16_t>(std::lrint(16384 * std::sin(2 * pi * cycles * i / frames)));
    for (int c = 0; c < channels; ++c) samples[static_cast<std::size_t>(i) * channels + c] = v;
  }
  return Bytes16(samples);
}

struct SpectrumCase {
  std::uint32_t rate;
  double hz;
  std::uint32_t loopFrames;
  int channels;
};

class MixerSpectrum : public ::testing::TestWithParam<SpectrumCase> {};

// The loop's own 16-bit samples carry their rounding, a periodic error whose lines lie in the
// passband, where no filter takes them out (102 and 107 dB below the tone in the 11025 and 22050 Hz
// loops), and the output is rounded to 16 bits again: 101 and 104 dB measured. So this asks 96 dB,
// less than the filter's own mixer::kStopbandDb, which FilterDesignTest measures free of rounding.
TEST_P(MixerSpectrum, EveryOtherComponentIsAtLeast96DbBelowTheTone) {
  const SpectrumCase c = GetParam();
  Mixer m(kCd);
  const auto bytes = SineLoop(c.rate, c.hz, c.loopFrames, c.channels);
  const int v = m.AddVoice({c.rate, static_cast<std::uint16_t>(c.channels), 16}, bytes.data(),
                           static_cast<std::uint32_t>(bytes.size()));
  m.Play(v, true);
  Render16(m, 3000);
  constexpr std::size_t kFrames = 1 << 16;
  const auto out = Render16(m, kFrames);
  for (int side = 0; side < 2; ++side) {
    std::vector<double> signal(kFrames);
    for (std::size_t i = 0; i < kFrames; ++i) signal[i] = out[2 * i + side];
    const ToneAndRest r = Analyse(PowerSpectrum(signal), 12);
    // The pitch of the loop's whole number of cycles, to within a bin.
    const double loopHz = std::round(c.hz * c.loopFrames / c.rate) * c.rate / c.loopFrames;
    EXPECT_NEAR(static_cast<double>(r.toneBin) * 44100 / kFrames, loopHz, 44100.0 / kFrames);
    EXPECT_GE(r.restBelowToneDb, 96.0) << "strongest other component at "
                                       << static_cast<double>(r.restBin) * 44100 / kFrames << " Hz";
    RecordProperty("rest_below_tone_db", std::to_string(r.restBelowToneDb));
    std::printf(
        "%u Hz source, %.0f Hz tone: strongest other component %.1f dB below (at %.0f Hz)\n",
        c.rate, c.hz, r.restBelowToneDb, static_cast<double>(r.restBin) * 44100 / kFrames);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ratios, MixerSpectrum,
    ::testing::Values(SpectrumCase{22050, 1000, 441, 1},     // 1 kHz at 22050 Hz: two exact phases
                      SpectrumCase{11025, 3000, 441, 1},     // 3 kHz at 11025 Hz: four exact phases
                      SpectrumCase{22050, 1000, 441, 2},     // the same in stereo
                      SpectrumCase{22050, 8000, 30011, 2},   // near the top of the passband
                      SpectrumCase{8000, 1000, 30011, 1},    // 441 exact phases
                      SpectrumCase{32000, 5000, 30011, 2},   // 441 exact phases
                      SpectrumCase{48000, 1000, 30011, 2},   // down by 160/147
                      SpectrumCase{96000, 10000, 30011, 1},  // down by 320/147
                      SpectrumCase{192000, 15000, 30011, 2},  // down by 640/147
                      SpectrumCase{44101, 1000, 44101, 2},    // 44100 phases: interpolated table
                      SpectrumCase{30001, 3000, 30011, 1}));  // interpolated table, upwards

// After minutes of looping a voice gives the very same samples again: its steps are exact.
struct DriftCase {
  std::uint32_t rate;
  std::uint32_t loopFrames;    // a whole number of cycles of 1 kHz, or near it
  std::uint32_t outputPeriod;  // output frames after which cursor and phase are where they were
};

class MixerDrift : public ::testing::TestWithParam<DriftCase> {};

TEST_P(MixerDrift, OutputRepeatsExactlyAfterTenMinutes) {
  const DriftCase c = GetParam();
  Mixer m(kCd);
  const auto bytes = SineLoop(c.rate, 1000, c.loopFrames, 2);
  const int v = m.AddVoice({c.rate, 2, 16}, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  m.Play(v, true);
  Render16(m, 1000);
  const auto before = Render16(m, c.outputPeriod);
  const std::uint32_t cursor = m.Position(v);
  // Ten minutes, in whole periods, rendered in periods of 256 frames as a device asks for them.
  const std::uint64_t periods = (44100ull * 600) / c.outputPeriod;
  std::uint64_t left = periods * c.outputPeriod - c.outputPeriod;
  std::vector<std::int16_t> scratch(2 * 256);
  for (; left >= 256; left -= 256) m.Render(scratch.data(), 256);
  m.Render(scratch.data(), static_cast<std::uint32_t>(left));
  EXPECT_EQ(m.Position(v), cursor);
  const auto after = Render16(m, c.outputPeriod);
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Ratios, MixerDrift,
                         ::testing::Values(DriftCase{22050, 441, 882}, DriftCase{48000, 480, 441},
                                           DriftCase{44101, 44101, 44100}));

}  // namespace
