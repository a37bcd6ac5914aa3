// What an output backend is given and what it offers: it calls the source from its own thread for
// every period of frames; destroying it stops the calls for good.
#pragma once

#include <cstdint>

#include "linux/mixer/Mixer.h"

namespace audio {

// Frames per output period: a started sound reaches the output within one period (5.8 ms at 44100 Hz).
constexpr std::uint32_t kPeriodFrames = 256;

// What the output plays: `render` writes `frames` frames of `format` (8-bit unsigned or 16-bit
// signed) at `out`. It is called from the backend's thread only, never two at once.
struct RenderSource {
  mixer::PcmFormat format;
  void (*render)(void* context, void* out, std::uint32_t frames);
  void* context;
  // For an output that renders again what it has queued (Mixer::Rewind), or null: `renderHeld`
  // renders as `render` does but leaves the control calls made meanwhile to `rewind`, which puts
  // them at output frame `frame` (or later, as Mixer::Rewind keeps it) and returns the frame
  // rendering goes on from. Frames count as the mixer's.
  void (*renderHeld)(void* context, void* out, std::uint32_t frames);
  std::uint64_t (*rewind)(void* context, std::uint64_t frame);
};

class Backend {
 public:
  virtual ~Backend() = default;
  // The mix has changed from now on (a sound started, stopped or moved): render again what is
  // queued but not yet played. A backend that cannot rewrite does nothing (its queue is short).
  // Constant time on the caller's thread: it may only signal the backend's thread.
  virtual void Rewrite() = 0;
};

}  // namespace audio
