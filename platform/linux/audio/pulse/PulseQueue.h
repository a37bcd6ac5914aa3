// What the PulseAudio output knows of the queue the server keeps for its stream, and what it
// decides from that, with no server in it: where a rewrite starts, whether it landed in time,
// when to ask for the server's timing, how long a queue to ask for. The output feeds it events
// (a new stream, frames appended, a rewrite, a timing request sent and answered, an underflow)
// and does what the answers say. Frames are the mixer's output frames. Rewrites and snapshots are
// timed on libpulse's wall clock (PulseWallClock.h), underflows and time passing on the steady
// clock (SteadyClock.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "linux/audio/pulse/PulsePlayClock.h"
#include "linux/audio/pulse/PulseQueueTarget.h"
#include "linux/audio/pulse/PulseRewriteMargin.h"
#include "linux/audio/pulse/PulseWallClock.h"

namespace audio {

class PulseQueue {
 public:
  // Frames of `frameBytes` at `rate`. `adaptive`: the queue follows underflows (false when the user
  // set its length).
  PulseQueue(std::uint32_t rate, std::uint32_t frameBytes, bool adaptive);

  // The stream is made again at another rate, its sink's: the queue counts in its frames from
  // now on, and keeps what the landings taught of the machine. NewStream follows.
  void Rerate(std::uint32_t rate);
  // A new stream on a server that keeps what its graph has pulled (pipewire-pulse) or rewinds its
  // sink for a rewrite (PulseAudio): nothing written yet, no timing, no request on its way.
  void NewStream(bool pulled);
  // Until the first append the stream's index 0 is not tied to a frame: `head` is the source's
  // head then.
  bool Fresh() const { return fresh_; }
  void Begin(std::uint64_t head);
  // `frames` written from `frame` on, rendered in `took`: the stream's write index is after them.
  // Those written at the write index are appended, and pace the first rewrite.
  void Wrote(std::uint64_t frame, std::uint32_t frames, Seconds took);
  std::uint64_t WriteAt() const { return writeAt_; }
  std::uint64_t StreamStart() const { return streamStart_; }

  // Where a rewrite decided at `now` renders again from: the margin past the playing frame, and
  // as many frames on as pass while it renders (`allowance`). With no timing yet, the write index
  // (the changes go to the end of the queue). `playing` is the playing frame on the stream's own
  // count.
  struct RewriteStart {
    std::uint64_t frame;
    std::optional<double> playing;
    std::uint64_t allowance = 0;
  };
  RewriteStart RewriteFrom(PulseWallTime now) const;
  // The source rendered again from `first` to `end`, in `took`, for the rewrite `start` decided;
  // the next timing snapshot asked for shows where it landed.
  void Rewritten(const RewriteStart& start, std::uint64_t first, std::uint64_t end, Seconds took);

  // Whether to send a timing request now: false while as many as the server is asked at once are
  // on their way (another follows the first answer, so that a rewrite made meanwhile is measured
  // by a snapshot taken after it). Each rewrite's request goes right after it: a snapshot that
  // waits for another's answer shows it landed later than it did.
  bool WantTiming();
  void TimingSent();
  // A snapshot: at `when` the sink played stream frame `played` (`playing` false: it had stopped).
  struct Snapshot {
    PulseWallTime when;
    double played;
    bool playing;
  };
  // The verdict on the rewrite a snapshot measured: how far ahead of the playing frame it landed,
  // late when closer than the sink keeps from a rewind, and whether the margin changed.
  struct Landing {
    double ahead;
    bool late, marginChanged;
  };
  struct Answer {
    std::optional<Landing> landing;
    bool askAgain;
  };
  // The answer to the first request on its way; no snapshot when the server refused it.
  Answer TimingAnswered(const std::optional<Snapshot>& snapshot);
  // The time to the next timing request asked in the background: short until a snapshot shows the
  // sink playing.
  Seconds TimingInterval() const;

  // The server asked for more at `now`. When the output's thread was held off for longer than the
  // longest queue before it (the program was stopped, the machine deep in swap), no queue would
  // have carried the stall: the underflows that follow soon are its, and grow no queue.
  void Requested(SteadyTime now);
  // The server ran the stream dry: the snapshots before are forgotten; true when the queue to ask
  // for grew.
  bool Underflow(SteadyTime now);
  // The server moved the stream to another sink, whose clock and latency are its own: the
  // snapshots before are forgotten.
  void Moved() { clock_.Forget(); }
  // True when a clean stretch took the queue to ask for down a step.
  bool TimePassed(SteadyTime now);
  std::uint32_t QueueFrames() const { return target_.Frames(); }
  std::uint32_t MarginFrames() const { return margin_.Frames(); }

 private:
  // A rewrite a snapshot is to measure: its first frame, how far ahead of the playing frame it was
  // decided, and how much of that was for its rendering.
  struct Measured {
    std::uint64_t first;
    double lead;
    std::uint64_t allowance;
  };
  // Timing requests the server is asked at once.
  static constexpr int kRequestsAtOnce = 4;

  std::uint32_t rate_, frameBytes_;
  bool adaptive_;
  std::uint32_t keeps_;  // frames the sink keeps from a rewind
  PulsePlayClock clock_;
  PulseRewriteMargin margin_;
  PulseQueueTarget target_;
  Seconds longest_;  // the longest queue the target grows to
  std::optional<SteadyTime> lastRequest_;
  std::optional<SteadyTime> stallEnded_;  // the last request after a stall
  bool fresh_ = true;
  std::uint64_t streamStart_ = 0;  // the frame at the stream's index 0
  std::uint64_t writeAt_ = 0;      // the frame at the stream's write index
  // What a frame of the next rewrite is allowed (kRenderAllowance times the slowest of the last
  // rewrites; until a rewrite has been timed, what the slowest append took).
  static constexpr int kPacesKept = 16;
  Seconds perFrame_{0};
  std::array<Seconds, kPacesKept> paces_{};
  int nextPace_ = 0;
  bool rewriteTimed_ = false;
  bool timingAgain_ = false;
  std::optional<Measured> unmeasured_;  // the last rewrite not yet asked about
  // The requests on their way, oldest first, each with the rewrite it measures.
  std::array<std::optional<Measured>, kRequestsAtOnce> onItsWay_{};
  int first_ = 0, requests_ = 0;
};

}  // namespace audio
