// The outputs' table: a new output is one file, its maker in OutputMakers.h and one row here.
#include "linux/audio/OutputChoice.h"

#include "linux/audio/OutputMakers.h"

namespace audio {
namespace {

template <const char* kSdlDriver>
std::unique_ptr<Output> MakeSdl() {
  return MakeSdlOutput(kSdlDriver);
}

constexpr char kAlsa[] = "alsa", kDummy[] = "dummy", kDisk[] = "disk";

}  // namespace

const std::vector<OutputRow>& Outputs() {
  // PipeWire's own protocol first: through pipewire-pulse a stream's period is at least 256
  // frames at 48000 Hz, through its own a short one (README, "PipeWire"); PulseAudio itself serves
  // no PipeWire socket, and a PipeWire without an audio sink (one that serves only the screen)
  // leaves the sound to PulseAudio. Our PipeWire output also takes the place of SDL's. SDL's own
  // PulseAudio driver is not among SDL's: our PulseAudio output serves its clients. SDL's
  // placeholders (the tests' "dummy", and "disk", which writes a file) play to no one, so only
  // when named.
  static const std::vector<OutputRow> rows = {
      {"PipeWire", false, &MakePipeWireOutput}, {"PulseAudio", false, &MakePulseOutput},
      {"ALSA", false, &MakeSdl<kAlsa>},         {"dummy", true, &MakeSdl<kDummy>},
      {"disk", true, &MakeSdl<kDisk>},
  };
  return rows;
}

}  // namespace audio
