// What a DirectSound object and its buffers share: the mixer, the output and the co-operative
// level. Every buffer holds it, so buffers and their device may be released in any order. All of
// them are used from the program's thread (the threads of our sound: Mixer.h).
#pragma once

#include "linux/Win32Internal.h"
#include "linux/audio/ChosenOutput.h"
#include "linux/mixer/Mixer.h"
#include "linux/mixer/SampleMemory.h"

namespace dsound {

class PrimaryBuffer;

// How far a buffer's write cursor runs ahead of its play cursor, in output frames: a render under
// way writes up to one period past the play cursor.
constexpr std::uint32_t kWriteLeadFrames = audio::kPeriodFrames;

// The output format before the program sets one: DirectSound's default of 22050 Hz, 8-bit stereo.
constexpr mixer::PcmFormat kDefaultOutputFormat = {22050, 2, 8};

struct DeviceState {
  explicit DeviceState(mixer::PcmFormat outputFormat)
      : primaryFormat(outputFormat), mixer(outputFormat) {}

  // The primary buffer's format as the program set it. The mixer writes its channels and samples
  // at the rate the output's server plays at (the output sets it), so that every sound is
  // resampled once; what the program sees is in this format's terms.
  mixer::PcmFormat primaryFormat;
  mixer::SampleMemory samples;  // the secondary buffers' sample bytes, which the mixer reads
  mixer::Mixer mixer;
  audio::ChosenOutput
      output;  // after the mixer: closed, and its callback finished, before the mixer goes
  // Before SetCooperativeLevel the device acts at the normal level, as DirectSound 8 does under
  // Wine: buffers can be made and played, the output format cannot be set.
  DWORD level = DSSCL_NORMAL;
  PrimaryBuffer* primary = nullptr;  // the one primary buffer while it exists; holds no reference
};

}  // namespace dsound
