// How late this machine wakes a real-time thread that sleeps 1 ms at a time: the sound server's
// threads and our render thread wait on the same timers, so their lateness is what a short output
// queue must cover. Usage: timer_lateness SECONDS
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr long kNanosPerMilli = 1000000;
constexpr long kNanosPerSecond = 1000000000;

void AddMillisecond(timespec* t) {
  t->tv_nsec += kNanosPerMilli;
  if (t->tv_nsec >= kNanosPerSecond) {
    t->tv_nsec -= kNanosPerSecond;
    ++t->tv_sec;
  }
}

long NanosBetween(const timespec& from, const timespec& to) {
  return (to.tv_sec - from.tv_sec) * kNanosPerSecond + (to.tv_nsec - from.tv_nsec);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 0;
  if (seconds <= 0) {
    std::fprintf(stderr, "usage: timer_lateness SECONDS\n");
    return 2;
  }
  // As the sound server's threads run (PulseAudio asks for round-robin at priority 5).
  sched_param param{};
  param.sched_priority = 5;
  const bool realtime = pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0;

  std::vector<long> late;
  late.reserve(static_cast<std::size_t>(seconds) * 1000);
  timespec due;
  clock_gettime(CLOCK_MONOTONIC, &due);
  for (int i = 0; i < seconds * 1000; ++i) {
    AddMillisecond(&due);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    late.push_back(NanosBetween(due, now));
  }

  std::sort(late.begin(), late.end());
  const auto over = [&late](long nanos) {
    return late.end() - std::upper_bound(late.begin(), late.end(), nanos);
  };
  std::printf(
      "%zu wake-ups of 1 ms%s: median %.3f ms late, 99.9th percentile %.3f ms, "
      "most %.3f ms; %td more than 1 ms late, %td more than 3 ms\n",
      late.size(), realtime ? " at real-time priority" : " (no real-time priority)",
      late[late.size() / 2] / 1e6, late[late.size() * 999 / 1000] / 1e6, late.back() / 1e6,
      over(kNanosPerMilli), over(3 * kNanosPerMilli));
  return 0;
}
