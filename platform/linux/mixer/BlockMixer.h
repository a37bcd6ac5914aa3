// Mixes voices into a block of output frames: each voice by its path (a copy at the output rate,
// resampled in floats, or summed exactly into its rate's groups), with the block's working memory
// allocated once.
#pragma once

#include <cstdint>
#include <vector>

#include "Fixed.h"
#include "VoiceTable.h"
#include "RateGroups.h"

namespace mixer {

class BlockMixer {
 public:
  explicit BlockMixer(VoiceTable& voices);

  // Every playing voice's next `frames` output frames (at most kBlockFrames) of `channels`, stored
  // in `sums`; the voices move on by them.
  void MixAll(std::uint32_t frames, int channels, Fixed* sums);
  // One voice's next `frames` output frames added to `sums`, or taken out of them.
  void MixOne(Voice& v, std::uint32_t frames, int channels, SumInto how, Fixed* sums);

 private:
  void Prefetch(const Voice& v, std::uint32_t frames) const;
  void MixVoice(Voice& v, std::uint32_t frames, int channels);
  void MixAtRate(Voice& v, std::uint32_t frames, int channels);
  void MixResampled(Voice& v, std::uint32_t frames, int channels);
  void MixGrouped(Voice& v, std::uint32_t frames, int channels);
  // Of `frames` output frames, those a resampled voice plays before a one-shot's cursor reaches
  // its end; and the cursor moved on by them: a loop wraps, a one-shot at its end stops.
  std::uint32_t FramesToPlay(const Voice& v, std::uint32_t frames) const;
  void MoveOn(Voice& v, std::uint32_t frames);
  void DecodeWindow(const Voice& v, std::int64_t first, std::uint32_t count, int workChannels);
  // The block's sums, its groups filtered in, moved into `sums`; the block is left zero.
  void MoveBlockInto(Fixed* sums, std::uint32_t frames, int channels, SumInto how);

  VoiceTable& voices_;
  RateGroups groups_;
  std::vector<Fixed> fixed_;
  std::vector<std::int32_t> units_;
  std::vector<std::int32_t> resampled_;
  Accumulator block_;  // the three above
  std::vector<float> left_;
  std::vector<float> right_;
};

}  // namespace mixer
