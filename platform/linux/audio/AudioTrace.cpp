// TDS_AUDIO_TRACE, read where an output opens, and the trace's line.
#include "linux/audio/AudioTrace.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "linux/audio/SteadyClock.h"

namespace audio {

// Reads from the environment whether tracing is wanted and prints the trace's lines; AudioTrace
// does not check the variable itself, so callers ask first.
bool AudioTraceWanted() {
  const char* value = std::getenv("TDS_AUDIO_TRACE");
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

void AudioTrace(const char* format, ...) {
  // Text past 255 characters is cut, and vsnprintf still ends it with a zero.
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::fprintf(stderr, "%s audio: %.3f s: %s\n", program_invocation_short_name,
               SteadyClock::now().time_since_epoch().count(), line);
}

}  // namespace audio
