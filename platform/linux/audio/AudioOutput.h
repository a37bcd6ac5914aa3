// The sound output our DirectSound plays through: PipeWire's or PulseAudio's own client library
// where a server answers, SDL2's audio otherwise, chosen once at Open behind one small backend
// interface.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "linux/audio/Backend.h"
#include "linux/mixer/Mixer.h"

namespace audio {

class AudioOutput {
 public:
  AudioOutput() = default;
  ~AudioOutput();

  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Opens the output in the mixer's output format and starts rendering. Fails when there is no
  // real output: SDL's placeholder drivers count only when SDL_AUDIODRIVER names them.
  bool Open(mixer::Mixer& mixer);
  // Stops rendering and closes the output; the mixer may then change its output format.
  void Close();
  bool IsOpen() const { return backend_ != nullptr; }
  // After a failed Open: each output tried and what stopped it, as one line of text.
  const std::string& WhyNotOpen() const { return whyNotOpen_; }

  // Frames handed to the output since it was last opened.
  std::uint64_t FramesRendered() const { return frames_.load(std::memory_order_relaxed); }

 private:
  static void Render(void* self, void* out, std::uint32_t frames);

  mixer::Mixer* mixer_ = nullptr;
  std::unique_ptr<Backend> backend_;
  std::string whyNotOpen_;
  std::atomic<std::uint64_t> frames_{0};
};

}  // namespace audio
