// The output through one of SDL2's audio drivers: ALSA for sound cards, and the placeholders the
// tests name ("dummy", and "disk", which writes a file). PipeWire and PulseAudio have outputs of
// our own, which the outputs' table tries first.
#pragma once

#include <string>

#include "linux/audio/Output.h"

namespace audio {

class SdlOutput final : public Output {
 public:
  // `driver` is SDL's name of the driver, as SDL_AUDIODRIVER takes it.
  explicit SdlOutput(const char* driver) : driver_(driver) {}
  ~SdlOutput() override { Close(); }

  bool Open(RenderSource& source, std::string* why) override;
  void Start() override;
  void Stop() override;
  // SDL asks for one short period at a time: nothing queued to render again.
  void Rewrite() override {}
  void Close() override;

 private:
  static void Render(void* self, std::uint8_t* stream, int bytes);

  const char* driver_;
  RenderSource* source_ = nullptr;
  std::uint32_t frameBytes_ = 0;
  std::uint32_t device_ = 0;
};

}  // namespace audio
