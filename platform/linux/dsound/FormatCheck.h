// Checks of sample formats and buffer descriptions, with the error codes DirectSound gives for
// them.
#pragma once

#include "linux/Win32Internal.h"
#include "linux/mixer/PcmFormat.h"

namespace dsound {

// A format for the output: PCM that the mixer writes.
HRESULT CheckPrimaryFormat(const WAVEFORMATEX* format);
// A whole description, primary or secondary; a secondary buffer's format is integer PCM or 32-bit
// floats that the mixer plays.
HRESULT CheckBufferDesc(const DSBUFFERDESC* desc);

mixer::PcmFormat ToPcmFormat(const WAVEFORMATEX& format);

}  // namespace dsound
