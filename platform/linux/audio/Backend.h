// The interface every sound output implements, and what it is given to play: the caller's thread
// opens, starts, stops, rewrites and closes; the backend's own thread calls the source.
#pragma once

#include <cstdint>
#include <string>

#include "linux/mixer/Mixer.h"

namespace audio {

// Frames per output period: a started sound reaches the output within one period (5.8 ms at 44100 Hz).
constexpr std::uint32_t kPeriodFrames = mixer::kBlockFrames;

// What the output plays: `render` writes `frames` frames of `format` at `out`, in the mixer's
// output encoding (mixer::OutputEncodingOf). It is called from the backend's thread only, never
// two at once.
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

// Every call comes from one thread, the caller's (the threads of our sound: Mixer.h); none of them
// waits on a sound server beyond Open and Close.
class Backend {
 public:
  // Each backend's destructor closes the output if it is open.
  virtual ~Backend() = default;

  // Reaches the server or device and makes the output ready for `source`, not yet playing. False
  // when it cannot; `why` then says what stopped it, in a few words.
  virtual bool Open(const RenderSource& source, std::string* why) = 0;
  // Starts calling the source from the backend's thread.
  virtual void Start() = 0;
  // Stops calling the source: no call runs once this returns. Start may follow.
  virtual void Stop() = 0;
  // The mix has changed from now on (a sound started, stopped or moved): render again what is
  // queued but not yet played. A backend that cannot rewrite does nothing (its queue is short).
  // Constant time on the caller's thread: it may only signal the backend's thread.
  virtual void Rewrite() = 0;
  // Stops, and lets go of the server or device. Open may follow.
  virtual void Close() = 0;
};

// A backend's refusal of a format its server has no samples for, said alike by every backend.
inline std::string NoFormatFor(const char* server, const mixer::PcmFormat& format) {
  return std::string("no ") + server + " format for " + std::to_string(format.bitsPerSample) + "-bit samples";
}

}  // namespace audio
