// The render calls every output makes, into the mixer.
#include "linux/audio/MixerSource.h"

namespace audio {

MixerSource::MixerSource(mixer::Mixer& mixer)
    : mixer_(mixer), openedAt_(mixer.Rewind(mixer.Head())) {}

void MixerSource::Render(void* out, std::uint32_t frames) {
  mixer_.Render(out, frames);
  frames_.fetch_add(frames, std::memory_order_relaxed);
}

void MixerSource::RenderHeld(void* out, std::uint32_t frames) {
  mixer_.Render(out, frames, mixer::Mixer::Changes::kHold);
  frames_.fetch_add(frames, std::memory_order_relaxed);
}

std::uint64_t MixerSource::Rewind(std::uint64_t frame) {
  const std::uint64_t head = mixer_.Rewind(frame);
  frames_.store(head - openedAt_, std::memory_order_relaxed);
  return head;
}

// The frames counted so far stand for as long a time at the new rate; the head's count goes on
// from where it is.
void MixerSource::SetRate(std::uint32_t rate) {
  mixer::PcmFormat format = mixer_.OutputFormat();
  if (format.samplesPerSec == rate) return;
  const std::uint64_t frames =
      frames_.load(std::memory_order_relaxed) * rate / format.samplesPerSec;
  format.samplesPerSec = rate;
  mixer_.SetOutputFormat(format);
  openedAt_ = mixer_.Head() - frames;
  frames_.store(frames, std::memory_order_relaxed);
}

}  // namespace audio
