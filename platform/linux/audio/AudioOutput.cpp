// The output opened from the outputs' table, and the render call every backend makes.
#include "linux/audio/AudioOutput.h"

#include <cstdlib>

#include "linux/audio/OutputChoice.h"

namespace audio {

AudioOutput::~AudioOutput() { Close(); }

bool AudioOutput::Open(mixer::Mixer& mixer) {
  Close();
  mixer_ = &mixer;
  frames_.store(0, std::memory_order_relaxed);
  whyNotOpen_.clear();
  // Calls made while no output was open take effect where this one starts.
  openedAt_ = mixer.Rewind(mixer.Head());
  const RenderSource source = {mixer.OutputFormat(), &AudioOutput::Render, this, &AudioOutput::RenderHeld,
                               &AudioOutput::Rewind, &AudioOutput::Head};
  backend_ = OpenOutput(Outputs(), std::getenv("SDL_AUDIODRIVER"), source, &whyNotOpen_);
  return backend_ != nullptr;
}

// Returns once the backend's thread has stopped calling Render for good.
void AudioOutput::Close() {
  if (backend_ == nullptr) return;
  backend_->Stop();
  backend_->Close();
  backend_.reset();
}

void AudioOutput::Rewrite() {
  if (backend_ != nullptr) backend_->Rewrite();
}

void AudioOutput::Render(void* self, void* out, std::uint32_t frames) {
  AudioOutput& output = *static_cast<AudioOutput*>(self);
  output.mixer_->Render(out, frames);
  output.frames_.fetch_add(frames, std::memory_order_relaxed);
}

void AudioOutput::RenderHeld(void* self, void* out, std::uint32_t frames) {
  AudioOutput& output = *static_cast<AudioOutput*>(self);
  output.mixer_->Render(out, frames, mixer::Mixer::Changes::kHold);
  output.frames_.fetch_add(frames, std::memory_order_relaxed);
}

std::uint64_t AudioOutput::Rewind(void* self, std::uint64_t frame) {
  AudioOutput& output = *static_cast<AudioOutput*>(self);
  const std::uint64_t head = output.mixer_->Rewind(frame);
  output.frames_.store(head - output.openedAt_, std::memory_order_relaxed);
  return head;
}

std::uint64_t AudioOutput::Head(void* self) { return static_cast<AudioOutput*>(self)->mixer_->Head(); }

}  // namespace audio
