// The primary DirectSound buffer: stands for the output itself; its format is the output's format.
#pragma once

#include <memory>

#include "linux/dsound/BufferQueries.h"
#include "linux/dsound/ComObject.h"
#include "linux/dsound/DeviceState.h"

namespace dsound {

class PrimaryBuffer final : public ComObject<BufferQueries> {
 public:
  // Hands out the device's one primary buffer, making it on first use.
  static HRESULT Get(const std::shared_ptr<DeviceState>& device, const DSBUFFERDESC& desc,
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
  PrimaryBuffer(std::shared_ptr<DeviceState> device, DWORD flags);
  ~PrimaryBuffer() override;

  DWORD BufferBytes() const;

  std::shared_ptr<DeviceState> device_;
  DWORD flags_;
  bool playing_ = false;
};

}  // namespace dsound
