// The mixer as what an output plays: renders it for the output's thread and counts the frames
// handed over since the output opened, less those rendered again.
#pragma once

#include <atomic>
#include <cstdint>

#include "linux/audio/RenderSource.h"
#include "linux/mixer/Mixer.h"

namespace audio {

class MixerSource {
 public:
  // On the control thread, while nothing renders: calls made while no output was open take effect
  // where this one starts.
  explicit MixerSource(mixer::Mixer& mixer);

  MixerSource(const MixerSource&) = delete;
  MixerSource& operator=(const MixerSource&) = delete;

  // Calls back into this object: valid while it lives.
  RenderSource Source();
  // Frames handed over since the output opened, less those rendered again, counted at the rate
  // the mixer renders at now (a change of rate rescales them).
  std::uint64_t FramesRendered() const { return frames_.load(std::memory_order_relaxed); }

 private:
  static void Render(void* self, void* out, std::uint32_t frames);
  static void RenderHeld(void* self, void* out, std::uint32_t frames);
  static std::uint64_t Rewind(void* self, std::uint64_t frame);
  static std::uint64_t Head(void* self);
  static void SetRate(void* self, std::uint32_t rate);

  mixer::Mixer& mixer_;
  std::uint64_t openedAt_;  // the mixer's head when the output opened, at the rate it renders at
  std::atomic<std::uint64_t> frames_{0};
};

}  // namespace audio
