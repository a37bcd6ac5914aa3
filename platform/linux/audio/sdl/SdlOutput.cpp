// SDL2 audio glue: opens the default device of one SDL driver and renders from SDL's audio
// callback, which runs on SDL's audio thread.
#include "linux/audio/sdl/SdlOutput.h"

#include <SDL.h>
#include <dlfcn.h>
#include <glob.h>

#include <cstring>

#include "linux/audio/OutputMakers.h"

namespace audio {
namespace {

// With no sound card the ALSA library prints its own error lines on standard error while SDL
// looks for a device; what failed is told once, by whoever gives up on the output. The library
// is the one SDL loads; the handler is set before SDL first tries it.
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsaLibrary() {
  static const bool silenced = [] {
    void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    auto set = reinterpret_cast<SetHandler>(dlsym(library, "snd_lib_error_set_handler"));
    return set != nullptr && set(&IgnoreAlsaError) == 0;
  }();
  (void)silenced;
}

// SDL's period: one render call each (5.8 ms at 44100 Hz), which SDL gives when asked.
constexpr std::uint16_t kSdlPeriodFrames = kPeriodFrames;

bool HasSoundCard() {
  glob_t found;
  const bool any = glob("/dev/snd/pcmC*", 0, nullptr, &found) == 0;
  globfree(&found);
  return any;
}

// The mixer's output samples as SDL names them; false for samples SDL has no name for.
bool ToSdlFormat(const mixer::PcmFormat& format, SDL_AudioFormat* sdlFormat) {
  const std::optional<mixer::OutputEncoding> encoding = mixer::OutputEncodingOf(format);
  if (!encoding) return false;
  switch (*encoding) {
    case mixer::OutputEncoding::kUnsigned8:
      *sdlFormat = AUDIO_U8;
      return true;
    case mixer::OutputEncoding::kSigned16:
      *sdlFormat = AUDIO_S16SYS;
      return true;
  }
  return false;
}

}  // namespace

bool SdlOutput::Open(RenderSource& source, std::string* why) {
  Close();
  const mixer::PcmFormat format = source.Format();
  SDL_AudioSpec wanted;
  SDL_zero(wanted);
  if (!ToSdlFormat(format, &wanted.format)) {
    *why = NoFormatFor("SDL", format);
    return false;
  }
  wanted.freq = static_cast<int>(format.samplesPerSec);
  wanted.channels = static_cast<Uint8>(format.channels);
  wanted.samples = kSdlPeriodFrames;
  wanted.callback = &SdlOutput::Render;
  wanted.userdata = this;
  source_ = &source;
  frameBytes_ = format.FrameBytes();

  SilenceAlsaLibrary();
  // The driver is chosen here, whatever SDL_AUDIODRIVER says: it named this output, or none.
  SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver_, SDL_HINT_OVERRIDE);
  const bool started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  SDL_ResetHint(SDL_HINT_AUDIODRIVER);
  // No allowed changes: SDL converts to whatever the device takes, so the format set here is the
  // format the program hears. The device starts paused: Start plays it.
  SDL_AudioSpec obtained;
  if (started) device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (device_ != 0) return true;
  const bool noCard = std::strcmp(driver_, "alsa") == 0 && !HasSoundCard();
  *why = noCard ? "no sound card" : started ? SDL_GetError() : "not available";
  if (started) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return false;
}

void SdlOutput::Start() { SDL_PauseAudioDevice(device_, 0); }

// SDL pauses under the device's lock, which its thread holds while the callback runs.
void SdlOutput::Stop() { SDL_PauseAudioDevice(device_, 1); }

void SdlOutput::Close() {
  if (device_ == 0) return;
  // Returns once the callback has finished for good.
  SDL_CloseAudioDevice(device_);
  device_ = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlOutput::Render(void* self, std::uint8_t* stream, int bytes) {
  SdlOutput& output = *static_cast<SdlOutput*>(self);
  output.source_->Render(stream, static_cast<std::uint32_t>(bytes) / output.frameBytes_);
}

std::unique_ptr<Output> MakeSdlOutput(const char* driver) {
  return std::make_unique<SdlOutput>(driver);
}

}  // namespace audio
