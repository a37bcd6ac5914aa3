// The floor of the suite's key-to-sound figures: a bare SDL2 drum pad. Its window takes Z, X, C
// and V and plays the kit's drums (from the working folder) over its looping bgm.wav through
// SDL2's audio with a 256-frame buffer, mixed in the audio callback by plain addition; a key
// pressed again restarts its drum. Escape or closing the window ends it with 0.
// Usage: e2e_floor (in a folder holding the kit)
#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

struct Voice {
  std::vector<int16_t> samples;  // interleaved stereo
  size_t at = 0;
  bool playing = false;
};

struct Pad {
  Voice music;
  Voice drums[4];  // Z, X, C, V
};

const char* const kDrumFiles[4] = {"bass.wav", "snare.wav", "closehihat.wav", "openhihat.wav"};
const SDL_Keycode kDrumKeys[4] = {SDLK_z, SDLK_x, SDLK_c, SDLK_v};

bool load(const char* file, const SDL_AudioSpec& device, Voice& voice) {
  SDL_AudioSpec spec;
  Uint8* data = nullptr;
  Uint32 bytes = 0;
  if (SDL_LoadWAV(file, &spec, &data, &bytes) == nullptr) return false;
  SDL_AudioCVT convert;
  const int built = SDL_BuildAudioCVT(&convert, spec.format, spec.channels, spec.freq,
                                      device.format, device.channels, device.freq);
  std::vector<Uint8> buffer(size_t(bytes) * std::max(convert.len_mult, 1));
  std::copy(data, data + bytes, buffer.begin());
  SDL_FreeWAV(data);
  if (built < 0) return false;
  convert.buf = buffer.data();
  convert.len = int(bytes);
  if (built > 0 && SDL_ConvertAudio(&convert) != 0) return false;
  const size_t converted = built > 0 ? size_t(convert.len_cvt) : bytes;
  voice.samples.assign(reinterpret_cast<int16_t*>(buffer.data()),
                       reinterpret_cast<int16_t*>(buffer.data() + converted));
  return true;
}

void mix(void* data, Uint8* stream, int bytes) {
  auto& pad = *static_cast<Pad*>(data);
  auto* out = reinterpret_cast<int16_t*>(stream);
  for (int i = 0; i < bytes / 2; ++i) {
    int sum = 0;
    if (!pad.music.samples.empty()) {
      sum += pad.music.samples[pad.music.at];
      pad.music.at = (pad.music.at + 1) % pad.music.samples.size();
    }
    for (Voice& drum : pad.drums) {
      if (!drum.playing) continue;
      sum += drum.samples[drum.at];
      drum.playing = ++drum.at < drum.samples.size();
    }
    out[i] = int16_t(std::clamp(sum, -32768, 32767));
  }
}

}  // namespace

int main() {
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "e2e_floor: %s\n", SDL_GetError());
    return 1;
  }
  static Pad pad;
  SDL_AudioSpec want{};
  want.freq = 44100;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 256;
  want.callback = mix;
  want.userdata = &pad;
  SDL_AudioSpec device{};
  const SDL_AudioDeviceID output = SDL_OpenAudioDevice(nullptr, 0, &want, &device, 0);
  if (output == 0) {
    std::fprintf(stderr, "e2e_floor: no sound output: %s\n", SDL_GetError());
    return 1;
  }
  bool loaded = load("bgm.wav", device, pad.music);
  for (int d = 0; d < 4; ++d)
    loaded = loaded && load(kDrumFiles[d], device, pad.drums[d]) && !pad.drums[d].samples.empty();
  SDL_Window* window = loaded ? SDL_CreateWindow("e2e floor", 0, 0, 640, 480, 0) : nullptr;
  if (window == nullptr) {
    std::fprintf(stderr, "e2e_floor: %s\n", SDL_GetError());
    return 1;
  }
  SDL_PauseAudioDevice(output, 0);
  for (SDL_Event event; SDL_WaitEvent(&event);) {
    if (event.type == SDL_QUIT ||
        (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE))
      break;
    if (event.type != SDL_KEYDOWN || event.key.repeat) continue;
    for (int d = 0; d < 4; ++d) {
      if (event.key.keysym.sym != kDrumKeys[d]) continue;
      SDL_LockAudioDevice(output);
      pad.drums[d].at = 0;
      pad.drums[d].playing = true;
      SDL_UnlockAudioDevice(output);
    }
  }
  SDL_CloseAudioDevice(output);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
