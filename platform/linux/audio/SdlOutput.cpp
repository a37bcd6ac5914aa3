// SDL2 audio glue: opens the default device of one SDL driver and renders from SDL's audio
// callback, which runs on SDL's audio thread.
#include "linux/audio/SdlOutput.h"

#include <SDL.h>
#include <dlfcn.h>
#include <glob.h>

namespace audio {
namespace {

// The drivers tried, in SDL's own order, when none is named: those that reach a sound card or a
// sound server other than PulseAudio, whose clients the PulseAudio output serves itself.
struct Driver {
  const char* sdlName;
  const char* shownName;
};
constexpr Driver kDrivers[] = {{"alsa", "ALSA"}, {"pipewire", "PipeWire"}};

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

bool HasSoundCard() {
  glob_t found;
  const bool any = glob("/dev/snd/pcmC*", 0, nullptr, &found) == 0;
  globfree(&found);
  return any;
}

bool ToSdlFormat(std::uint16_t bitsPerSample, SDL_AudioFormat* format) {
  switch (bitsPerSample) {
    case 8: *format = AUDIO_U8; return true;
    case 16: *format = AUDIO_S16SYS; return true;
    default: return false;
  }
}

void Append(std::string* why, const char* driver, const char* reason) {
  if (!why->empty()) *why += ", ";
  *why += driver;
  *why += " (";
  *why += reason;
  *why += ")";
}

}  // namespace

bool SdlOutput::DriverRequested() {
  const char* requested = SDL_getenv("SDL_AUDIODRIVER");
  return requested != nullptr && requested[0] != '\0';
}

std::unique_ptr<SdlOutput> SdlOutput::Open(const RenderSource& source, std::string* why) {
  SilenceAlsaLibrary();
  std::unique_ptr<SdlOutput> output(new SdlOutput());
  if (DriverRequested()) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      Append(why, SDL_getenv("SDL_AUDIODRIVER"), SDL_GetError());
      return nullptr;
    }
    if (output->OpenDevice(source, why)) return output;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  for (const Driver& driver : kDrivers) {
    SDL_SetHint(SDL_HINT_AUDIODRIVER, driver.sdlName);
    const bool started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    std::string reason;
    if (started && output->OpenDevice(source, &reason)) return output;
    if (started) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    const bool noCard = std::string(driver.sdlName) == "alsa" && !HasSoundCard();
    Append(why, driver.shownName, noCard ? "no sound card" : started ? reason.c_str() : "not available");
  }
  return nullptr;
}

bool SdlOutput::OpenDevice(const RenderSource& source, std::string* why) {
  SDL_AudioSpec wanted;
  SDL_zero(wanted);
  if (!ToSdlFormat(source.format.bitsPerSample, &wanted.format)) {
    *why = "unsupported output format";
    return false;
  }
  wanted.freq = static_cast<int>(source.format.samplesPerSec);
  wanted.channels = static_cast<Uint8>(source.format.channels);
  wanted.samples = kPeriodFrames;
  wanted.callback = &SdlOutput::Render;
  wanted.userdata = this;
  source_ = source;
  frameBytes_ = source.format.FrameBytes();
  // No allowed changes: SDL converts to whatever the device takes, so the format set here is the
  // format the program hears.
  SDL_AudioSpec obtained;
  device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (device_ == 0) {
    *why = SDL_GetError();
    return false;
  }
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

SdlOutput::~SdlOutput() {
  if (device_ == 0) return;
  // Returns once the callback has finished for good.
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlOutput::Render(void* self, std::uint8_t* stream, int bytes) {
  SdlOutput& output = *static_cast<SdlOutput*>(self);
  output.source_.render(output.source_.context, stream, static_cast<std::uint32_t>(bytes) / output.frameBytes_);
}

}  // namespace audio
