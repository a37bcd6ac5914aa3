// CTesmo81: the program's DirectSound 8 device, its primary buffer and 2048 sound slots.
#pragma once

#include "platform/Platform.h"
#include "sound/TesmoSeg81.h"

class CTesmo81 {
 public:
  static constexpr int kSlots = 2048;

  CTesmo81();
  virtual ~CTesmo81();

  CTesmo81(const CTesmo81&) = delete;
  CTesmo81& operator=(const CTesmo81&) = delete;

  BOOL Init();
  BOOL Release();
  BOOL ReleaseSegments();
  BOOL Load(int nSlot, const char* szPath);
  BOOL Rewind(int nSlot);
  void Play(int nSlot, BOOL bLoop);
  LPDIRECTSOUND8 GetDS() const;

  HWND m_hWnd;
  LPDIRECTSOUND8 m_pDS;
  DSCAPS m_DSCaps;
  CTesmoSeg81 m_Primary;
  CTesmoSeg81 m_Seg[kSlots];
};

// The one sound device, defined with the program's other static objects.
extern CTesmo81 g_Sound;
