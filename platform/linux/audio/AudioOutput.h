// The default sound output through SDL2's audio: its callback asks the mixer core for each period.
#pragma once

#include <atomic>
#include <cstdint>

#include "linux/mixer/Mixer.h"

namespace audio {

// Frames per output period: a started sound reaches the output within one period (5.8 ms at 44100 Hz).
constexpr std::uint32_t kPeriodFrames = 256;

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
  bool IsOpen() const { return device_ != 0; }

  // Frames handed to the output since it was last opened.
  std::uint64_t FramesRendered() const { return frames_.load(std::memory_order_relaxed); }

 private:
  static void Render(void* self, std::uint8_t* stream, int bytes);

  mixer::Mixer* mixer_ = nullptr;
  std::uint32_t device_ = 0;
  std::uint32_t frameBytes_ = 0;
  bool subsystemStarted_ = false;
  std::atomic<std::uint64_t> frames_{0};
};

}  // namespace audio
