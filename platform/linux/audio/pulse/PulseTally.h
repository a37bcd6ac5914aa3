// What the PulseAudio output's stream went through, counted and traced: the server running it dry,
// each rewrite, and where the server's timing showed a rewrite landed.
#pragma once

#include <atomic>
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

  std::uint32_t Underflows() const { return underflows_.load(std::memory_order_relaxed); }
  // Rewrites whose landing the server's timing has shown, and those of them that came too late.
  std::uint32_t Measured() const { return measured_.load(std::memory_order_relaxed); }
  std::uint32_t Late() const { return late_.load(std::memory_order_relaxed); }

 private:
  double closestAheadMs_ = 1e9;  // the smallest margin a rewrite has landed with
  std::atomic<std::uint32_t> underflows_{0};
  std::atomic<std::uint32_t> measured_{0};
  std::atomic<std::uint32_t> late_{0};
};

}  // namespace audio
