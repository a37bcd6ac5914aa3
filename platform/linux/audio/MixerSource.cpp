// The render calls every output makes, into the mixer.
#include "linux/audio/MixerSource.h"

namespace audio {

MixerSource::MixerSource(mixer::Mixer& mixer)
    : mixer_(mixer), openedAt_(mixer.Rewind(mixer.Head())) {}

RenderSource MixerSource::Source() {
  return {mixer_.OutputFormat(),    &MixerSource::Render, this,
          &MixerSource::RenderHeld, &MixerSource::Rewind, &MixerSource::Head};
}

void MixerSource::Render(void* self, void* out, std::uint32_t frames) {
  MixerSource& source = *static_cast<MixerSource*>(self);
  source.mixer_.Render(out, frames);
  source.frames_.fetch_add(frames, std::memory_order_relaxed);
}

void MixerSource::RenderHeld(void* self, void* out, std::uint32_t frames) {
  MixerSource& source = *static_cast<MixerSource*>(self);
  source.mixer_.Render(out, frames, mixer::Mixer::Changes::kHold);
  source.frames_.fetch_add(frames, std::memory_order_relaxed);
}

std::uint64_t MixerSource::Rewind(void* self, std::uint64_t frame) {
  MixerSource& source = *static_cast<MixerSource*>(self);
  const std::uint64_t head = source.mixer_.Rewind(frame);
  source.frames_.store(head - source.openedAt_, std::memory_order_relaxed);
  return head;
}

std::uint64_t MixerSource::Head(void* self) {
  return static_cast<MixerSource*>(self)->mixer_.Head();
}

}  // namespace audio
