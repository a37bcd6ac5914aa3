// Validation of formats and buffer descriptions, before any buffer is made.
#include "linux/dsound/FormatCheck.h"

namespace dsound {
namespace {

// The mixer says which formats it plays; DirectSound's codes say what was wrong with one. Samples
// are integer PCM or IEEE floats; compressed ones (ADPCM, mu-law, ...) are not played.
HRESULT CheckPcm(const WAVEFORMATEX* format, bool (*supportedLayout)(const mixer::PcmFormat&)) {
  if (format == nullptr) return DSERR_INVALIDPARAM;
  if (format->wFormatTag != WAVE_FORMAT_PCM && format->wFormatTag != WAVE_FORMAT_IEEE_FLOAT)
    return DSERR_BADFORMAT;
  const mixer::PcmFormat pcm = ToPcmFormat(*format);
  if (!supportedLayout(pcm)) return DSERR_BADFORMAT;
  if (format->nBlockAlign != pcm.FrameBytes()) return DSERR_INVALIDPARAM;
  if (!mixer::IsSampleRate(pcm.samplesPerSec)) return DSERR_INVALIDPARAM;
  return DS_OK;
}

HRESULT CheckSecondaryFormat(const WAVEFORMATEX* format) {
  return CheckPcm(format, mixer::IsSourceLayout);
}

HRESULT CheckPrimaryDesc(const DSBUFFERDESC& desc) {
  // Effects are for secondary buffers only; other flags are taken (and mean nothing here).
  if (desc.dwBufferBytes != 0 || desc.lpwfxFormat != nullptr ||
      (desc.dwFlags & DSBCAPS_CTRLFX) != 0)
    return DSERR_INVALIDPARAM;
  return DS_OK;
}

HRESULT CheckSecondaryDesc(const DSBUFFERDESC& desc) {
  const DWORD flags = desc.dwFlags;
  const DWORD locations = flags & (DSBCAPS_LOCHARDWARE | DSBCAPS_LOCSOFTWARE | DSBCAPS_LOCDEFER);
  if (locations != 0 && (locations & (locations - 1)) != 0) return DSERR_INVALIDPARAM;
  // All mixing is in software: a hardware buffer is not to be had.
  if ((flags & DSBCAPS_LOCHARDWARE) != 0) return DSERR_CONTROLUNAVAIL;
  const HRESULT formatResult = CheckSecondaryFormat(desc.lpwfxFormat);
  if (FAILED(formatResult)) return formatResult;
  if ((flags & DSBCAPS_CTRL3D) != 0 && desc.lpwfxFormat->nChannels != 1) return DSERR_INVALIDPARAM;
  if (desc.dwBufferBytes > DSBSIZE_MAX) return DSERR_INVALIDPARAM;
  // A buffer holds at least one whole frame.
  if (desc.dwBufferBytes < DSBSIZE_MIN || desc.dwBufferBytes < desc.lpwfxFormat->nBlockAlign)
    return DSERR_BUFFERTOOSMALL;
  return DS_OK;
}

}  // namespace

HRESULT CheckPrimaryFormat(const WAVEFORMATEX* format) {
  return CheckPcm(format, mixer::IsOutputLayout);
}

HRESULT CheckBufferDesc(const DSBUFFERDESC* desc) {
  if (desc == nullptr || desc->dwSize != sizeof(DSBUFFERDESC)) return DSERR_INVALIDPARAM;
  if ((desc->dwFlags & DSBCAPS_PRIMARYBUFFER) != 0) return CheckPrimaryDesc(*desc);
  return CheckSecondaryDesc(*desc);
}

mixer::PcmFormat ToPcmFormat(const WAVEFORMATEX& format) {
  const mixer::SampleEncoding encoding = format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT
                                             ? mixer::SampleEncoding::kFloat
                                             : mixer::SampleEncoding::kInteger;
  return mixer::PcmFormat{format.nSamplesPerSec, format.nChannels, format.wBitsPerSample, encoding};
}

}  // namespace dsound
