// A secondary DirectSound buffer: one block of sample bytes, played by one voice of the mixer.
#pragma once

#include <memory>

#include "linux/dsound/BufferQueries.h"
#include "linux/dsound/ComObject.h"
#include "linux/dsound/DeviceState.h"

namespace dsound {

class SecondaryBuffer final : public ComObject<BufferQueries> {
 public:
  // Makes a buffer from a checked description.
  static HRESULT Create(const std::shared_ptr<DeviceState>& device, const DSBUFFERDESC& desc,
                        LPDIRECTSOUNDBUFFER* buffer);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  HRESULT GetCaps(LPDSBCAPS caps) override;
  HRESULT GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor) override;
  HRESULT GetFrequency(LPDWORD frequency) override;
  HRESULT GetStatus(LPDWORD status) override;
  HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* audioPtr1, LPDWORD audioBytes1, LPVOID* audioPtr2,
               LPDWORD audioBytes2, DWORD flags) override;
  HRESULT Play(DWORD reserved1, DWORD priority, DWORD flags) override;
  HRESULT SetCurrentPosition(DWORD newPosition) override;
  HRESULT SetFormat(LPCWAVEFORMATEX format) override;
  HRESULT Stop() override;
  HRESULT Unlock(LPVOID audioPtr1, DWORD audioBytes1, LPVOID audioPtr2, DWORD audioBytes2) override;

 private:
  SecondaryBuffer(std::shared_ptr<DeviceState> device, const DSBUFFERDESC& desc, BYTE* samples);
  ~SecondaryBuffer() override;

  bool InBuffer(const void* start, DWORD bytes) const;

  std::shared_ptr<DeviceState> device_;
  WAVEFORMATEX format_;
  DWORD flags_;
  DWORD bytes_;
  BYTE* samples_;  // in the device's sample memory, given back with the buffer
  int voice_ = -1;
};

}  // namespace dsound
