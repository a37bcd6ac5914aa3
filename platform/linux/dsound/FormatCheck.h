// Checks of PCM formats and buffer descriptions, with the error codes DirectSound gives for them.
#pragma once

#include "linux/Win32.h"
#include "linux/mixer/Mixer.h"

namespace dsound {

// The output format before the program sets one: DirectSound's default of 22050 Hz, 8-bit stereo.
constexpr mixer::PcmFormat kDefaultOutputFormat = {22050, 2, 8};

// A format for a secondary buffer: PCM of 1 to 8 channels and 8, 16, 24 or 32 bits.
HRESULT CheckSecondaryFormat(const WAVEFORMATEX* format);
// A format for the output: PCM mono or stereo of 8 or 16 bits.
HRESULT CheckPrimaryFormat(const WAVEFORMATEX* format);
// A whole description, primary or secondary.
HRESULT CheckBufferDesc(const DSBUFFERDESC* desc);

mixer::PcmFormat ToPcmFormat(const WAVEFORMATEX& format);

}  // namespace dsound
