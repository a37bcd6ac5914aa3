// The PulseAudio output's decisions about its server's queue, from the events it is fed.
#include "linux/audio/pulse/PulseQueue.h"

#include <algorithm>
#include <cmath>

namespace audio {
namespace {

// The queue, in seconds: a start, a step up per underflow, a cap. Where the server rewinds its
// sink for a rewrite (PulseAudio), long: a sound started reaches the queue by a rewrite, not
// behind it, and its length costs the rewrite's work (it renders the unplayed queue again), its
// shortness wake-ups (the server's sink and main loop and our thread wake about once per request,
// a quarter of the queue: 200 ms wake each a fifth as often as 40 ms). pipewire-pulse keeps what
// its graph has pulled, which grows with the queue (54 ms key-to-sound at 200 ms, 20 at 40 ms):
// there the queue is the drums' latency, and short.
struct QueueShape {
  double start, step, cap;
};
constexpr QueueShape kRewoundQueue = {0.200, 0.050, 0.500};
constexpr QueueShape kPulledQueue = {0.040, 0.010, 0.100};
constexpr Seconds kClean{20.0};   // a stretch without underflow before one step down
constexpr Seconds kEpisode{0.2};  // underflows this soon after a step: the same stall
// The server's timing, asked for in the background: a rewrite uses the latest snapshots, which
// stay good as the sink's clock runs on (each round trip wakes the server and us: at 100 ms they
// were a third of our thread's wake-ups with the 200 ms queue). Often only until a snapshot shows
// the sink playing: a new stream or an underflow forgets the snapshots before.
constexpr Seconds kTimingEvery{0.5};
constexpr Seconds kTimingSoon{0.1};
// The rewrite margin, in seconds: from 5 ms ahead of the playing frame, down a step after each
// stretch of 20 rewrites in time, never below 3 ms, up by what a late one missed. What comes late
// is lost from the drum's start: on a loaded machine the server's thread took rewrites up to 3 ms
// after they were sent, and a margin of 3 ms falling to 1.5 cut 1.4 and 3.7 ms from drums. A sink
// on a sound card keeps the last 1.33 ms it holds from a rewind, which its timing does not show:
// a rewrite that lands closer than that to the playing frame counts as late.
constexpr double kSinkKeepsSeconds = 0.00133;
constexpr double kMarginStartSeconds = 0.005;
constexpr double kMarginLeastSeconds = 0.003;
constexpr double kMarginMostSeconds = 0.020;
constexpr double kMarginStepSeconds = 0.0005;
constexpr int kMarginCleanRewrites = 20;

std::uint32_t Frames(std::uint32_t rate, double seconds) {
  return static_cast<std::uint32_t>(rate * seconds);
}

PulseQueueTarget TargetFor(std::uint32_t rate, const QueueShape& shape) {
  return PulseQueueTarget(Frames(rate, shape.start), Frames(rate, shape.step),
                          Frames(rate, shape.cap), kEpisode, kClean);
}

}  // namespace

PulseQueue::PulseQueue(std::uint32_t rate, bool adaptive)
    : rate_(rate),
      adaptive_(adaptive),
      clock_(rate),
      margin_(Frames(rate, kMarginStartSeconds), Frames(rate, kMarginLeastSeconds),
              Frames(rate, kMarginMostSeconds), Frames(rate, kMarginStepSeconds),
              kMarginCleanRewrites),
      target_(TargetFor(rate, kRewoundQueue)) {}

void PulseQueue::NewStream(bool pulled) {
  target_ = TargetFor(rate_, pulled ? kPulledQueue : kRewoundQueue);
  fresh_ = true;
  clock_.Forget();
  timingOnItsWay_ = timingAgain_ = false;
  unmeasured_.reset();
  measuring_.reset();
}

void PulseQueue::Begin(std::uint64_t head) {
  streamStart_ = writeAt_ = head;
  fresh_ = false;
}

// Until a rewrite has been timed, the first allows for the slowest append's pace: its own code and
// data are still cold, and a drum it came late for would lose its first milliseconds.
void PulseQueue::Wrote(std::uint64_t frame, std::uint32_t frames, Seconds took) {
  if (frame == writeAt_ && !rewriteTimed_ && frames > 0)
    perFrame_ = std::max(perFrame_, took / static_cast<double>(frames));
  writeAt_ = frame + frames;
}

PulseQueue::RewriteStart PulseQueue::RewriteFrom(PulseWallTime now) const {
  double playing = 0;
  if (!clock_.PlayingAt(now, &playing)) return {writeAt_, std::nullopt};
  std::uint64_t from = streamStart_ +
                       static_cast<std::uint64_t>(std::max(0.0, std::ceil(playing))) +
                       margin_.Frames();
  // The rendering takes time before the write leaves, as long a frame as the last one took.
  if (from < writeAt_)
    from += static_cast<std::uint64_t>(
        std::ceil(perFrame_.count() * static_cast<double>(writeAt_ - from) * rate_));
  return {from, playing};
}

void PulseQueue::Rewritten(std::uint64_t first, std::uint64_t end, Seconds took) {
  if (first >= end) return;
  perFrame_ = took / static_cast<double>(end - first);
  rewriteTimed_ = true;
  unmeasured_ = first;
}

bool PulseQueue::WantTiming() {
  if (timingOnItsWay_) timingAgain_ = true;
  return !timingOnItsWay_;
}

// This snapshot is taken after the server has taken the rewrites before it: it shows where the
// last of them landed.
void PulseQueue::TimingSent() {
  timingOnItsWay_ = true;
  measuring_ = unmeasured_;
  unmeasured_.reset();
}

PulseQueue::Answer PulseQueue::TimingAnswered(const std::optional<Snapshot>& snapshot) {
  Answer answer{std::nullopt, timingAgain_};
  timingOnItsWay_ = timingAgain_ = false;
  const std::optional<std::uint64_t> measured = measuring_;
  measuring_.reset();
  if (!snapshot) {
    // Asked about again by the next request, unless a later rewrite takes its place.
    if (!unmeasured_) unmeasured_ = measured;
    return answer;
  }
  clock_.Note(snapshot->when, snapshot->played, snapshot->playing);
  if (!measured) return answer;
  const double ahead = static_cast<double>(*measured - streamStart_) - snapshot->played;
  // Closer than a card's sink rewinds counts as late: its first frames were played as they stood.
  const double inTime = ahead - kSinkKeepsSeconds * rate_;
  answer.landing = Landing{ahead, inTime < 0, margin_.Landed(inTime)};
  return answer;
}

Seconds PulseQueue::TimingInterval() const { return clock_.Running() ? kTimingEvery : kTimingSoon; }

bool PulseQueue::Underflow(SteadyTime now) {
  clock_.Forget();
  return adaptive_ && target_.Underflow(now);
}

bool PulseQueue::TimePassed(SteadyTime now) { return adaptive_ && target_.TimePassed(now); }

}  // namespace audio
