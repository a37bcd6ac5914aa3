// CTesmoSeg81: one DirectSound 8 buffer, the primary buffer or a secondary buffer holding one whole
// sound.
#pragma once

#include "platform/Platform.h"

class CTesmoSeg81 {
 public:
  CTesmoSeg81();
  virtual ~CTesmoSeg81();

  CTesmoSeg81(const CTesmoSeg81&) = delete;
  CTesmoSeg81& operator=(const CTesmoSeg81&) = delete;

  BOOL Create(LPDIRECTSOUND8 pDS, WAVEFORMATEX* pFormat, const void* pData, DWORD dwDataBytes,
              BOOL bPrimary);
  BOOL LoadWav(const char* szPath, LPDIRECTSOUND8 pDS);
  BOOL Rewind();
  void Play(BOOL bLoop);
  void Release();

  LPDIRECTSOUNDBUFFER m_pDSB;
  LPDIRECTSOUNDBUFFER8 m_pDSB8;
  DSBCAPS m_Caps;
  DWORD m_dwFrequency;
  DWORD m_dwBufferBytes;
};
