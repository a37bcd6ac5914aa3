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
};

class Backend {
 public:
  virtual ~Backend() = default;
};

}  // namespace audio
