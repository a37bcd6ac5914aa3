// The lengths and times the PulseAudio queue decides with (PulseQueue.h), and why each: the queue's
// length, the timing's pace and the rewrite's margin. Its tests build their expected values from
// these.
#pragma once

#include <cmath>
#include <cstdint>

#include "linux/audio/SteadyClock.h"

namespace audio {

// The queue: a start, a step up per underflow, a cap. Where the server rewinds its sink for a
// rewrite (PulseAudio), long: a sound started reaches the queue by a rewrite, not behind it, and
// its length costs the rewrite's work (it renders the unplayed queue again), its shortness
// wake-ups (the server's sink and main loop and our thread wake about once per request, a quarter
// of the queue: 200 ms wake each a fifth as often as 40 ms). pipewire-pulse keeps what its graph
// has pulled, which grows with the queue (54 ms key-to-sound at 200 ms, 20 at 40 ms): there the
// queue is the drums' latency, and short.
struct PulseQueueShape {
  Seconds start, step, cap;
};
inline constexpr PulseQueueShape kRewoundQueue = {Seconds(0.200), Seconds(0.050), Seconds(0.500)};
inline constexpr PulseQueueShape kPulledQueue = {Seconds(0.040), Seconds(0.010), Seconds(0.100)};
inline constexpr Seconds kQueueCleanStretch{20.0};  // without underflow, before one step down
inline constexpr Seconds kQueueStallEpisode{0.2};   // underflows this soon after a step: one stall
// After the output's thread was held off for longer than the longest queue (the program stopped,
// the machine deep in swap), the server told of the stream's underflow up to 0.3 s after the thread
// went on (measured on PulseAudio 16 after a 2 s SIGSTOP): underflows this soon are the stall's.
inline constexpr Seconds kStallEchoes{1.0};

// The server's timing, asked for in the background: a rewrite uses the latest snapshots, which
// stay good as the sink's clock runs on (each round trip wakes the server and us: at 100 ms they
// were a third of our thread's wake-ups with the 200 ms queue). Often only until a snapshot shows
// the sink playing: a new stream or an underflow forgets the snapshots before.
inline constexpr Seconds kTimingEvery{0.5};
inline constexpr Seconds kTimingSoon{0.1};

// The rewrite margin: 5 ms ahead of the playing frame until a rewrite has landed, then the most
// the last landings needed (PulseRewriteMargin.h) and a guard, never more than 20 ms. What comes
// late is lost from the drum's start. On a loaded machine the server's thread took rewrites up to
// 3 ms after they were sent, which the landings then show.
struct PulseMarginShape {
  Seconds start, guard, most;
};
inline constexpr PulseMarginShape kRewriteMargin = {Seconds(0.005), Seconds(0.00025),
                                                    Seconds(0.020)};

// A rewrite starts as many frames further on as pass while it renders, at this many times the
// pace of the slowest of the last rewrites: a rewrite's pace varies from one to the next (under
// Valgrind 0.9 to 3.1 ms for the same queue); natively twice is a few hundredths of a millisecond.
inline constexpr double kRenderAllowance = 2.0;

// What a sink keeps from a rewind, which its timing does not show: PulseAudio's sink on a sound
// card rewinds no closer to the card's pointer than its safeguard, 256 bytes or 1.33 ms,
// whichever is more; a rewrite that lands closer than that to the playing frame counts as late.
// pipewire-pulse keeps only what its graph has pulled, which its timing counts as played.
inline constexpr std::uint32_t kSinkKeepsBytes = 256;
inline constexpr Seconds kSinkKeepsAtLeast{0.00133};

// A length in whole frames at `rate`, cut down.
inline std::uint32_t FramesIn(Seconds length, std::uint32_t rate) {
  return static_cast<std::uint32_t>(rate * length.count());
}

// What a PulseAudio sink at `rate` keeps from a rewind, in whole frames of `frameBytes`.
inline std::uint32_t SinkKeepsFrames(std::uint32_t rate, std::uint32_t frameBytes) {
  const std::uint32_t bytesFrames = (kSinkKeepsBytes + frameBytes - 1) / frameBytes;
  const auto timeFrames = static_cast<std::uint32_t>(std::ceil(rate * kSinkKeepsAtLeast.count()));
  return bytesFrames > timeFrames ? bytesFrames : timeFrames;
}

}  // namespace audio
