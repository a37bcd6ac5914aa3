// What an output plays, and the one way every output renders it: in periods, or silence.
#pragma once

#include <cstdint>

#include "linux/mixer/BlockFrames.h"
#include "linux/mixer/PcmFormat.h"

namespace audio {

// The outputs' period: the most frames one render call writes, one mixer block, which the mixer
// mixes in one piece.
constexpr std::uint32_t kPeriodFrames = mixer::kBlockFrames;

// What the output plays: `render` writes `frames` frames of `format` at `out`, in the mixer's
// output encoding (mixer::OutputEncodingOf). It is called from the output's thread only, never
// two at once.
struct RenderSource {
  mixer::PcmFormat format;
  void (*render)(void* context, void* out, std::uint32_t frames);
  void* context;
  // For an output that renders again what it has queued (Mixer::Rewind), or null: `renderHeld`
  // renders as `render` does but leaves the control calls made meanwhile to `rewind`, which puts
  // them at output frame `frame` (or later, as Mixer::Rewind keeps it) and returns the frame
  // rendering goes on from; `head` says that frame, and changes nothing. Frames count as the
  // mixer's.
  void (*renderHeld)(void* context, void* out, std::uint32_t frames);
  std::uint64_t (*rewind)(void* context, std::uint64_t frame);
  std::uint64_t (*head)(void* context);
  // Renders at `rate` from now on, in place of `format`'s rate: an output whose server plays at
  // a rate of its own calls it, from any thread, while it renders nothing, so that every sound is
  // resampled once, by the mixer. Null when the source keeps its rate.
  void (*setRate)(void* context, std::uint32_t rate);
};

// Renders `frames` frames at `out` a period at a time, with `renderHeld` when `held`.
void RenderPeriods(const RenderSource& source, void* out, std::uint32_t frames, bool held);
// Writes `frames` frames of silence in the source's format.
void WriteSilence(const RenderSource& source, void* out, std::uint32_t frames);

}  // namespace audio
