// The outputs' table: a new backend is one file and one row here.
#include "linux/audio/OutputChoice.h"

#include "linux/audio/PulseOutput.h"
#include "linux/audio/SdlOutput.h"

namespace audio {
namespace {

template <const char* kSdlDriver>
std::unique_ptr<Backend> MakeSdl() {
  return std::make_unique<SdlOutput>(kSdlDriver);
}

std::unique_ptr<Backend> MakePulse() { return std::make_unique<PulseOutput>(); }

constexpr char kAlsa[] = "alsa", kPipeWire[] = "pipewire", kDummy[] = "dummy", kDisk[] = "disk";

}  // namespace

const std::vector<OutputRow>& Outputs() {
  // PulseAudio first: PipeWire desktops serve it too, through pipewire-pulse. SDL's own PulseAudio
  // driver is not among SDL's: our PulseAudio output serves its clients. SDL's placeholders (the
  // tests' "dummy", and "disk", which writes a file) play to no one, so only when named.
  static const std::vector<OutputRow> rows = {
      {"PulseAudio", false, &MakePulse},     {"ALSA", false, &MakeSdl<kAlsa>},
      {"PipeWire", false, &MakeSdl<kPipeWire>}, {"dummy", true, &MakeSdl<kDummy>},
      {"disk", true, &MakeSdl<kDisk>},
  };
  return rows;
}

}  // namespace audio
