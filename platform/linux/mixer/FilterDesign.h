// Designs the polyphase low-pass filters of the resampler: Kaiser-windowed sinc, stopband from
// the lower rate's Nyquist frequency on, kStopbandDb down; shared between voices of one ratio.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace mixer {

// Every image and alias of a designed filter lies at least this far below its passband, from the
// lower rate's Nyquist frequency on (the filter tests measure it on each ratio they design).
inline constexpr double kStopbandDb = 107.0;

// Taps at the lower of the two rates (more source taps when the source is the faster one): a
// filter up from the source's rate has this many. With them the passband reaches 0.35 of the lower
// rate, and kStopbandDb down from its Nyquist frequency on.
inline constexpr int kTapsAtLowRate = 48;

// The taps of a filter's exact rows are whole numbers of 2^-kExactTapFractionBits.
inline constexpr int kExactTapFractionBits = 24;

// A source at `down` frames for every `up` output frames (the rates divided by their gcd).
// An output frame at source time pos + phase / up reads taps [pos - taps / 2 + 1, pos + taps / 2].
struct PolyphaseFilter {
  std::uint32_t up;
  std::uint32_t down;
  int taps;           // a multiple of 8
  int phases;         // rows of `coefficients`; with interpolation, one more row than the phases
  bool interpolated;  // too many exact phases: rows at fractions p / phases, interpolated linearly
  std::vector<float> coefficients;  // rows of `taps`, each summing to 1
  // The most an output sample can be, in units of its source's peak: the largest sum of the
  // magnitudes of a row's taps (with interpolation, of the larger of two adjacent rows' taps).
  float peakGain;
  // Without interpolation: the rows again, each tap a whole number of 2^-kExactTapFractionBits
  // held as that number, in a double (RateGroups.h); else none.
  std::vector<double> exactRows;

  const float* Row(int phase) const {
    return coefficients.data() + static_cast<std::size_t>(phase) * taps;
  }
  const double* ExactRow(int phase) const {
    return exactRows.data() + static_cast<std::size_t>(phase) * taps;
  }
};

// The filter from `sourceRate` to `outputRate`, two different rates.
std::shared_ptr<const PolyphaseFilter> DesignFilter(std::uint32_t sourceRate,
                                                    std::uint32_t outputRate);

// Filters by ratio, designed once while some voice uses them; used by the control thread only.
class FilterCache {
 public:
  std::shared_ptr<const PolyphaseFilter> Get(std::uint32_t sourceRate, std::uint32_t outputRate);

 private:
  std::vector<std::weak_ptr<const PolyphaseFilter>> filters_;
};

}  // namespace mixer
