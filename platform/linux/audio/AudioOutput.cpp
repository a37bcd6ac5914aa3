// The output opened from the outputs' table, playing the mixer.
#include "linux/audio/AudioOutput.h"

#include <cstdlib>

#include "linux/audio/OutputChoice.h"

namespace audio {

AudioOutput::~AudioOutput() { Close(); }

bool AudioOutput::Open(mixer::Mixer& mixer) {
  Close();
  whyNotOpen_.clear();
  source_ = std::make_unique<MixerSource>(mixer);
  backend_ = OpenOutput(Outputs(), std::getenv("SDL_AUDIODRIVER"), source_->Source(), &whyNotOpen_);
  return backend_ != nullptr;
}

// Returns once the backend's thread has stopped calling the source for good.
void AudioOutput::Close() {
  if (backend_ == nullptr) return;
  backend_->Stop();
  backend_->Close();
  backend_.reset();
}

void AudioOutput::Rewrite() {
  if (backend_ != nullptr) backend_->Rewrite();
}

}  // namespace audio
