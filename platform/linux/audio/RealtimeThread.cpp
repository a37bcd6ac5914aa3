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

}  // namespace

void AskForRealtime() {
  if (SetPriority(kWantedPriority)) return;
  rlimit limit{};
  if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur > 0)
    SetPriority(static_cast<int>(std::min<rlim_t>(limit.rlim_cur, kWantedPriority)));
}

}  // namespace audio
