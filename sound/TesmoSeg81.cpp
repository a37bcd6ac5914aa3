// CTesmoSeg81: creates, fills, plays and gives back one DirectSound 8 buffer; reads WAV files with
// CWav.
#include "sound/TesmoSeg81.h"

#include <cctype>
#include <cstring>

#include "sound/Wav.h"

namespace {

constexpr DWORD kPrimaryFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
// Mono and stereo sounds are mixed in software; sounds of more channels are left to the device.
constexpr DWORD kSoftwareFlags = DSBCAPS_LOCSOFTWARE | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN |
                                 DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS |
                                 DSBCAPS_GETCURRENTPOSITION2;
constexpr DWORD kStaticFlags = DSBCAPS_STATIC | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN |
                               DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS | DSBCAPS_LOCDEFER;
// These checks stop the build if a platform header defines the flags or the structure differently.
static_assert(kPrimaryFlags == 0x91, "primary buffer flags");
static_assert(kSoftwareFlags == 98536, "software-mixed buffer flags");
static_assert(kStaticFlags == 295138, "static, deferred buffer flags");
static_assert(sizeof(DSBCAPS) == 20, "DSBCAPS layout");

// Buffer sizes tried, in turn, when the device finds the sound too small for a buffer.
constexpr DWORD kRetryBytes[] = {65536, 131072};

void ResetCaps(DSBCAPS& caps) {
  std::memset(&caps, 0, sizeof(caps));
  // DirectSound reads dwSize to recognise the structure, so it has to be set again after each
  // clearing.
  caps.dwSize = sizeof(DSBCAPS);
}

// Nothing fills m_Caps beyond its dwSize (Create never asks the buffer for its caps), so this is
// false for every buffer, the primary one too: Release stops it, and Rewind and Play treat it as
// any other buffer. That is by choice; filling the caps would change how the primary buffer is
// handled.
bool IsPrimary(const DSBCAPS& caps) { return (caps.dwFlags & DSBCAPS_PRIMARYBUFFER) != 0; }

bool HasWavExtension(const char* szPath) {
  static const char kExtension[] = ".WAV";
  const std::size_t length = std::strlen(szPath);
  // Keeps the tail pointer from landing before the start of a short path.
  if (length < 4) return false;
  const char* tail = szPath + length - 4;
  for (int i = 0; i < 4; ++i)
    if (std::toupper(static_cast<unsigned char>(tail[i])) != kExtension[i]) return false;
  return true;
}

DWORD Smaller(DWORD a, DWORD b) { return a < b ? a : b; }

}  // namespace

CTesmoSeg81::CTesmoSeg81()
    : m_pDSB(nullptr), m_pDSB8(nullptr), m_Caps(), m_dwFrequency(0), m_dwBufferBytes(0) {
  ResetCaps(m_Caps);
}

CTesmoSeg81::~CTesmoSeg81() { Release(); }

BOOL CTesmoSeg81::Create(LPDIRECTSOUND8 pDS, WAVEFORMATEX* pFormat, const void* pData,
                         DWORD dwDataBytes, BOOL bPrimary) {
  DSBUFFERDESC desc;
  std::memset(&desc, 0, sizeof(desc));
  desc.dwSize = sizeof(DSBUFFERDESC);
  desc.guid3DAlgorithm = GUID_NULL;

  if (bPrimary) {
    desc.dwFlags = kPrimaryFlags;
    LPDIRECTSOUNDBUFFER pBuffer = nullptr;
    if (FAILED(pDS->CreateSoundBuffer(&desc, &pBuffer, nullptr))) return FALSE;
    m_pDSB = pBuffer;
    return SUCCEEDED(m_pDSB->SetFormat(pFormat)) ? TRUE : FALSE;
  }

  desc.dwFlags = pFormat->nChannels <= 2 ? kSoftwareFlags : kStaticFlags;
  // Samples of any header are integer PCM to the device, but for floats, which play as floats.
  if (pFormat->wFormatTag != WAVE_FORMAT_IEEE_FLOAT) pFormat->wFormatTag = WAVE_FORMAT_PCM;
  desc.dwBufferBytes = dwDataBytes;
  desc.lpwfxFormat = pFormat;
  LPDIRECTSOUNDBUFFER pBuffer = nullptr;
  HRESULT hr = pDS->CreateSoundBuffer(&desc, &pBuffer, nullptr);
  for (DWORD dwRetryBytes : kRetryBytes) {
    if (hr != DSERR_BUFFERTOOSMALL) break;
    desc.dwBufferBytes = dwRetryBytes;
    pBuffer = nullptr;
    hr = pDS->CreateSoundBuffer(&desc, &pBuffer, nullptr);
  }
  if (FAILED(hr)) return FALSE;
  m_pDSB = pBuffer;
  m_dwBufferBytes = desc.dwBufferBytes;

  DWORD dwFrequency = 0;
  m_pDSB->GetFrequency(&dwFrequency);
  m_dwFrequency = dwFrequency;

  LPVOID pRegion1 = nullptr;
  LPVOID pRegion2 = nullptr;
  DWORD dwRegion1 = 0;
  DWORD dwRegion2 = 0;
  if (FAILED(m_pDSB->Lock(0, m_dwBufferBytes, &pRegion1, &dwRegion1, &pRegion2, &dwRegion2, 0)))
    return FALSE;
  if (dwRegion1 != 0) std::memset(pRegion1, 0, dwRegion1);
  if (dwRegion2 != 0) std::memset(pRegion2, 0, dwRegion2);
  if (pData != nullptr) {
    // The source holds dwDataBytes: a larger buffer keeps zeros after it, a smaller one cuts it
    // off.
    const BYTE* pSource = static_cast<const BYTE*>(pData);
    const DWORD dwCopy1 = Smaller(dwRegion1, dwDataBytes);
    const DWORD dwCopy2 = Smaller(dwRegion2, dwDataBytes - dwCopy1);
    if (dwCopy1 != 0) std::memcpy(pRegion1, pSource, dwCopy1);
    if (dwCopy2 != 0) std::memcpy(pRegion2, pSource + dwCopy1, dwCopy2);
  }
  m_pDSB->Unlock(pRegion1, dwRegion1, pRegion2, dwRegion2);

  m_pDSB->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&m_pDSB8));
  return TRUE;
}

BOOL CTesmoSeg81::LoadWav(const char* szPath, LPDIRECTSOUND8 pDS) {
  // Comes before the path is checked, so a failed load leaves the old sound gone.
  Release();
  if (!HasWavExtension(szPath)) return FALSE;
  CWav wav;
  if (!wav.Load(szPath)) return FALSE;
  if (!Create(pDS, &wav.m_Format, wav.m_pData, wav.m_DataSize, FALSE)) return FALSE;
  // The samples are already in the sound buffer, so the file and its memory are no longer needed.
  wav.Close();
  return TRUE;
}

BOOL CTesmoSeg81::Rewind() {
  if (m_pDSB == nullptr || IsPrimary(m_Caps)) return FALSE;
  // Stopped first, so the sound stays silent at position 0 until Play is called.
  if (FAILED(m_pDSB->Stop())) return FALSE;
  return SUCCEEDED(m_pDSB->SetCurrentPosition(0)) ? TRUE : FALSE;
}

void CTesmoSeg81::Play(BOOL bLoop) {
  if (m_pDSB == nullptr) return;
  m_pDSB->Play(0, 0, (bLoop || IsPrimary(m_Caps)) ? DSBPLAY_LOOPING : 0);
}

void CTesmoSeg81::Release() {
  // Playback ends before the references are dropped.
  if (m_pDSB != nullptr && !IsPrimary(m_Caps)) m_pDSB->Stop();
  if (m_pDSB8 != nullptr) {
    m_pDSB8->Release();
    m_pDSB8 = nullptr;
  }
  if (m_pDSB != nullptr) {
    m_pDSB->Release();
    m_pDSB = nullptr;
  }
  ResetCaps(m_Caps);
  m_dwFrequency = 0;
  m_dwBufferBytes = 0;
}
