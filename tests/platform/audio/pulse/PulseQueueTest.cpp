// The PulseAudio output's decisions without a server: sequences of the events it feeds its queue's
// core (a new stream, appends, rewrites, timing requests and their answers, underflows, time
// passing) and what each must decide. Expected values are built from the core's tuning
// (PulseQueueTuning.h), so that a new margin or queue length changes no case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "../ClockTimes.h"
#include "linux/audio/pulse/PulseQueue.h"
#include "linux/audio/pulse/PulseQueueTuning.h"

namespace {

using audio::FramesIn;

// A round rate, so that a millisecond is 10 frames, of 16-bit stereo.
constexpr std::uint32_t kRate = 10000, kFrameBytes = 4;
const std::uint32_t kMargin = FramesIn(audio::kRewriteMargin.start, kRate);
const std::uint32_t kGuard = FramesIn(audio::kRewriteMargin.guard, kRate);
const double kSinkKeeps = audio::SinkKeepsFrames(kRate, kFrameBytes);
constexpr double kAllowed = audio::kRenderAllowance;  // times the slowest rewrite's pace
const std::uint32_t kQueue = FramesIn(audio::kRewoundQueue.start, kRate);
const std::uint32_t kQueueStep = FramesIn(audio::kRewoundQueue.step, kRate);

// Every case starts on a stream whose index 0 is frame kStreamStart, with the queue up to
// kWriteAt appended at a microsecond a frame.
constexpr std::uint64_t kStreamStart = 1000, kWriteAt = 3000;
constexpr double kAppendPace = 1e-6;  // seconds a frame

// A stream's index 0 and its write index, as frames.
struct Stream {
  std::uint64_t start = kStreamStart, writeAt = kWriteAt;
};

// Where a rewrite decided when the sink plays stream frame `playing` must start: the margin past
// it, and on by the frames that play while the rest of the queue renders at `pace`.
std::uint64_t StartPast(double playing, std::uint32_t margin, double pace, Stream stream = {}) {
  const std::uint64_t from = stream.start + static_cast<std::uint64_t>(std::ceil(playing)) + margin;
  return from + static_cast<std::uint64_t>(
                    std::ceil(pace * static_cast<double>(stream.writeAt - from) * kRate));
}

// A landing this far ahead of the playing frame is closer than a sink keeps from a rewind: late.
const double kLateAhead = std::floor(kSinkKeeps / 2);
// The margin after the first landing, `ahead` of the playing frame, of a rewrite decided with the
// first margin: what it would have needed (what the sink keeps, and what played between the
// decision and the snapshot beyond the allowance for its rendering), and the guard.
std::uint32_t MarginAfter(double ahead, double keeps = kSinkKeeps) {
  return static_cast<std::uint32_t>(std::ceil(keeps + std::max(0.0, kMargin - ahead))) + kGuard;
}

// The steps, each an event fed to the queue or a check of what it decided.
struct NewStream {
  bool pulled = false;  // on pipewire-pulse
};
struct Begin {
  std::uint64_t head;  // the source's head at the first append
};
struct Append {
  std::uint64_t from;
  std::uint32_t frames;
  double pace = kAppendPace;  // seconds a frame it took to render
};
// A rewrite decided at `at`, which must start at `startsAt`; the source renders again from there to
// the write index at `pace`.
struct Rewrite {
  double at;
  std::uint64_t startsAt;
  double pace = kAppendPace;
};
// A timing request wanted: sent, or left for the answer on its way.
struct AskTiming {
  bool sent = true;
};
// What a snapshot must say of the rewrite it measured.
struct Landing {
  double ahead;  // frames ahead of the playing frame
  bool late = false;
  bool marginChanged = false;
};
// The answer to the request on its way: at `at` the sink played stream frame `played`.
struct Snapshot {
  double at;
  double played;
  bool playing = true;
  std::optional<Landing> landing = std::nullopt;  // none: no rewrite measured
  bool askAgain = false;
};
// The server refused the request.
struct Refused {
  bool askAgain = false;
};
struct Underflow {
  double at;
  bool grows;  // the queue asked for
};
// The server asks for more.
struct Request {
  double at;
};
struct TimePasses {
  double to;
  bool shrinks;
};
struct QueueIs {
  std::uint32_t frames;
};
struct MarginIs {
  std::uint32_t frames;
};
struct TimingEvery {
  double seconds;
};
using Step = std::variant<NewStream, Begin, Append, Rewrite, AskTiming, Snapshot, Refused, Request,
                          Underflow, TimePasses, QueueIs, MarginIs, TimingEvery>;

class Feeder {
 public:
  explicit Feeder(audio::PulseQueue& queue) : queue_(queue) {}

  void operator()(const NewStream& s) { queue_.NewStream(s.pulled); }
  void operator()(const Begin& s) { queue_.Begin(s.head); }
  void operator()(const Append& s) {
    queue_.Wrote(s.from, s.frames, audio::Seconds(s.pace * s.frames));
  }
  void operator()(const Rewrite& s) {
    const audio::PulseQueue::RewriteStart start = queue_.RewriteFrom(WallAt(s.at));
    EXPECT_EQ(start.frame, s.startsAt) << "the rewrite's start";
    const std::uint64_t end = queue_.WriteAt();
    queue_.Rewritten(start, start.frame, end,
                     audio::Seconds(s.pace * static_cast<double>(end - start.frame)));
  }
  void operator()(const AskTiming& s) {
    const bool send = queue_.WantTiming();
    EXPECT_EQ(send, s.sent) << "whether a request is sent";
    if (send) queue_.TimingSent();
  }
  void operator()(const Snapshot& s) {
    const audio::PulseQueue::Answer answer =
        queue_.TimingAnswered(audio::PulseQueue::Snapshot{WallAt(s.at), s.played, s.playing});
    EXPECT_EQ(answer.askAgain, s.askAgain) << "asks again";
    ASSERT_EQ(answer.landing.has_value(), s.landing.has_value()) << "a landing measured";
    if (!s.landing) return;
    EXPECT_DOUBLE_EQ(answer.landing->ahead, s.landing->ahead) << "frames ahead";
    EXPECT_EQ(answer.landing->late, s.landing->late) << "late";
    EXPECT_EQ(answer.landing->marginChanged, s.landing->marginChanged) << "margin changed";
  }
  void operator()(const Refused& s) {
    const audio::PulseQueue::Answer answer = queue_.TimingAnswered(std::nullopt);
    EXPECT_EQ(answer.askAgain, s.askAgain) << "asks again";
    EXPECT_FALSE(answer.landing.has_value()) << "a landing measured";
  }
  void operator()(const Request& s) { queue_.Requested(SteadyAt(s.at)); }
  void operator()(const Underflow& s) {
    EXPECT_EQ(queue_.Underflow(SteadyAt(s.at)), s.grows) << "the queue grew";
  }
  void operator()(const TimePasses& s) {
    EXPECT_EQ(queue_.TimePassed(SteadyAt(s.to)), s.shrinks) << "the queue shrank";
  }
  void operator()(const QueueIs& s) { EXPECT_EQ(queue_.QueueFrames(), s.frames) << "the queue"; }
  void operator()(const MarginIs& s) { EXPECT_EQ(queue_.MarginFrames(), s.frames) << "margin"; }
  void operator()(const TimingEvery& s) {
    EXPECT_DOUBLE_EQ(queue_.TimingInterval().count(), s.seconds) << "the timing's interval";
  }

 private:
  audio::PulseQueue& queue_;
};

struct Case {
  const char* what;
  std::vector<Step> steps;
};

void Play(const Case& c, bool adaptive = true) {
  SCOPED_TRACE(c.what);
  audio::PulseQueue queue(kRate, kFrameBytes, adaptive);
  Feeder feed(queue);
  feed(Begin{.head = kStreamStart});
  feed(Append{.from = kStreamStart, .frames = kWriteAt - kStreamStart});
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    std::visit(feed, c.steps[i]);
  }
}

// The first snapshot every rewrite below is started from: at 0 the sink played stream frame 100,
// so that at 0.010 it plays 200.
const Snapshot kFirst = {.at = 0, .played = 100};
// A rewrite from that snapshot at 0.010, and where it starts.
const std::uint64_t kFirstRewrite = StartPast(200, kMargin, kAppendPace);
const Rewrite kRewriteAt10ms = {.at = 0.010, .startsAt = kFirstRewrite};

// The snapshot at `at` that puts the rewrite from `start` `landing.ahead` frames ahead of the frame
// the sink played.
Snapshot Shows(Landing landing, double at = 0.012, std::uint64_t start = kFirstRewrite) {
  return {.at = at,
          .played = static_cast<double>(start - kStreamStart) - landing.ahead,
          .landing = landing};
}
Snapshot AskingAgain(Snapshot snapshot) {
  snapshot.askAgain = true;
  return snapshot;
}

TEST(PulseQueueTest, WhereARewriteStarts) {
  const Case cases[] = {
      {"without timing a rewrite starts at the write index (the changes go to the end of the "
       "queue), and is not measured",
       {Rewrite{.at = 0, .startsAt = kWriteAt}, AskTiming{}, Snapshot{.at = 0, .played = 100}}},
      {"with a snapshot: the margin past the playing frame, on by the frames that play while it "
       "renders at the appends' pace",
       {AskTiming{}, kFirst, Rewrite{.at = 0.010, .startsAt = StartPast(200, kMargin, 1e-6)}}},
      {"a snapshot that comes late says less: the tighter one before still holds",
       {AskTiming{}, kFirst, AskTiming{}, Snapshot{.at = 0.020, .played = 250},
        Rewrite{.at = 0.030, .startsAt = StartPast(400, kMargin, kAppendPace)}}},
      {"the slowest of the last rewrites paces the next, with room to spare",
       {AskTiming{}, kFirst, Rewrite{.at = 0.010, .startsAt = kFirstRewrite, .pace = 3e-6},
        Rewrite{.at = 0.010, .startsAt = StartPast(200, kMargin, kAllowed * 3e-6)},
        Rewrite{.at = 0.010, .startsAt = StartPast(200, kMargin, kAllowed * 3e-6)}}},
      {"the slowest append paces the first rewrite, the rewrites those after",
       {Append{.from = 3000, .frames = 1000, .pace = 5e-6}, Append{.from = 4000, .frames = 1000},
        AskTiming{}, kFirst,
        Rewrite{
            .at = 0, .startsAt = StartPast(100, kMargin, 5e-6, {.writeAt = 5000}), .pace = 1e-6},
        Append{.from = 5000, .frames = 1000, .pace = 1e-4},
        Rewrite{.at = 0, .startsAt = StartPast(100, kMargin, kAllowed * 1e-6, {.writeAt = 6000})}}},
      {"a new stream after a lost server forgets the timing, the request on its way and the "
       "landing, and starts at its own index 0",
       {AskTiming{}, kFirst, kRewriteAt10ms, AskTiming{}, NewStream{}, Begin{.head = 9000},
        Append{.from = 9000, .frames = 500}, Rewrite{.at = 2.0, .startsAt = 9500}, AskTiming{},
        Snapshot{.at = 2.0, .played = 10},
        Rewrite{.at = 2.0,
                .startsAt = StartPast(10, kMargin, kAllowed * kAppendPace,
                                      {.start = 9000, .writeAt = 9500})}}},
  };
  for (const Case& c : cases) Play(c);
}

TEST(PulseQueueTest, WhereARewriteLanded) {
  const double kInTimeAhead = kSinkKeeps + 10;
  const Landing kInTime = {.ahead = kInTimeAhead, .marginChanged = true};
  const Landing kAgainInTime = {.ahead = kInTimeAhead};
  const std::uint64_t kSecondRewrite = StartPast(210, kMargin, kAllowed * kAppendPace);
  const Case cases[] = {
      {"in time: how far ahead it landed; the margin is what it needed and the guard",
       {AskTiming{}, kFirst, kRewriteAt10ms, AskTiming{}, Shows(kInTime),
        MarginIs{MarginAfter(kInTimeAhead)}}},
      {"closer to the playing frame than the sink keeps: late, the margin grows at once to what "
       "it needed and the guard, and the next starts that far ahead",
       {AskTiming{}, kFirst, kRewriteAt10ms, AskTiming{},
        Shows({.ahead = kLateAhead, .late = true, .marginChanged = true}),
        MarginIs{MarginAfter(kLateAhead)},
        Rewrite{.at = 0.012,
                .startsAt = StartPast(Shows({.ahead = kLateAhead}).played, MarginAfter(kLateAhead),
                                      kAllowed * kAppendPace)}}},
      {"a whole frame short of what the sink keeps is late",
       {AskTiming{}, kFirst, kRewriteAt10ms, AskTiming{},
        Shows({.ahead = kSinkKeeps - 1, .late = true, .marginChanged = true})}},
      {"one that landed further ahead than its margin still needed what the sink keeps",
       {AskTiming{}, kFirst, kRewriteAt10ms, AskTiming{},
        Shows({.ahead = kMargin + kSinkKeeps, .marginChanged = true}),
        MarginIs{static_cast<std::uint32_t>(std::ceil(kSinkKeeps)) + kGuard}}},
      {"just what it keeps is in time",
       {AskTiming{}, kFirst, kRewriteAt10ms, AskTiming{},
        Shows({.ahead = kSinkKeeps, .marginChanged = true}), MarginIs{MarginAfter(kSinkKeeps)}}},
      {"pipewire-pulse keeps nothing its timing counts as unplayed",
       {NewStream{.pulled = true}, Begin{.head = kStreamStart},
        Append{.from = kStreamStart, .frames = kWriteAt - kStreamStart}, AskTiming{}, kFirst,
        kRewriteAt10ms, AskTiming{}, Shows({.ahead = 1, .marginChanged = true}),
        MarginIs{MarginAfter(1, 0)}}},
      {"a rewrite made while a request is on its way is asked about at once, by a request of its "
       "own",
       {AskTiming{}, kFirst, AskTiming{}, kRewriteAt10ms, AskTiming{},
        Snapshot{.at = 0.011, .played = 205}, Shows(kInTime)}},
      {"as many requests at once as the server is asked, then one waits for the first answer",
       {AskTiming{}, AskTiming{}, AskTiming{}, AskTiming{}, AskTiming{.sent = false},
        AskingAgain(kFirst), AskTiming{}}},
      {"two rewrites, each measured by the request sent after it",
       {AskTiming{}, kFirst, kRewriteAt10ms, AskTiming{},
        Rewrite{.at = 0.011, .startsAt = kSecondRewrite}, AskTiming{}, Shows(kInTime),
        Shows(kAgainInTime, 0.013, kSecondRewrite)}},
      {"a refused answer leaves the landing to the next request",
       {AskTiming{}, kFirst, kRewriteAt10ms, AskTiming{}, Refused{}, AskTiming{}, Shows(kInTime)}},
  };
  for (const Case& c : cases) Play(c);
}

// Just after a stall longer than the longest queue.
const double kAfterStall = 1.0 + audio::kRewoundQueue.cap.count() + 0.01;

TEST(PulseQueueTest, TheQueueAndTheTimingsPace) {
  const Case cases[] = {
      {"an underflow forgets the timing (asked for soon again) and grows the queue, once per "
       "stall; a clean stretch takes the step off",
       {QueueIs{kQueue}, AskTiming{}, kFirst, TimingEvery{audio::kTimingEvery.count()},
        Underflow{.at = 1.0, .grows = true}, QueueIs{kQueue + kQueueStep},
        TimingEvery{audio::kTimingSoon.count()}, Rewrite{.at = 1.1, .startsAt = kWriteAt},
        Underflow{.at = 1.0 + audio::kQueueStallEpisode.count() / 2, .grows = false},
        TimePasses{.to = 1.1 + audio::kQueueCleanStretch.count() - 0.1, .shrinks = false},
        TimePasses{.to = 1.1 + audio::kQueueCleanStretch.count() + 0.1, .shrinks = true},
        QueueIs{kQueue}}},
      {"underflows soon after the output's thread was held off longer than the longest queue "
       "(the program stopped) forget the timing and leave the queue; a later one grows it",
       {AskTiming{}, kFirst, Request{.at = 1.0}, Request{.at = kAfterStall},
        Underflow{.at = kAfterStall + 0.3, .grows = false}, QueueIs{kQueue},
        TimingEvery{audio::kTimingSoon.count()},
        Underflow{.at = kAfterStall + audio::kStallEchoes.count() + 0.1, .grows = true},
        QueueIs{kQueue + kQueueStep}}},
      {"an underflow after a hold-up no longer than the longest queue grows it",
       {Request{.at = 1.0}, Request{.at = 1.0 + audio::kRewoundQueue.cap.count() - 0.01},
        Underflow{.at = 1.6, .grows = true}}},
      {"a snapshot of a stopped sink asks for the timing soon",
       {AskTiming{}, Snapshot{.at = 0, .played = 100, .playing = false},
        TimingEvery{audio::kTimingSoon.count()}}},
      {"pipewire-pulse gets the short queue",
       {NewStream{.pulled = true}, QueueIs{FramesIn(audio::kPulledQueue.start, kRate)},
        Underflow{.at = 1, .grows = true},
        QueueIs{FramesIn(audio::kPulledQueue.start + audio::kPulledQueue.step, kRate)}}},
  };
  for (const Case& c : cases) Play(c);
}

TEST(PulseQueueTest, AQueueTheUserSetHolds) {
  Play({"through underflows and clean stretches (PULSE_LATENCY_MSEC)",
        {Underflow{.at = 1.0, .grows = false}, TimePasses{.to = 100.0, .shrinks = false},
         QueueIs{kQueue}}},
       false);
}

}  // namespace
