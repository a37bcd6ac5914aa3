// The mixer as what an output plays: renders it for the output's thread and counts the frames
// handed over since the output opened, less those rendered again.
#pragma once

#include <atomic>
#include <cstdint>

#include "linux/audio/RenderSource.h"
#include "linux/mixer/Mixer.h"

namespace audio {

class MixerSource final : public RenderSource {
 public:
  // On the control thread, while nothing renders: calls made while no output was open take effect
  // where this one starts.
  explicit MixerSource(mixer::Mixer& mixer);

  MixerSource(const MixerSource&) = delete;
  MixerSource& operator=(const MixerSource&) = delete;

  mixer::PcmFormat Format() const override { return mixer_.OutputFormat(); }
  void Render(void* out, std::uint32_t frames) override;
  void RenderHeld(void* out, std::uint32_t frames) override;
  std::uint64_t Rewind(std::uint64_t frame) override;
  std::uint64_t Head() const override { return mixer_.Head(); }
  void SetRate(std::uint32_t rate) override;

  // Frames handed over since the output opened, less those rendered again, counted at the rate
  // the mixer renders at now (a change of rate rescales them).
  std::uint64_t FramesRendered() const { return frames_.load(std::memory_order_relaxed); }

 private:
  mixer::Mixer& mixer_;
  std::uint64_t openedAt_;  // the mixer's head when the output opened, at the rate it renders at
  std::atomic<std::uint64_t> frames_{0};
};

}  // namespace audio
