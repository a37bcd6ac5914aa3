// What a DirectSound object and its buffers share: the mixer, the output and the co-operative level.
// Every buffer holds it, so buffers and their device may be released in any order.
#pragma once

#include "linux/Win32.h"
#include "linux/audio/AudioOutput.h"
#include "linux/mixer/Mixer.h"

namespace dsound {

// The level before SetCooperativeLevel: no buffers may be made yet.
constexpr DWORD kNoLevel = 0;

struct DeviceState {
  explicit DeviceState(mixer::PcmFormat outputFormat) : mixer(outputFormat) {}

  mixer::Mixer mixer;
  audio::AudioOutput output;  // after the mixer: closed, and its callback finished, before the mixer goes
  DWORD level = kNoLevel;
  IDirectSoundBuffer* primary = nullptr;  // the one primary buffer while it exists; holds no reference
};

}  // namespace dsound
