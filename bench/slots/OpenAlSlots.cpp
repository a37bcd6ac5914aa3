// The side-by-side benchmark's workload on OpenAL Soft: N sources, each with a buffer of its own
// holding the same one second of 16-bit stereo, all looping, on the default device at 44100 Hz.
// Command line: SLOTS RATE SECONDS [loop]; writes playing.txt ("playing K of N") once all play,
// then keeps playing for SECONDS: asleep, or with "loop" in 3 ms sleeps, pass after pass, as the
// drum pad's message loop sleeps, so that the whole process can be set beside our program's. The
// resampler and the source limit come from ALSOFT_CONF's file.
#include <al.h>
#include <alc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "bench/slots/SlotSound.h"

namespace {

bool WriteStatus(int playing, int slots) {
  std::FILE* f = std::fopen("playing.txt", "w");
  if (f == nullptr) return false;
  std::fprintf(f, "playing %d of %d\n", playing, slots);
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && !(argc == 5 && std::strcmp(argv[4], "loop") == 0)) return 2;
  const bool loop = argc == 5;
  const int slots = std::atoi(argv[1]);
  const int rate = std::atoi(argv[2]);
  const int seconds = std::atoi(argv[3]);
  if (slots < 0 || rate <= 0 || seconds < 0) return 2;

  ALCdevice* device = alcOpenDevice(nullptr);
  if (device == nullptr) return 1;
  const ALCint attributes[] = {ALC_FREQUENCY, 44100, ALC_STEREO_SOURCES, slots, 0};
  ALCcontext* context = alcCreateContext(device, attributes);
  if (context == nullptr || !alcMakeContextCurrent(context)) return 1;

  const std::vector<std::int16_t> sound = slots::MakeSlotSound(static_cast<std::uint32_t>(rate));
  std::vector<ALuint> buffers(slots), sources(slots);
  int playing = 0;
  for (; playing < slots; ++playing) {
    alGetError();
    alGenBuffers(1, &buffers[playing]);
    alBufferData(buffers[playing], AL_FORMAT_STEREO16, sound.data(),
                 static_cast<ALsizei>(sound.size() * sizeof sound[0]), rate);
    alGenSources(1, &sources[playing]);
    if (alGetError() != AL_NO_ERROR) break;
    alSourcei(sources[playing], AL_BUFFER, static_cast<ALint>(buffers[playing]));
    alSourcei(sources[playing], AL_LOOPING, AL_TRUE);
  }
  if (playing > 0) alSourcePlayv(playing, sources.data());

  int status = WriteStatus(playing, slots) ? 0 : 3;
  if (status == 0 && loop) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
  } else if (status == 0) {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
  }

  if (playing > 0) {
    alSourceStopv(playing, sources.data());
    alDeleteSources(playing, sources.data());
  }
  alDeleteBuffers(static_cast<ALsizei>(buffers.size()), buffers.data());
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(context);
  alcCloseDevice(device);
  if (playing != slots) status = 4;
  return status;
}
