// The PulseAudio output's underflows and rewrites, counted and traced.
#include "linux/audio/pulse/PulseTally.h"

#include <algorithm>

#include "linux/audio/AudioTrace.h"

namespace audio {

void PulseTally::Rewrote(double aheadFrames, double writtenFrames, double rate, Seconds took,
                         bool trace) {
  if (trace)
    AudioTrace("rewrite from %.2f ms ahead of the playing frame, %.1f ms written again in %.0f us",
               1000.0 * aheadFrames / rate, 1000.0 * writtenFrames / rate, 1e6 * took.count());
}

void PulseTally::Underflowed(bool trace) {
  const std::uint32_t underflows = underflows_.fetch_add(1, std::memory_order_relaxed) + 1;
  if (trace) AudioTrace("underflow %u", underflows);
}

void PulseTally::Landed(const PulseQueue::Landing& landing, double rate, double marginFrames,
                        bool trace) {
  const std::uint32_t measured = measured_.fetch_add(1, std::memory_order_relaxed) + 1;
  const std::uint32_t late =
      late_.fetch_add(landing.late ? 1 : 0, std::memory_order_relaxed) + (landing.late ? 1 : 0);
  const double aheadMs = 1000.0 * landing.ahead / rate;
  closestAheadMs_ = std::min(closestAheadMs_, aheadMs);
  if (trace)
    AudioTrace(
        "the rewrite landed %.2f ms ahead of the playing frame (closest yet %.2f ms, %u of %u "
        "late)%s, margin %.2f ms",
        aheadMs, closestAheadMs_, late, measured, landing.marginChanged ? ", margin changed" : "",
        1000.0 * marginFrames / rate);
}

}  // namespace audio
