// Rendering in periods, and silence in the output's encoding.
#include "linux/audio/RenderSource.h"

#include <algorithm>

#include "linux/mixer/OutputConvert.h"

namespace audio {

void RenderPeriods(RenderSource& source, std::uint32_t frameBytes, void* out, std::uint32_t frames,
                   bool held) {
  auto* at = static_cast<std::uint8_t*>(out);
  for (std::uint32_t done = 0; done < frames;) {
    const std::uint32_t part = std::min(frames - done, kPeriodFrames);
    if (held) {
      source.RenderHeld(at, part);
    } else {
      source.Render(at, part);
    }
    at += static_cast<std::size_t>(part) * frameBytes;
    done += part;
  }
}

// Only formats an output opened for come here: the mixer writes them.
void WriteSilence(const mixer::PcmFormat& format, void* out, std::uint32_t frames) {
  mixer::WriteSilence(frames * format.channels, *mixer::OutputEncodingOf(format), out);
}

}  // namespace audio
