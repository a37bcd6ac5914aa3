// The outputs' trace on standard error, when TDS_AUDIO_TRACE is set and not to 0, and their one
// clock: every line says the program, "audio" and the seconds on that clock, so that the lines of
// every output line up.
#pragma once

namespace audio {

bool AudioTraceWanted();
// Seconds on the steady clock since the program first asked.
double AudioSeconds();
// Prints one line, after "PROGRAM audio: SECONDS s: ".
void AudioTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace audio
