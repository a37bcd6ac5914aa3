// Real-time scheduling for the thread that renders sound, where the system grants it.
#pragma once

namespace audio {

// Moves the calling thread to round-robin real-time scheduling when the process may (privileged,
// or RLIMIT_RTPRIO above 0); otherwise leaves it as it is, and never lowers a real-time priority
// the thread already has. Quiet either way.
void AskForRealtime();

}  // namespace audio
