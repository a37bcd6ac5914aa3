// SDL2 audio glue: opens the default output device and renders the mixer from SDL's audio callback.
#include "linux/audio/AudioOutput.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

namespace audio {
namespace {

// Drivers that reach a sound card or a sound server. SDL falls back to no other drivers unless told
// to through SDL_AUDIODRIVER, which is how tests pick "dummy" or "disk".
bool IsRealOutputDriver(const char* name) {
  static const char* const kDrivers[] = {"pulseaudio", "pipewire", "alsa"};
  for (const char* driver : kDrivers)
    if (std::strcmp(name, driver) == 0) return true;
  return false;
}

bool DriverRequested() {
  const char* requested = SDL_getenv("SDL_AUDIODRIVER");
  return requested != nullptr && requested[0] != '\0';
}

// PulseAudio would keep only one 256-frame period (5.8 ms) queued for us, which a busy machine runs
// dry. 20 ms queued keeps the output whole and still starts a sound sooner than DirectSound on
// Windows does; a PULSE_LATENCY_MSEC of the user's own wins.
void AskForOutputQueue() { setenv("PULSE_LATENCY_MSEC", "20", 0); }

bool ToSdlFormat(std::uint16_t bitsPerSample, SDL_AudioFormat* format) {
  switch (bitsPerSample) {
    case 8: *format = AUDIO_U8; return true;
    case 16: *format = AUDIO_S16SYS; return true;
    case 32: *format = AUDIO_S32SYS; return true;
    default: return false;
  }
}

}  // namespace

AudioOutput::~AudioOutput() {
  Close();
  if (subsystemStarted_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool AudioOutput::Open(mixer::Mixer& mixer) {
  Close();
  if (!subsystemStarted_) {
    AskForOutputQueue();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    subsystemStarted_ = true;
  }
  const char* driver = SDL_GetCurrentAudioDriver();
  if (driver == nullptr || (!DriverRequested() && !IsRealOutputDriver(driver))) return false;

  const mixer::PcmFormat format = mixer.OutputFormat();
  SDL_AudioSpec wanted;
  SDL_zero(wanted);
  if (!ToSdlFormat(format.bitsPerSample, &wanted.format)) return false;
  wanted.freq = static_cast<int>(format.samplesPerSec);
  wanted.channels = static_cast<Uint8>(format.channels);
  wanted.samples = kPeriodFrames;
  wanted.callback = &AudioOutput::Render;
  wanted.userdata = this;

  mixer_ = &mixer;
  frameBytes_ = static_cast<std::uint32_t>(format.channels) * (format.bitsPerSample / 8);
  // No allowed changes: SDL converts to whatever the device takes, so the format set here is the
  // format the program hears.
  SDL_AudioSpec obtained;
  frames_.store(0, std::memory_order_relaxed);
  device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (device_ == 0) return false;
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void AudioOutput::Close() {
  if (device_ == 0) return;
  // Returns once the callback has finished for good.
  SDL_CloseAudioDevice(device_);
  device_ = 0;
}

// Runs on SDL's audio thread: no allocation, no locks, no I/O beyond what the mixer does.
void AudioOutput::Render(void* self, std::uint8_t* stream, int bytes) {
  AudioOutput& output = *static_cast<AudioOutput*>(self);
  const std::uint32_t frames = static_cast<std::uint32_t>(bytes) / output.frameBytes_;
  output.mixer_->Render(stream, frames);
  output.frames_.fetch_add(frames, std::memory_order_relaxed);
}

}  // namespace audio
