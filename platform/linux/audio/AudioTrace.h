// The outputs' trace on standard error, when TDS_AUDIO_TRACE is set and not to 0: every line says
// the program, "audio" and the seconds on the steady clock (SteadyClock.h), so that the lines of
// every output line up.
#pragma once

namespace audio {

bool AudioTraceWanted();
// Prints one line, after "PROGRAM audio: SECONDS s: ".
void AudioTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace audio
