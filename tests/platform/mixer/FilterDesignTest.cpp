// The resampler's filters: flat passband, and every image and alias kStopbandDb down, measured on
// the whole polyphase prototype, free of any 16-bit rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "linux/mixer/FilterDesign.h"

namespace {

struct Ratio {
  std::uint32_t source, output;
};

// The prototype at `up` times the source rate: row p, tap k is its sample k * up - p + up - 1.
std::vector<double> Prototype(const mixer::PolyphaseFilter& f) {
  std::vector<double> h(static_cast<std::size_t>(f.taps) * f.up);
  for (std::uint32_t p = 0; p < f.up; ++p) {
    const float* row = f.Row(static_cast<int>(p));
    for (int k = 0; k < f.taps; ++k) h[static_cast<std::size_t>(k) * f.up + f.up - 1 - p] = row[k];
  }
  return h;
}

// Gain relative to DC at `hz` for a source at `sourceRate`.
double GainDb(const std::vector<double>& h, std::uint32_t up, double hz, std::uint32_t sourceRate) {
  const double w = -2 * std::acos(-1.0) * hz / (static_cast<double>(sourceRate) * up);
  const std::complex<double> step = std::polar(1.0, w);
  std::complex<double> sum = 0, turn = 1;
  for (const double tap : h) {
    sum += tap * turn;
    turn *= step;
  }
  return 20 * std::log10(std::abs(sum) / up);
}

TEST(FilterDesign, PassbandIsFlatAndEveryImageIsTheStopbandDown) {
  const Ratio ratios[] = {{22050, 44100}, {11025, 44100}, {8000, 44100},  {32000, 44100},
                          {48000, 44100}, {96000, 44100}, {44100, 22050}, {44100, 48000}};
  for (const Ratio r : ratios) {
    const auto f = mixer::DesignFilter(r.source, r.output);
    ASSERT_FALSE(f->interpolated);
    EXPECT_EQ(f->taps % 8, 0);
    const auto h = Prototype(*f);
    // Band edges at the lower rate: passband to 0.35 of it, stopband from its half on.
    const double low = std::min(r.source, r.output);
    double worstPass = 0, worstStop = -1000;
    for (int i = 0; i <= 200; ++i) {
      worstPass = std::max(worstPass, std::abs(GainDb(h, f->up, 0.35 * low * i / 200, r.source)));
    }
    // Up to where the prototype's spectrum repeats; that is, every image of the source.
    const double top = static_cast<double>(r.source) * f->up / 2;
    for (int i = 0; i <= 3000; ++i) {
      const double hz = 0.5 * low + (top - 0.5 * low) * i / 3000;
      worstStop = std::max(worstStop, GainDb(h, f->up, hz, r.source));
    }
    EXPECT_LT(worstPass, 0.0001) << r.source << " to " << r.output;
    EXPECT_LE(worstStop, -mixer::kStopbandDb) << r.source << " to " << r.output;
    std::printf("%u to %u Hz: %d taps, passband within %.5f dB, stopband %.1f dB\n", r.source,
                r.output, f->taps, worstPass, worstStop);
  }
}

TEST(FilterDesign, RowsSumToOneSoThatNoPhaseChangesTheLevel) {
  for (const Ratio r : {Ratio{22050, 44100}, Ratio{48000, 44100}, Ratio{44101, 44100}}) {
    const auto f = mixer::DesignFilter(r.source, r.output);
    const int rows = f->phases + (f->interpolated ? 1 : 0);
    for (int p = 0; p < rows; ++p) {
      double sum = 0;
      for (int k = 0; k < f->taps; ++k) sum += f->Row(p)[k];
      ASSERT_NEAR(sum, 1.0, 1e-6) << r.source << " row " << p;
    }
  }
}

// The exact rows of a ratio of few phases: whole numbers, each its tap rounded, and few enough all
// told that the groups' sums of 4096 full-scale voices stay below 2^53 (RateGroups.cpp).
TEST(FilterDesign, FewPhasesHaveExactRowsWithinTheirBound) {
  const Ratio exact[] = {{22050, 44100}, {11025, 44100}, {24000, 48000}, {100, 44100},
                         {8000, 44100},  {48000, 44100}, {96000, 44100}, {44100, 22050}};
  for (const Ratio r : exact) {
    const auto f = mixer::DesignFilter(r.source, r.output);
    ASSERT_EQ(f->exactRows.size(), f->coefficients.size()) << r.source << " to " << r.output;
    for (int p = 0; p < f->phases; ++p) {
      double magnitudes = 0;
      for (int k = 0; k < f->taps; ++k) {
        const double tap = f->ExactRow(p)[k];
        ASSERT_EQ(tap, std::round(tap));
        ASSERT_NEAR(tap, std::ldexp(f->Row(p)[k], mixer::kExactTapFractionBits), 1.0);
        magnitudes += std::fabs(tap);
      }
      ASSERT_LT(magnitudes * 4096 * 32768, std::ldexp(1.0, 53)) << r.source << " row " << p;
    }
  }
  for (const Ratio r : {Ratio{44101, 44100}, Ratio{22051, 44100}})
    EXPECT_TRUE(mixer::DesignFilter(r.source, r.output)->exactRows.empty()) << r.source;
}

TEST(FilterDesign, TooManyPhasesGoIntoAnInterpolatedTable) {
  const auto exact = mixer::DesignFilter(8000, 44100);  // 441 phases
  EXPECT_FALSE(exact->interpolated);
  EXPECT_EQ(exact->phases, 441);
  const auto table = mixer::DesignFilter(44101, 44100);  // 44100 phases
  EXPECT_TRUE(table->interpolated);
  EXPECT_EQ(table->up, 44100u);
  EXPECT_EQ(table->down, 44101u);
  EXPECT_EQ(table->coefficients.size(), static_cast<std::size_t>(table->phases + 1) * table->taps);
}

TEST(FilterDesign, CacheSharesAFilterWhileAVoiceHoldsIt) {
  mixer::FilterCache cache;
  auto a = cache.Get(22050, 44100);
  auto b = cache.Get(11025, 22050);  // the same ratio
  EXPECT_EQ(a.get(), b.get());
  EXPECT_NE(cache.Get(11025, 44100).get(), a.get());
}

}  // namespace
