// The choice of backend, made once at Open, and the render call every backend makes.
#include "linux/audio/AudioOutput.h"

#include "linux/audio/PipeWireOutput.h"
#include "linux/audio/PulseOutput.h"
#include "linux/audio/SdlOutput.h"

namespace audio {

AudioOutput::~AudioOutput() { Close(); }

bool AudioOutput::Open(mixer::Mixer& mixer) {
  Close();
  mixer_ = &mixer;
  frames_.store(0, std::memory_order_relaxed);
  whyNotOpen_.clear();
  const RenderSource source = {mixer.OutputFormat(), &AudioOutput::Render, this};
  if (!SdlOutput::DriverRequested()) {
    // PipeWire's own stream first: through pipewire-pulse a stream waits a whole graph period
    // longer, and PulseAudio itself serves no PipeWire socket.
    std::string why;
    auto pipewire = std::make_unique<PipeWireOutput>();
    if (pipewire->Open(source, &why)) {
      pipewire->Start();
      backend_ = std::move(pipewire);
      return true;
    }
    whyNotOpen_ = "PipeWire (" + why + ")";
    backend_ = PulseOutput::Open(source, &why);
    if (backend_ != nullptr) return true;
    whyNotOpen_ += ", PulseAudio (" + why + ")";
  }
  std::string why;
  backend_ = SdlOutput::Open(source, &why);
  if (backend_ != nullptr) return true;
  whyNotOpen_ += (whyNotOpen_.empty() ? "" : ", ") + why;
  return false;
}

// Returns once the backend's thread has stopped calling Render for good.
void AudioOutput::Close() { backend_.reset(); }

void AudioOutput::Render(void* self, void* out, std::uint32_t frames) {
  AudioOutput& output = *static_cast<AudioOutput*>(self);
  output.mixer_->Render(out, frames);
  output.frames_.fetch_add(frames, std::memory_order_relaxed);
}

}  // namespace audio
