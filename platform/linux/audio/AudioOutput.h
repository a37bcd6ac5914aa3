// The sound output our DirectSound plays through: the first of the outputs' table that opens
// (OutputChoice.h), chosen once at Open, behind the backend interface (Backend.h).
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

  // Opens the output in the mixer's output format and starts rendering: the output SDL_AUDIODRIVER
  // names when it is set, else the first real one that opens (placeholders count only when named).
  bool Open(mixer::Mixer& mixer);
  // Stops rendering and closes the output; the mixer may then change its output format.
  void Close();
  bool IsOpen() const { return backend_ != nullptr; }
  // After a failed Open: each output tried and what stopped it, as one line of text.
  const std::string& WhyNotOpen() const { return whyNotOpen_; }

  // The mix has changed from now on: the open output renders again what it has queued and not
  // yet played, if it can. Constant time: it only signals the output's thread.
  void Rewrite();

  // Frames handed to the output since it was last opened, less those it rendered again.
  std::uint64_t FramesRendered() const { return frames_.load(std::memory_order_relaxed); }

 private:
  static void Render(void* self, void* out, std::uint32_t frames);
  static void RenderHeld(void* self, void* out, std::uint32_t frames);
  static std::uint64_t Rewind(void* self, std::uint64_t frame);
  static std::uint64_t Head(void* self);

  mixer::Mixer* mixer_ = nullptr;
  std::uint64_t openedAt_ = 0;  // the mixer's head when the output opened
  std::unique_ptr<Backend> backend_;
  std::string whyNotOpen_;
  std::atomic<std::uint64_t> frames_{0};
};

}  // namespace audio
