// Resampling up by a whole factor (22050 or 11025 Hz into 44100 Hz, the most common conversion of
// all), exactly: the 8- and 16-bit voices of one filter that play the same output frames of a block
// from the same phase are summed at their source rate and filtered once. The filter's taps are
// whole numbers of fixed-point units (PolyphaseFilter::exactRows) and the summed samples whole
// 16-bit units, so every product and sum is exact in doubles: a group's part of the mix is, bit for
// bit, the sum of the parts its voices give each alone, whichever voices share it.
#pragma once

#include <cstdint>

#include "FilterDesign.h"
#include "Fixed.h"
#include "Mixer.h"
#include "SampleDecode.h"

namespace mixer {

inline bool IsWholeFactor(const PolyphaseFilter& filter) { return !filter.exactRows.empty(); }

// The source frames a group's sums hold: a block's output frames at the lowest factor, 2, and a
// filter's taps.
constexpr std::uint32_t kGroupWindowFrames = kBlockFrames / 2 + kTapsAtLowRate;

class WholeFactorGroups {
 public:
  WholeFactorGroups();

  // Adds the source frames that `frames` output frames (at most kBlockFrames) of a voice read, from
  // `phase` at source frame `first` (the first tap of its first output frame) on, to the group of
  // the same filter, phase and frames; a looping voice's frames repeat, a one-shot is silent
  // outside them. The source is one DecodeAddUnits takes. With every group taken, one is filtered
  // into `out` first.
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
    std::uint32_t window = 0;  // source frames summed
    std::int32_t sums[kGroupWindowFrames * 2] = {};  // interleaved as the output's channels
  };
  void Filter(Group& g, Fixed* out, int channels);

  Group groups_[kGroups];
  int used_ = 0;
};

}  // namespace mixer
