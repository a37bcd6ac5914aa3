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
  const RenderSource source = {mixer.OutputFormat(), &AudioOutput::Render, this};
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

}  // namespace audio
