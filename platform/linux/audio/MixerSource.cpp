// The render calls every output makes, into the mixer.
#include "linux/audio/MixerSource.h"

namespace audio {

MixerSource::MixerSource(mixer::Mixer& mixer)
    : mixer_(mixer), openedAt_(mixer.Rewind(mixer.Head())) {}

RenderSource MixerSource::Source() {
  return {mixer_.OutputFormat(),    &MixerSource::Render, this,
          &MixerSource::RenderHeld, &MixerSource::Rewind, &MixerSource::Head,
          &MixerSource::SetRate};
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

// The frames counted so far stand for as long a time at the new rate; the head's count goes on
// from where it is.
void MixerSource::SetRate(void* self, std::uint32_t rate) {
  MixerSource& source = *static_cast<MixerSource*>(self);
  mixer::PcmFormat format = source.mixer_.OutputFormat();
  if (format.samplesPerSec == rate) return;
  const std::uint64_t frames =
      source.frames_.load(std::memory_order_relaxed) * rate / format.samplesPerSec;
  format.samplesPerSec = rate;
  source.mixer_.SetOutputFormat(format);
  source.openedAt_ = source.mixer_.Head() - frames;
  source.frames_.store(frames, std::memory_order_relaxed);
}

}  // namespace audio
