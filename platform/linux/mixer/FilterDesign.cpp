// Kaiser-windowed sinc design of the resampler's polyphase tables, and their cache.
#include "FilterDesign.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace mixer {
namespace {

constexpr double kPi = 3.14159265358979323846;
// The attenuation the Kaiser window is designed for; its estimates give a little less, so it is
// set above kStopbandDb, which the filters meet.
constexpr double kAttenuationDb = 110.0;
// The most taps a filter has: from a source more than 42 times the output's rate, fewer than
// kTapsAtLowRate fall at the lower rate, and its passband is narrower.
constexpr int kMaxTaps = 2048;
// Up to this many phases each gets its own exact row; beyond, rows at 1/kTablePhases steps.
constexpr std::uint32_t kMaxExactPhases = 1024;
constexpr int kTablePhases = 1024;

double BesselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; term > 1e-17 * sum; ++k) {
    const double half = x / (2.0 * k);
    term *= half * half;
    sum += term;
  }
  return sum;
}

}  // namespace

std::shared_ptr<const PolyphaseFilter> DesignFilter(std::uint32_t sourceRate,
                                                    std::uint32_t outputRate) {
  auto filter = std::make_shared<PolyphaseFilter>();
  const std::uint32_t g = std::gcd(sourceRate, outputRate);
  filter->up = outputRate / g;
  filter->down = sourceRate / g;

  // Source samples for each sample at the lower rate.
  const double stretch = std::max(1.0, static_cast<double>(sourceRate) / outputRate);
  const int taps =
      std::min(kMaxTaps, (static_cast<int>(std::ceil(kTapsAtLowRate * stretch)) + 7) / 8 * 8);
  filter->taps = taps;

  // Transition band (in units of the lower rate) from the Kaiser estimate, ending at its Nyquist.
  const double tapsAtLowRate = taps / stretch;
  const double transition = std::min(0.4, (kAttenuationDb - 7.95) / (14.36 * tapsAtLowRate));
  const double cutoff = (0.5 - transition / 2) / stretch;  // in cycles per source sample
  const double beta = 0.1102 * (kAttenuationDb - 8.7);
  const double i0Beta = BesselI0(beta);
  const double halfSpan = taps / 2.0;

  filter->interpolated = filter->up > kMaxExactPhases;
  filter->phases = filter->interpolated ? kTablePhases : static_cast<int>(filter->up);
  const int rows = filter->phases + (filter->interpolated ? 1 : 0);
  filter->coefficients.resize(static_cast<std::size_t>(rows) * taps);
  const bool exact = !filter->interpolated;
  if (exact) filter->exactRows.resize(filter->coefficients.size());

  std::vector<double> row(taps);
  for (int p = 0; p < rows; ++p) {
    const double fraction = static_cast<double>(p) / filter->phases;
    double sum = 0.0;
    for (int k = 0; k < taps; ++k) {
      const double d = (k - (taps / 2 - 1)) - fraction;  // tap time minus output time
      const double r = d / halfSpan;
      const double window = r * r >= 1.0 ? 0.0 : BesselI0(beta * std::sqrt(1.0 - r * r)) / i0Beta;
      const double x = 2.0 * cutoff * d;
      const double sinc = x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
      row[k] = 2.0 * cutoff * sinc * window;
      sum += row[k];
    }
    float* out = filter->coefficients.data() + static_cast<std::size_t>(p) * taps;
    for (int k = 0; k < taps; ++k) out[k] = static_cast<float>(row[k] / sum);
    if (exact) {
      double* rounded = filter->exactRows.data() + static_cast<std::size_t>(p) * taps;
      for (int k = 0; k < taps; ++k)
        rounded[k] = std::round(std::ldexp(row[k] / sum, kExactTapFractionBits));
    }
  }
  filter->peakGain = 0;
  for (int p = 0; p + (filter->interpolated ? 1 : 0) < rows; ++p) {
    const float* h = filter->Row(p);
    const float* next = filter->interpolated ? filter->Row(p + 1) : h;
    float gain = 0;
    for (int k = 0; k < taps; ++k) gain += std::max(std::fabs(h[k]), std::fabs(next[k]));
    filter->peakGain = std::max(filter->peakGain, gain);
  }
  return filter;
}

std::shared_ptr<const PolyphaseFilter> FilterCache::Get(std::uint32_t sourceRate,
                                                        std::uint32_t outputRate) {
  const std::uint32_t g = std::gcd(sourceRate, outputRate);
  filters_.erase(
      std::remove_if(filters_.begin(), filters_.end(), [](const auto& f) { return f.expired(); }),
      filters_.end());
  for (const auto& weak : filters_) {
    auto filter = weak.lock();
    if (filter && filter->up == outputRate / g && filter->down == sourceRate / g) return filter;
  }
  auto filter = DesignFilter(sourceRate, outputRate);
  filters_.push_back(filter);
  return filter;
}

}  // namespace mixer
