// The PulseAudio output's rewrites traced, its underflows and landings counted and traced.
#include "linux/audio/pulse/PulseTally.h"

#include <algorithm>

#include "linux/audio/AudioTrace.h"

namespace audio {

// Counts nothing: whether the rewrite came in time is known only when Landed gets its verdict. 240
// frames ahead at 48000 print as 5.00 ms.
void PulseTally::Rewrote(double aheadFrames, double writtenFrames, double rate, Seconds took,
                         bool trace) {
  if (trace)
    AudioTrace("rewrite from %.2f ms ahead of the playing frame, %.1f ms written again in %.0f us",
               1000.0 * aheadFrames / rate, 1000.0 * writtenFrames / rate, 1e6 * took.count());
}

void PulseTally::Underflowed(bool trace) {
  ++underflows_;
  if (trace) AudioTrace("underflow %u", underflows_);
}

// The late and measured counts run on across streams, while the closest landing starts over at
// NewOutput. A landing can be negative: -48 frames at 48000 is -1.00 ms, already played past.
void PulseTally::Landed(const PulseQueue::Landing& landing, double rate, double marginFrames,
                        bool trace) {
  ++measured_;
  if (landing.late) ++late_;
  const double aheadMs = 1000.0 * landing.ahead / rate;
  // Updated before the trace, so the closest printed includes this landing.
  closestAheadMs_ = std::min(closestAheadMs_, aheadMs);
  if (trace)
    AudioTrace(
        "the rewrite landed %.2f ms ahead of the playing frame (closest yet %.2f ms, %u of %u "
        "late)%s, margin %.2f ms",
        aheadMs, closestAheadMs_, late_, measured_, landing.marginChanged ? ", margin changed" : "",
        1000.0 * marginFrames / rate);
}

}  // namespace audio
