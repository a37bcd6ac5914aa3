// The fixed-point block sums' moves: run once per block of the mix, vectorised.
#include "Fixed.h"

#include "HotLoop.h"

namespace mixer {

// Called mid-block when the next voice's peak might not fit; the zeroed sums give MixAll its full
// 32-bit room again.
MIXER_HOT_LOOP
void FlushResampled(const Accumulator& block, std::uint32_t samples) {
  Fixed* __restrict fixed = block.fixed;
  std::int32_t* __restrict resampled = block.resampled;
  for (std::uint32_t i = 0; i < samples; ++i) {
    fixed[i] += static_cast<Fixed>(resampled[i]) * kPartUnit;
    resampled[i] = 0;
  }
}

MIXER_HOT_LOOP
void MoveBlock(const Accumulator& block, std::uint32_t samples, SumInto how, Fixed* sums) {
  Fixed* __restrict fixed = block.fixed;
  std::int32_t* __restrict units = block.units;
  std::int32_t* __restrict resampled = block.resampled;
  Fixed* __restrict out = sums;
  for (std::uint32_t i = 0; i < samples; ++i) {
    // Widened before scaling, as the products outgrow 32 bits: 4096 in `resampled` and 1 in
    // `units` both become 2^24.
    const Fixed sum = fixed[i] + static_cast<Fixed>(resampled[i]) * kPartUnit +
                      static_cast<Fixed>(units[i]) * kFixedUnit;
    // kStore ignores what `sums` held; kSubtract exactly cancels an equal part added earlier.
    out[i] = how == SumInto::kStore ? sum : (how == SumInto::kAdd ? out[i] + sum : out[i] - sum);
    // The next voices add onto these arrays, so leftovers would be mixed twice.
    fixed[i] = 0;
    units[i] = 0;
    resampled[i] = 0;
  }
}

}  // namespace mixer
