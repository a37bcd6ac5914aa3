// The render thread's ask for real-time scheduling: it raises an ordinary thread, or a real-time
// one below what it asks for, and never lowers a thread its server's library has raised higher.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <thread>

#include "linux/audio/RealtimeThread.h"

namespace {

struct Scheduling {
  int policy, priority;
};

Scheduling Now() {
  Scheduling s{};
  sched_param param{};
  pthread_getschedparam(pthread_self(), &s.policy, &param);
  s.priority = param.sched_priority;
  return s;
}

// Whether this process may make a thread real-time at `priority` (root, or RLIMIT_RTPRIO).
bool MayBeRealtime(int priority) {
  bool permitted = false;
  std::thread([&] {
    sched_param param{};
    param.sched_priority = priority;
    permitted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
  }).join();
  return permitted;
}

TEST(RealtimeThreadTest, NeverLowersAThreadsPriority) {
  if (!MayBeRealtime(88)) GTEST_SKIP() << "this process may not make a thread real-time";
  struct Case {
    const char* what;
    Scheduling before, after;
  };
  const Case cases[] = {
      {"an ordinary thread is raised", {SCHED_OTHER, 0}, {SCHED_RR, 4}},
      {"a real-time thread below is raised", {SCHED_FIFO, 2}, {SCHED_RR, 4}},
      {"one as high keeps its own", {SCHED_RR, 4}, {SCHED_RR, 4}},
      {"one its server raised higher keeps it", {SCHED_FIFO, 88}, {SCHED_FIFO, 88}},
      {"a round-robin one higher keeps it", {SCHED_RR, 20}, {SCHED_RR, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scheduling after{};
    std::thread([&] {
      sched_param param{};
      param.sched_priority = c.before.priority;
      ASSERT_EQ(pthread_setschedparam(pthread_self(), c.before.policy, &param), 0);
      audio::AskForRealtime();
      after = Now();
    }).join();
    EXPECT_EQ(after.policy, c.after.policy);
    EXPECT_EQ(after.priority, c.after.priority);
  }
}

}  // namespace
