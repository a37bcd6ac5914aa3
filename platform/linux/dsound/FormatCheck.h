// Checks of PCM formats and buffer descriptions, with the error codes DirectSound gives for them.
#pragma once

#include "linux/Win32Internal.h"
#include "linux/mixer/Mixer.h"

namespace dsound {

// A format for the output: PCM mono or stereo of 8 or 16 bits.
HRESULT CheckPrimaryFormat(const WAVEFORMATEX* format);
// A whole description, primary or secondary; a secondary buffer's format is PCM of 1 to 8 channels
// and 8, 16, 24 or 32 bits.
HRESULT CheckBufferDesc(const DSBUFFERDESC* desc);

mixer::PcmFormat ToPcmFormat(const WAVEFORMATEX& format);

}  // namespace dsound
