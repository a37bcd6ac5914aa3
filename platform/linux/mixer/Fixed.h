// The mix in fixed point: each voice's contribution to an output sample is a whole number of
// 2^-24ths of a 16-bit unit and the voices are summed in 64-bit integers. The sum is then exact
// and the same in any order, so that a stretch of the mix can be kept and one voice's part of it
// taken out and put in again (Mixer::Rewind) with the bits one rendering gives.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mixer {

// A sum of contributions, in 1/kFixedUnit of a 16-bit unit. 4096 voices of 16 times full scale
// each stay far inside it.
using Fixed = std::int64_t;

constexpr int kFixedFractionBits = 24;
constexpr Fixed kFixedUnit = Fixed{1} << kFixedFractionBits;  // one 16-bit unit
constexpr float kFixedOne = static_cast<float>(kFixedUnit);

// A contribution computed in floats, cut toward zero to fixed point.
[[gnu::always_inline]] inline Fixed ToFixed(float v) { return static_cast<Fixed>(v * kFixedOne); }

// A resampled voice's part computed in floats (a 24- or 32-bit source, or a ratio the rate groups
// do not take) is summed in 32 bits, as a whole number of 1/4096ths of a 16-bit unit cut toward
// zero (less than that away: a spurious component from it would be some 170 dB below full scale).
constexpr int kPartFractionBits = 12;
constexpr float kPartOne = 1 << kPartFractionBits;
constexpr Fixed kPartUnit = Fixed{1} << (kFixedFractionBits - kPartFractionBits);  // in fixed point
// Values of 2^19 units or more, 16 times full scale, which no voice reaches, do not fit.
[[gnu::always_inline]] inline std::int32_t ToPart(float v) {
  return static_cast<std::int32_t>(v * kPartOne);
}

// Where a block of the mix is summed: the contributions that are whole numbers of 16-bit units
// (8- and 16-bit sources at the output's rate, the most common of all), as they are, in 32-bit
// integers that 4096 voices of full scale cannot overflow; the float-resampled voices' parts in
// 32 bits, added into `fixed` before their known peaks (PolyphaseFilter::peakGain) could overflow
// them; the others in fixed point. The block's sum is exact either way.
struct Accumulator {
  Fixed* fixed;
  std::int32_t* units;
  std::int32_t* resampled;
};

// The resampled sums moved into `fixed`.
void FlushResampled(const Accumulator& block, std::uint32_t samples);

// The block's sums of `samples` samples stored in `sums`, added to them or taken away from them;
// the block is left zero for the next.
enum class SumInto { kStore, kAdd, kSubtract };
void MoveBlock(const Accumulator& block, std::uint32_t samples, SumInto how, Fixed* sums);

}  // namespace mixer
