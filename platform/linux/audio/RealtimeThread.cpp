// Round-robin real-time scheduling for a render thread: a busy machine's ordinary threads then
// cannot hold it off past its period. The kernel keeps real-time threads from taking every cycle.
#include "linux/audio/RealtimeThread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>

namespace audio {
namespace {

// Just below the sound server's own threads (PulseAudio takes 5 by default), above every ordinary
// one.
constexpr int kWantedPriority = 4;

bool SetPriority(int priority) {
  sched_param param{};
  param.sched_priority = priority;
  return pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0;
}

// The thread's real-time priority now; 0 for an ordinary thread.
int PriorityNow() {
  int policy = SCHED_OTHER;
  sched_param param{};
  if (pthread_getschedparam(pthread_self(), &policy, &param) != 0) return 0;
  return policy == SCHED_FIFO || policy == SCHED_RR ? param.sched_priority : 0;
}

}  // namespace

// A thread already real-time at that priority or above keeps it: newer PipeWire raises its data
// thread itself, higher than we would.
void AskForRealtime() {
  const int now = PriorityNow();
  if (now >= kWantedPriority || SetPriority(kWantedPriority)) return;
  rlimit limit{};
  if (getrlimit(RLIMIT_RTPRIO, &limit) != 0) return;
  const int allowed = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, kWantedPriority));
  if (allowed > now) SetPriority(allowed);
}

}  // namespace audio
