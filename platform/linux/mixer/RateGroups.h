// Resampling exactly, one filter pass per source rate: the 8- and 16-bit voices of one filter that
// play the same output frames of a block from the same phase are summed at their source rate and
// filtered once. Voices start on their rate's grid (OnGrid), so that every voice of a rate playing
// through a block shares its phase. The filter's taps are whole numbers of fixed-point units
// (PolyphaseFilter::exactRows) and the summed samples whole 16-bit units, so every product and sum
// is exact in doubles: a group's part of the mix is, bit for bit, the sum of the parts its voices
// give each alone, whichever voices share it.
#pragma once

#include <cstdint>

#include "BlockFrames.h"
#include "FilterDesign.h"
#include "Fixed.h"
#include "SampleDecode.h"

namespace mixer {

// Source frames per output frame that a group takes at most, and the source frames its sums hold:
// a block's output frames at that ratio, and a filter's taps.
constexpr std::uint32_t kGroupMaxStretch = 4;
constexpr std::uint32_t kGroupWindowFrames = kGroupMaxStretch * (kBlockFrames + kTapsAtLowRate) + 8;

// Whether the groups take voices through `filter`: it has exact rows whose sums stay exact
// (RateGroups.cpp), and a block's window fits.
inline bool InRateGroups(const PolyphaseFilter& filter) {
  return !filter.exactRows.empty() && filter.peakGain < 3.9f &&
         filter.down <= kGroupMaxStretch * filter.up;
}

class RateGroups {
 public:
  RateGroups();

  // Adds the source frames that `frames` output frames (at most kBlockFrames) of a voice read, from
  // `phase` at source frame `first` (the first tap of its first output frame) on, to the group of
  // the same filter, phase and frames; a looping voice's frames repeat, a one-shot is silent
  // outside them. The filter is one InRateGroups takes and the source one DecodeAddUnits takes.
  // With every group taken, one is filtered into `out` first.
  void Add(const PolyphaseFilter& filter, std::uint32_t phase, std::uint32_t frames,
           const SourceView& source, std::int64_t first, bool looping, Fixed* out, int channels);

  // Every group filtered and added to the interleaved frames of `channels` at `out`; the groups
  // are left empty.
  void Flush(Fixed* out, int channels);

 private:
  static constexpr int kGroups = 8;
  struct Group {
    const PolyphaseFilter* filter = nullptr;
    std::uint32_t phase = 0;
    std::uint32_t frames = 0;
    std::uint32_t window = 0;                        // source frames summed
    std::int32_t sums[kGroupWindowFrames * 2] = {};  // interleaved as the output's channels
  };
  void Filter(Group& g, Fixed* out, int channels);

  Group groups_[kGroups];
  int used_ = 0;
};

}  // namespace mixer
