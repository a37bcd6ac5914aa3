// What an output plays, and the one way every output renders it: in periods, or silence.
#pragma once

#include <cstdint>

#include "linux/mixer/BlockFrames.h"
#include "linux/mixer/PcmFormat.h"

namespace audio {

// The outputs' period: the most frames one render call writes, one mixer block, which the mixer
// mixes in one piece.
constexpr std::uint32_t kPeriodFrames = mixer::kBlockFrames;

// What an output plays: the mixer (MixerSource.h), or a test's stand-in. Frames are counted as the
// mixer counts its output frames. The render calls come from the output's thread only, never two
// at once; SetRate comes from any thread, while no render runs.
class RenderSource {
 public:
  // The format of what the render calls write, in the mixer's output encoding
  // (mixer::OutputEncodingOf); read as the output opens.
  virtual mixer::PcmFormat Format() const = 0;
  // Writes `frames` frames at `out`; the control calls made since the last render take effect at
  // the first.
  virtual void Render(void* out, std::uint32_t frames) = 0;
  // For an output that renders again what it has queued: renders as Render does, but leaves the
  // control calls made meanwhile to Rewind.
  virtual void RenderHeld(void* out, std::uint32_t frames) = 0;
  // Puts the control calls waiting at frame `frame` (or later, as Mixer::Rewind keeps it) and
  // returns the frame rendering goes on from.
  virtual std::uint64_t Rewind(std::uint64_t frame) = 0;
  // The frame the next render writes first.
  virtual std::uint64_t Head() const = 0;
  // Renders at `rate` from now on, in place of Format()'s: an output whose server plays at a rate
  // of its own calls it, so that every sound is resampled once, by the mixer.
  virtual void SetRate(std::uint32_t rate) = 0;

 protected:
  ~RenderSource() = default;
};

// Renders `frames` frames of `frameBytes` each at `out` a period at a time, with RenderHeld when
// `held`.
void RenderPeriods(RenderSource& source, std::uint32_t frameBytes, void* out, std::uint32_t frames,
                   bool held);
// Writes `frames` frames of silence in `format`, one an output opened for.
void WriteSilence(const mixer::PcmFormat& format, void* out, std::uint32_t frames);

}  // namespace audio
