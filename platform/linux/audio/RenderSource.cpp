// Rendering in periods, and silence in the output's encoding.
#include "linux/audio/RenderSource.h"

#include <algorithm>

#include "linux/mixer/OutputConvert.h"

namespace audio {

void RenderPeriods(const RenderSource& source, void* out, std::uint32_t frames, bool held) {
  auto* at = static_cast<std::uint8_t*>(out);
  const std::uint32_t frameBytes = source.format.FrameBytes();
  for (std::uint32_t done = 0; done < frames;) {
    const std::uint32_t part = std::min(frames - done, kPeriodFrames);
    (held ? source.renderHeld : source.render)(source.context, at, part);
    at += static_cast<std::size_t>(part) * frameBytes;
    done += part;
  }
}

// Only formats an output opened for come here: the mixer writes them.
void WriteSilence(const RenderSource& source, void* out, std::uint32_t frames) {
  mixer::WriteSilence(frames * source.format.channels, *mixer::OutputEncodingOf(source.format),
                      out);
}

}  // namespace audio
