// The resampler: runs decoded source frames through a polyphase filter into the accumulator.
#pragma once

#include <cstdint>

#include "FilterDesign.h"
#include "Fixed.h"

namespace mixer {

// A place in the source: frame `frame` plus phase / filter.up of a frame.
struct SourceTime {
  std::int64_t frame;
  std::uint32_t phase;
};

// The source time `outputFrames` output frames later; exact integer steps, so no drift.
SourceTime Advance(const PolyphaseFilter& filter, SourceTime t, std::uint64_t outputFrames);

// The voice's rate's grid: output frame `frame` falls on source time frame * down / up of one
// timeline kept for the rate. The place on that grid nearest to `t` (at most half a source frame
// from it), for a voice that starts from `t` at output frame `frame`: every voice of the rate then
// plays each output frame from the same phase.
SourceTime OnGrid(const PolyphaseFilter& filter, SourceTime t, std::uint64_t frame);

// Source frames that the filter reads for `outputFrames` output frames starting at `t`.
std::uint32_t WindowFrames(const PolyphaseFilter& filter, SourceTime t, std::uint32_t outputFrames);

// Adds `count` output frames, the first at phase `phase`, to the interleaved frames of
// `outChannels` in `acc`, each sample made a part (ToPart) on its own. `left` and `right` (when
// `workChannels` is 2) hold the decoded source from the first output frame's first tap on.
void ResampleAdd(const PolyphaseFilter& filter, std::uint32_t phase, const float* left,
                 const float* right, int workChannels, std::uint32_t count, std::int32_t* acc,
                 int outChannels);

}  // namespace mixer
