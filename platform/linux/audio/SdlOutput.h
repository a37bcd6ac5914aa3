// The output through SDL2's audio, for sound cards reached through ALSA and for the drivers that
// SDL_AUDIODRIVER names (the tests' "dummy" and "disk").
#pragma once

#include <memory>
#include <string>

#include "linux/audio/Backend.h"

namespace audio {

class SdlOutput final : public Backend {
 public:
  // Whether SDL_AUDIODRIVER names a driver: then SDL's audio is the only output tried.
  static bool DriverRequested();

  // Opens the driver SDL_AUDIODRIVER names, or else the first of ALSA and PipeWire that opens.
  // nullptr when none does; `why` then says, for each driver tried, what stopped it.
  static std::unique_ptr<SdlOutput> Open(const RenderSource& source, std::string* why);
  ~SdlOutput() override;
  // Its queue is one period: what is rendered next has the change.
  void Rewrite() override {}

 private:
  SdlOutput() = default;
  static void Render(void* self, std::uint8_t* stream, int bytes);
  bool OpenDevice(const RenderSource& source, std::string* why);

  RenderSource source_{};
  std::uint32_t frameBytes_ = 0;
  std::uint32_t device_ = 0;
};

}  // namespace audio
