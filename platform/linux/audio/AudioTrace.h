// Whether the outputs print their events on standard error: TDS_AUDIO_TRACE set, and not to 0.
#pragma once

namespace audio {

bool AudioTraceWanted();

}  // namespace audio
