// What the PulseAudio output's stream went through, traced: each rewrite, the server running it dry
// (counted), and where the server's timing showed a rewrite landed (counted, and how many came too
// late). Used on the main loop's thread only.
#pragma once

#include <cstdint>

#include "linux/audio/pulse/PulseQueue.h"

namespace audio {

class PulseTally {
 public:
  // A new stream's landings are compared among themselves.
  void NewOutput() { closestAheadMs_ = 1e9; }
  // A rewrite from `aheadFrames` before the playing frame, `writtenFrames` long, made in `took`;
  // frames at `rate` a second.
  static void Rewrote(double aheadFrames, double writtenFrames, double rate, Seconds took,
                      bool trace);
  // The server ran the stream dry.
  void Underflowed(bool trace);
  void Landed(const PulseQueue::Landing& landing, double rate, double marginFrames, bool trace);

  std::uint32_t Underflows() const { return underflows_; }

 private:
  double closestAheadMs_ = 1e9;  // the smallest margin a rewrite has landed with
  std::uint32_t underflows_ = 0;
  std::uint32_t measured_ = 0;  // rewrites whose landing the server's timing has shown
  std::uint32_t late_ = 0;      // those of them that came too late
};

}  // namespace audio
