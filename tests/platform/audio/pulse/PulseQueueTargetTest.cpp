// The output queue's target: event sequences (underflows, time passing) and the target after each.
#include <gtest/gtest.h>

#include <vector>

#include "linux/audio/pulse/PulseQueueTarget.h"
#include "../ClockTimes.h"

namespace {

struct Event {
  char kind;        // 'u': an underflow, 't': time passed
  double at;        // seconds
  unsigned frames;  // the target after it
};

struct Case {
  const char* name;
  std::vector<Event> events;
};

TEST(PulseQueueTargetTest, EventSequences) {
  // Start 256 frames, steps of 256, cap 1000; underflows within 0.5 s of a step take no other;
  // one step down after 30 clean seconds.
  const Case cases[] = {
      {"time alone never grows it", {{'t', 10, 256}, {'t', 1000, 256}}},
      {"an underflow adds a step", {{'u', 1, 512}}},
      {"underflows grow it up to the cap and not past",
       {{'u', 1, 512}, {'u', 2, 768}, {'u', 3, 1000}, {'u', 4, 1000}}},
      {"underflows soon after a step count with it, timed from the step",
       {{'u', 1, 512}, {'u', 1.2, 512}, {'u', 1.4, 512}, {'u', 1.6, 768}}},
      {"a clean stretch takes one step off, then another",
       {{'u', 1, 512},
        {'u', 2, 768},
        {'t', 31.9, 768},
        {'t', 32, 512},
        {'t', 61, 512},
        {'t', 62, 256}}},
      {"never below the start", {{'u', 1, 512}, {'t', 40, 256}, {'t', 80, 256}, {'t', 500, 256}}},
      {"an underflow starts the clean stretch again",
       {{'u', 1, 512}, {'t', 25, 512}, {'u', 26, 768}, {'t', 55, 768}, {'t', 56, 512}}},
      {"so does one at the cap",
       {{'u', 0, 512},
        {'u', 1, 768},
        {'u', 2, 1000},
        {'u', 20, 1000},
        {'t', 40, 1000},
        {'t', 50, 744}}},
      {"and one that counts with the step before",
       {{'u', 1, 512}, {'u', 1.2, 512}, {'t', 31, 512}, {'t', 31.2, 256}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    audio::PulseQueueTarget queue(256, 256, 1000, audio::Seconds(0.5), audio::Seconds(30));
    unsigned before = queue.Frames();
    for (const Event& e : c.events) {
      const bool changed =
          e.kind == 'u' ? queue.Underflow(SteadyAt(e.at)) : queue.TimePassed(SteadyAt(e.at));
      EXPECT_EQ(queue.Frames(), e.frames) << e.kind << " at " << e.at;
      EXPECT_EQ(changed, e.frames != before)
          << e.kind << " at " << e.at << ": says whether it changed";
      before = queue.Frames();
    }
  }
}

// A cap below the start (a very low output rate) holds the queue at the start.
TEST(PulseQueueTargetTest, CapBelowTheStartKeepsTheStart) {
  audio::PulseQueueTarget queue(256, 256, 100, audio::Seconds(0.5), audio::Seconds(30));
  EXPECT_FALSE(queue.Underflow(SteadyAt(1)));
  EXPECT_EQ(queue.Frames(), 256u);
}

}  // namespace
