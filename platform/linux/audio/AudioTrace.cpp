// TDS_AUDIO_TRACE, read where an output opens.
#include "linux/audio/AudioTrace.h"

#include <cstdlib>
#include <cstring>

namespace audio {

bool AudioTraceWanted() {
  const char* value = std::getenv("TDS_AUDIO_TRACE");
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

}  // namespace audio
