// CTesmo81: opens the default DirectSound output for the main window and holds the sound slots.
#include "sound/Tesmo81.h"

#include <cstring>

#include "window/Window.h"

// Owns the DirectSound device, its primary buffer and the array of sound slots. Init must succeed
// before sounds are loaded or played; without a device the slot methods do nothing or return
// FALSE. Loading, rewinding and playing are passed on to the slot, whose index must lie between 0
// and kSlots - 1.
static_assert(sizeof(DSCAPS) == 96, "DSCAPS layout");

CTesmo81::CTesmo81() : m_hWnd(nullptr), m_pDS(nullptr), m_DSCaps() {
  std::memset(&m_DSCaps, 0, sizeof(m_DSCaps));
  m_DSCaps.dwSize = sizeof(DSCAPS);
}

CTesmo81::~CTesmo81() { Release(); }

BOOL CTesmo81::Init() {
  HWND hWnd = CWindow::m_hWnd;
  // Drops an earlier device and its sounds, so Init can be called again.
  Release();
  m_hWnd = hWnd;

  LPDIRECTSOUND8 pDS = nullptr;
  if (FAILED(DirectSoundCreate8(nullptr, &pDS, nullptr))) return FALSE;
  // Stored before the next step can fail, so that Release still finds the device.
  m_pDS = pDS;
  if (FAILED(m_pDS->SetCooperativeLevel(m_hWnd, DSSCL_PRIORITY))) return FALSE;
  m_pDS->GetCaps(&m_DSCaps);

  // The output format: 44100 Hz, 16-bit stereo PCM.
  WAVEFORMATEX format;
  std::memset(&format, 0, sizeof(format));
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = 44100;
  format.wBitsPerSample = 16;
  // Two channels of 16 bits make 4 bytes a frame, and 44100 frames of 4 bytes make 176400 bytes a
  // second.
  format.nBlockAlign = 4;
  format.nAvgBytesPerSec = 176400;
  format.cbSize = 0;
  return m_Primary.Create(m_pDS, &format, nullptr, 0, TRUE);
}

BOOL CTesmo81::ReleaseSegments() {
  if (m_pDS == nullptr) return FALSE;
  for (CTesmoSeg81& seg : m_Seg) seg.Release();
  return TRUE;
}

BOOL CTesmo81::Release() {
  // Buffers go before the device that made them.
  ReleaseSegments();
  m_Primary.Release();
  if (m_pDS != nullptr) {
    m_pDS->Release();
    m_pDS = nullptr;
  }
  return TRUE;
}

BOOL CTesmo81::Load(int nSlot, const char* szPath) {
  if (m_pDS == nullptr) return FALSE;
  return m_Seg[nSlot].LoadWav(szPath, m_pDS);
}

BOOL CTesmo81::Rewind(int nSlot) {
  if (m_pDS == nullptr) return FALSE;
  return m_Seg[nSlot].Rewind();
}

void CTesmo81::Play(int nSlot, BOOL bLoop) {
  if (m_pDS == nullptr) return;
  m_Seg[nSlot].Play(bLoop);
}

LPDIRECTSOUND8 CTesmo81::GetDS() const { return m_pDS; }
