// The interface every sound output implements, and what it is given to play: the caller's thread
// opens, starts, stops, rewrites and closes; the output's own thread calls the source.
#pragma once

#include <cstdint>
#include <string>

#include "linux/audio/RenderSource.h"

namespace audio {

// Every call comes from one thread, the caller's (the threads of our sound: Mixer.h); none of them
// waits on a sound server beyond Open and Close.
class Output {
 public:
  // Each output's destructor closes it if it is open.
  virtual ~Output() = default;

  // Reaches the server or device and makes the output ready for `source`, not yet playing; the
  // source must outlive it. False when it cannot; `why` then says what stopped it, in a few words.
  virtual bool Open(RenderSource& source, std::string* why) = 0;
  // Starts calling the source from the output's thread.
  virtual void Start() = 0;
  // Stops calling the source: no call runs once this returns. Start may follow.
  virtual void Stop() = 0;
  // The mix has changed from now on (a sound started, stopped or moved): render again what is
  // queued but not yet played. An output that cannot rewrite does nothing (its queue is short).
  // Constant time on the caller's thread: it may only signal the output's thread.
  virtual void Rewrite() = 0;
  // Stops, and lets go of the server or device. Open may follow.
  virtual void Close() = 0;
};

// An output's refusal of a format its server has no samples for, said alike by every output.
inline std::string NoFormatFor(const char* server, const mixer::PcmFormat& format) {
  return std::string("no ") + server + " format for " + std::to_string(format.bitsPerSample) +
         "-bit samples";
}

}  // namespace audio
