// A secondary DirectSound buffer: one block of sample bytes, played by one voice of the mixer.
#pragma once

#include <memory>

#include "linux/Win32.h"
#include "linux/dsound/ComObject.h"
#include "linux/dsound/DeviceState.h"

namespace dsound {

class SecondaryBuffer final : public ComObject<IDirectSoundBuffer8> {
 public:
  // Makes a buffer from a checked description.
  static HRESULT Create(const std::shared_ptr<DeviceState>& device, const DSBUFFERDESC& desc,
                        LPDIRECTSOUNDBUFFER* buffer);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  HRESULT STDMETHODCALLTYPE GetCaps(LPDSBCAPS caps) override;
  HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor) override;
  HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD frequency) override;
  HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD status) override;
  HRESULT STDMETHODCALLTYPE Lock(DWORD offset, DWORD bytes, LPVOID* audioPtr1, LPDWORD audioBytes1,
                                 LPVOID* audioPtr2, LPDWORD audioBytes2, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Play(DWORD reserved1, DWORD priority, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD newPosition) override;
  HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX format) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Unlock(LPVOID audioPtr1, DWORD audioBytes1, LPVOID audioPtr2,
                                   DWORD audioBytes2) override;

 private:
  SecondaryBuffer(std::shared_ptr<DeviceState> device, const DSBUFFERDESC& desc, std::unique_ptr<BYTE[]> samples);
  ~SecondaryBuffer() override;

  bool InBuffer(const void* start, DWORD bytes) const;

  std::shared_ptr<DeviceState> device_;
  WAVEFORMATEX format_;
  DWORD flags_;
  DWORD bytes_;
  std::unique_ptr<BYTE[]> samples_;
  int voice_ = -1;
};

}  // namespace dsound
