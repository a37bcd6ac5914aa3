// The sound table: which file goes into which sound slot, and which key plays it.
#pragma once

#include "platform/Platform.h"

struct SoundFile {
  int nSlot;
  const char* szPath;
};

// Loaded in this order at start-up; slot 0 is the background music, looping for the whole run.
constexpr SoundFile kSoundFiles[] = {
    {0, "bgm.wav"}, {1, "closehihat.wav"}, {2, "openhihat.wav"}, {3, "snare.wav"}, {4, "bass.wav"},
};

constexpr int kMusicSlot = 0;

struct DrumKey {
  int nVirtualKey;
  int nSlot;
};

// Served in this order within one pass of the main loop.
constexpr DrumKey kDrumKeys[] = {
    {'V', 2},  // open hi-hat
    {'C', 1},  // closed hi-hat
    {'X', 3},  // snare
    {'Z', 4},  // bass drum
};
