// The PipeWire output's format, cycle length and missed cycles.
#include "linux/audio/pipewire/PipeWireCycle.h"

#include <algorithm>
#include <optional>

namespace audio {

// Pure arithmetic and format mapping, with no server calls: the stream's format is settled first,
// then each cycle's frame count, which in turn feeds the check for missed cycles.
bool ToPipeWireInfo(const mixer::PcmFormat& format, spa_audio_info_raw* info) {
  const std::optional<mixer::OutputEncoding> encoding = mixer::OutputEncodingOf(format);
  if (!encoding.has_value() || format.channels < 1 || format.channels > 2) return false;
  *info = spa_audio_info_raw{};
  info->format =
      *encoding == mixer::OutputEncoding::kUnsigned8 ? SPA_AUDIO_FORMAT_U8 : SPA_AUDIO_FORMAT_S16;
  info->rate = format.samplesPerSec;
  info->channels = format.channels;
  if (format.channels == 1) {
    info->position[0] = SPA_AUDIO_CHANNEL_MONO;
  } else {
    info->position[0] = SPA_AUDIO_CHANNEL_FL;
    info->position[1] = SPA_AUDIO_CHANNEL_FR;
  }
  return true;
}

std::uint32_t FramesToRender(std::uint64_t requested, std::uint32_t maxBytes,
                             std::uint32_t frameBytes) {
  const std::uint64_t asked = requested != 0 ? requested : kQuantumFrames;
  // The minimum is taken in 64 bits, so a huge request is capped before it is narrowed; 400 bytes
  // at 4 a frame hold 100 of 128 asked.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(asked, maxBytes / frameBytes));
}

std::uint64_t GraphCycles::Rendered(std::uint64_t ticks, std::uint32_t graphRate,
                                    std::uint32_t frames, std::uint32_t streamRate) {
  // Judged by the previous render's slack, so this comes before the updates below; past the slack,
  // the whole gap counts.
  const std::uint64_t missed = next_ != 0 && ticks > next_ + slack_ ? ticks - next_ : 0;
  if (graphRate == streamRate || graphRate == 0 || streamRate == 0) {
    next_ = ticks + frames;
    slack_ = 0;
  } else {
    // Rounded to the nearest graph frame: 128 frames at 44100 on a 48000 graph advance it by 139,
    // with a slack of 3.
    next_ = ticks + (std::uint64_t{frames} * graphRate + streamRate / 2) / streamRate;
    slack_ = (graphRate + streamRate - 1) / streamRate + 1;
  }
  return missed;
}

}  // namespace audio
