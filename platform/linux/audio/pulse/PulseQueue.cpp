// The PulseAudio output's decisions about its server's queue, from the events it is fed.
#include "linux/audio/pulse/PulseQueue.h"

#include <algorithm>
#include <cmath>

#include "linux/audio/pulse/PulseQueueTuning.h"

namespace audio {
namespace {

PulseQueueTarget TargetFor(std::uint32_t rate, const PulseQueueShape& shape) {
  return PulseQueueTarget(FramesIn(shape.start, rate), FramesIn(shape.step, rate),
                          FramesIn(shape.cap, rate), kQueueStallEpisode, kQueueCleanStretch);
}

}  // namespace

PulseQueue::PulseQueue(std::uint32_t rate, std::uint32_t frameBytes, bool adaptive)
    : rate_(rate),
      frameBytes_(frameBytes),
      adaptive_(adaptive),
      keeps_(SinkKeepsFrames(rate, frameBytes)),
      clock_(rate),
      margin_(FramesIn(kRewriteMargin.start, rate), FramesIn(kRewriteMargin.guard, rate),
              FramesIn(kRewriteMargin.most, rate)),
      target_(TargetFor(rate, kRewoundQueue)),
      longest_(kRewoundQueue.cap) {}

void PulseQueue::Rerate(std::uint32_t rate) {
  margin_.Rescale(rate_, rate);
  rate_ = rate;
  clock_ = PulsePlayClock(rate);
}

void PulseQueue::NewStream(bool pulled) {
  const PulseQueueShape& shape = pulled ? kPulledQueue : kRewoundQueue;
  target_ = TargetFor(rate_, shape);
  longest_ = shape.cap;
  lastRequest_.reset();
  keeps_ = pulled ? 0 : SinkKeepsFrames(rate_, frameBytes_);
  fresh_ = true;
  clock_.Forget();
  timingAgain_ = false;
  unmeasured_.reset();
  first_ = requests_ = 0;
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
  // The rendering takes time before the write leaves: the allowed pace a frame (perFrame_).
  std::uint64_t allowance = 0;
  if (from < writeAt_)
    allowance = static_cast<std::uint64_t>(
        std::ceil(perFrame_.count() * static_cast<double>(writeAt_ - from) * rate_));
  return {from + allowance, playing, allowance};
}

void PulseQueue::Rewritten(const RewriteStart& start, std::uint64_t first, std::uint64_t end,
                           Seconds took) {
  if (first >= end) return;
  paces_[nextPace_] = took / static_cast<double>(end - first);
  nextPace_ = (nextPace_ + 1) % kPacesKept;
  perFrame_ = kRenderAllowance * *std::max_element(paces_.begin(), paces_.end());
  rewriteTimed_ = true;
  if (start.playing)
    unmeasured_ = Measured{first, static_cast<double>(first - streamStart_) - *start.playing,
                           start.allowance};
}

bool PulseQueue::WantTiming() {
  if (requests_ == kRequestsAtOnce) timingAgain_ = true;
  return requests_ < kRequestsAtOnce;
}

// This snapshot is taken after the server has taken the rewrites before it: it shows where the
// last of them landed.
void PulseQueue::TimingSent() {
  onItsWay_[(first_ + requests_) % kRequestsAtOnce] = unmeasured_;
  ++requests_;
  unmeasured_.reset();
}

PulseQueue::Answer PulseQueue::TimingAnswered(const std::optional<Snapshot>& snapshot) {
  Answer answer{std::nullopt, timingAgain_};
  timingAgain_ = false;
  std::optional<Measured> measured;
  if (requests_ > 0) {
    measured = onItsWay_[first_];
    first_ = (first_ + 1) % kRequestsAtOnce;
    --requests_;
  }
  if (!snapshot) {
    // Asked about again by the next request, unless a later rewrite takes its place.
    if (!unmeasured_) unmeasured_ = measured;
    return answer;
  }
  clock_.Note(snapshot->when, snapshot->played, snapshot->playing);
  if (!measured) return answer;
  const double ahead = static_cast<double>(measured->first - streamStart_) - snapshot->played;
  // Closer than the sink rewinds counts as late: its first frames were played as they stood. In
  // time it would have been with what the sink keeps, and what played between the rewrite's
  // decision and the snapshot beyond the allowance for its rendering, as margin.
  const double passed = measured->lead - ahead;
  const double needed = keeps_ + std::max(0.0, passed - static_cast<double>(measured->allowance));
  answer.landing = Landing{ahead, ahead < keeps_, margin_.Landed(needed)};
  return answer;
}

Seconds PulseQueue::TimingInterval() const { return clock_.Running() ? kTimingEvery : kTimingSoon; }

void PulseQueue::Requested(SteadyTime now) {
  if (lastRequest_ && now - *lastRequest_ > longest_) stallEnded_ = now;
  lastRequest_ = now;
}

bool PulseQueue::Underflow(SteadyTime now) {
  clock_.Forget();
  const bool stalled = stallEnded_ && now - *stallEnded_ <= kStallEchoes;
  return adaptive_ && !stalled && target_.Underflow(now);
}

bool PulseQueue::TimePassed(SteadyTime now) { return adaptive_ && target_.TimePassed(now); }

}  // namespace audio
