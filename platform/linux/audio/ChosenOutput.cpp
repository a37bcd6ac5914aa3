// The output opened from the outputs' table, playing the mixer.
#include "linux/audio/ChosenOutput.h"

#include <cstdlib>

#include "linux/audio/OutputChoice.h"

namespace audio {

ChosenOutput::~ChosenOutput() { Close(); }

bool ChosenOutput::Open(mixer::Mixer& mixer) {
  Close();
  whyNotOpen_.clear();
  source_ = std::make_unique<MixerSource>(mixer);
  output_ = OpenOutput(Outputs(), std::getenv("SDL_AUDIODRIVER"), *source_, &whyNotOpen_);
  return output_ != nullptr;
}

// Returns once the output's thread has stopped calling the source for good.
void ChosenOutput::Close() {
  if (output_ == nullptr) return;
  output_->Stop();
  output_->Close();
  output_.reset();
}

void ChosenOutput::Rewrite() {
  if (output_ != nullptr) output_->Rewrite();
}

}  // namespace audio
