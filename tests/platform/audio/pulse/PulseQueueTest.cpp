// The PulseAudio output's decisions without a server: sequences of the events it feeds its queue's
// core (a new stream, writes, rewrites, timing requests and their answers, underflows) and the
// decisions each must give. At 10000 Hz the rewrite margin starts at 50 frames (3 ms least, 20 ms
// most, steps of 5, 20 clean rewrites a step down), and a landing closer than 13.3 frames is late.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "linux/audio/pulse/PulseQueue.h"
#include "../ClockTimes.h"

namespace {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// Events: 'n' a new stream (a: 1 on pipewire-pulse); 'b' the first append's head a; 'w' b frames
// written from frame a in c seconds; 'r' a rewrite at time a, which must start at `want`, the
// source rendering again from b (0: from `want`) to the write index in c seconds; 'a' a timing
// request wanted, which must be sent (`want` 1) or left for later (0); 't' its answer, a snapshot
// of frame b played at time a (c: 1 playing, 0 stopped), whose landing must be `want` frames ahead
// (kNone: none measured); 'x' its answer refused; 'u' an underflow at a, 'p' time passed to a,
// which must change the queue asked for (`want` 1) or not (0). Checks: 'q' the queue asked for, 'm'
// the margin, 'i' the timing's interval must be `want`. `flags` of an answer: L late, M the margin
// changed, A ask again.
struct Step {
  char kind;
  double a = 0, b = 0, c = 0;
  double want = 0;
  const char* flags = "";
};

struct Case {
  const char* what;
  std::vector<Step> steps;
};

void Feed(audio::PulseQueue& queue, const Step& s) {
  switch (s.kind) {
    case 'n':
      queue.NewStream(s.a != 0);
      return;
    case 'b':
      queue.Begin(static_cast<std::uint64_t>(s.a));
      return;
    case 'w':
      queue.Wrote(static_cast<std::uint64_t>(s.a), static_cast<std::uint32_t>(s.b),
                  audio::Seconds(s.c));
      return;
    case 'r': {
      const std::uint64_t from = queue.RewriteFrom(WallAt(s.a)).frame;
      EXPECT_EQ(from, static_cast<std::uint64_t>(s.want)) << "the rewrite's start";
      queue.Rewritten(s.b != 0 ? static_cast<std::uint64_t>(s.b) : from, queue.WriteAt(),
                      audio::Seconds(s.c));
      return;
    }
    case 'a': {
      const bool send = queue.WantTiming();
      EXPECT_EQ(send, s.want != 0) << "whether a request is sent";
      if (send) queue.TimingSent();
      return;
    }
    case 't':
    case 'x': {
      std::optional<audio::PulseQueue::Snapshot> snapshot;
      if (s.kind == 't') snapshot = audio::PulseQueue::Snapshot{WallAt(s.a), s.b, s.c != 0};
      const audio::PulseQueue::Answer answer = queue.TimingAnswered(snapshot);
      EXPECT_EQ(answer.askAgain, std::strchr(s.flags, 'A') != nullptr) << "asks again";
      if (std::isnan(s.want)) {
        EXPECT_FALSE(answer.landing.has_value()) << "a landing measured";
        return;
      }
      ASSERT_TRUE(answer.landing.has_value()) << "no landing measured";
      EXPECT_DOUBLE_EQ(answer.landing->ahead, s.want) << "frames ahead";
      EXPECT_EQ(answer.landing->late, std::strchr(s.flags, 'L') != nullptr) << "late";
      EXPECT_EQ(answer.landing->marginChanged, std::strchr(s.flags, 'M') != nullptr)
          << "margin changed";
      return;
    }
    case 'u':
      EXPECT_EQ(queue.Underflow(SteadyAt(s.a)), s.want != 0) << "the queue grew";
      return;
    case 'p':
      EXPECT_EQ(queue.TimePassed(SteadyAt(s.a)), s.want != 0) << "the queue shrank";
      return;
    case 'q':
      EXPECT_EQ(queue.QueueFrames(), static_cast<std::uint32_t>(s.want)) << "the queue asked for";
      return;
    case 'm':
      EXPECT_EQ(queue.MarginFrames(), static_cast<std::uint32_t>(s.want)) << "the margin";
      return;
    case 'i':
      EXPECT_DOUBLE_EQ(queue.TimingInterval().count(), s.want) << "the timing's interval";
      return;
  }
  ADD_FAILURE() << "no event " << s.kind;
}

// A stream whose index 0 is frame 1000, with 2000 frames appended at a microsecond a frame.
const std::vector<Step> kPlaying = {{'n'}, {'b', 1000}, {'w', 1000, 2000, 0.002}};

TEST(PulseQueueTest, EventSequences) {
  // Times start at 0, so that the frames played since a snapshot are exact.
  const Case cases[] = {
      {"without timing a rewrite starts at the write index, and is not measured",
       {{'r', 0, 0, 0, 3000}, {'a', 0, 0, 0, 1}, {'t', 0, 100, 1, kNone}}},
      {"with a snapshot: the margin past the playing frame, and the frames that pass while it "
       "renders "
       "(1750 frames at the appends' microsecond a frame: 17.5)",
       {{'a', 0, 0, 0, 1}, {'t', 0, 100, 1, kNone}, {'r', 0.01, 0, 0, 1000 + 200 + 50 + 18}}},
      {"a rewrite that landed in time: how far ahead, margin kept",
       {{'a', 0, 0, 0, 1},
        {'t', 0, 100, 1, kNone},
        {'r', 0.01, 0, 0.001732, 1268},
        {'a', 0, 0, 0, 1},
        {'t', 0.012, 220, 1, 48},
        {'m', 0, 0, 0, 50}}},
      {"a rewrite that landed too late: the margin grows by what it missed (5.3 frames) and a step",
       {{'a', 0, 0, 0, 1},
        {'t', 0, 100, 1, kNone},
        {'r', 0.01, 0, 0.001732, 1268},
        {'a', 0, 0, 0, 1},
        {'t', 0.012, 260, 1, 8, "LM"},
        {'m', 0, 0, 0, 61},
        // The next starts the larger margin ahead, paced by the last rewrite (a microsecond a
        // frame).
        {'r', 0.012, 0, 0, 1000 + 260 + 61 + 17}}},
      {"a rewrite made while a timing request is on its way waits for the next request",
       {{'a', 0, 0, 0, 1},
        {'t', 0, 100, 1, kNone},
        {'a', 0, 0, 0, 1},
        {'r', 0.01, 0, 0.001732, 1268},
        {'a', 0, 0, 0, 0},
        {'t', 0.011, 205, 1, kNone, "A"},
        {'a', 0, 0, 0, 1},
        {'t', 0.012, 220, 1, 48}}},
      {"two rewrites, each measured by the request sent after it",
       {{'a', 0, 0, 0, 1},
        {'t', 0, 100, 1, kNone},
        {'r', 0.01, 0, 0.001732, 1268},
        {'a', 0, 0, 0, 1},
        {'r', 0.011, 0, 0.001722, 1000 + 210 + 50 + 18},
        {'a', 0, 0, 0, 0},
        {'t', 0.012, 220, 1, 48, "A"},
        {'a', 0, 0, 0, 1},
        {'t', 0.013, 230, 1, 48}}},
      {"a snapshot that comes late says less: the tighter one before still holds",
       {{'a', 0, 0, 0, 1},
        {'t', 0, 100, 1, kNone},
        {'a', 0, 0, 0, 1},
        {'t', 0.02, 250, 1, kNone},
        {'r', 0.03, 0, 0, 1000 + 400 + 50 + 16}}},
      {"a refused answer leaves the landing to the next request",
       {{'a', 0, 0, 0, 1},
        {'t', 0, 100, 1, kNone},
        {'r', 0.01, 0, 0.001732, 1268},
        {'a', 0, 0, 0, 1},
        {'x', 0, 0, 0, kNone},
        {'a', 0, 0, 0, 1},
        {'t', 0.012, 220, 1, 48}}},
      {"a new stream after a lost server forgets the timing, the request on its way and the "
       "landing",
       {{'a', 0, 0, 0, 1},
        {'t', 0, 100, 1, kNone},
        {'r', 0.01, 0, 0.001732, 1268},
        {'a', 0, 0, 0, 1},
        {'n'},
        {'b', 9000},
        {'w', 9000, 500, 0.0005},
        {'r', 2.0, 0, 0, 9500},
        {'a', 0, 0, 0, 1},
        {'t', 2.0, 10, 1, kNone},
        {'r', 2.0, 0, 0, 9000 + 10 + 50 + 5}}},
      {"the slowest append paces the first rewrite (5 us a frame over 3850 frames: 192.5), the "
       "rewrite "
       "those after",
       {{'w', 3000, 1000, 0.005},
        {'w', 4000, 1000, 0.001},
        {'a', 0, 0, 0, 1},
        {'t', 0, 100, 1, kNone},
        {'r', 0, 0, 0.003657, 1000 + 100 + 50 + 193},
        {'w', 5000, 1000, 0.1},
        {'r', 0, 0, 0, 1150 + 49}}},
      {"an underflow forgets the timing and grows the queue, once per stall",
       {{'q', 0, 0, 0, 2000},
        {'a', 0, 0, 0, 1},
        {'t', 0, 100, 1, kNone},
        {'i', 0, 0, 0, 0.5},
        {'u', 1.0, 0, 0, 1},
        {'q', 0, 0, 0, 2500},
        {'i', 0, 0, 0, 0.1},
        {'r', 1.1, 0, 0, 3000},
        {'u', 1.1, 0, 0, 0},
        {'p', 20.5, 0, 0, 0},
        {'p', 21.2, 0, 0, 1},
        {'q', 0, 0, 0, 2000}}},
      {"a snapshot of a stopped sink asks for the timing soon",
       {{'a', 0, 0, 0, 1}, {'t', 0, 100, 0, kNone}, {'i', 0, 0, 0, 0.1}}},
      {"pipewire-pulse gets the short queue",
       {{'n', 1}, {'q', 0, 0, 0, 400}, {'u', 1, 0, 0, 1}, {'q', 0, 0, 0, 500}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    audio::PulseQueue queue(10000, true);
    for (const Step& s : kPlaying) Feed(queue, s);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i) + " '" + c.steps[i].kind + "'");
      Feed(queue, c.steps[i]);
    }
  }
}

// The user's queue (PULSE_LATENCY_MSEC) holds through underflows and clean stretches.
TEST(PulseQueueTest, AQueueTheUserSetHolds) {
  audio::PulseQueue queue(10000, false);
  queue.NewStream(false);
  EXPECT_FALSE(queue.Underflow(SteadyAt(1.0)));
  EXPECT_FALSE(queue.TimePassed(SteadyAt(100.0)));
  EXPECT_EQ(queue.QueueFrames(), 2000u);
}

}  // namespace
