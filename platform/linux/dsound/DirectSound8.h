// The DirectSound object of the default output: co-operative level, device caps and buffer
// creation.
#pragma once

#include <memory>

#include "linux/Win32Internal.h"
#include "linux/dsound/ComObject.h"
#include "linux/dsound/DeviceState.h"

namespace dsound {

class DirectSound8 final : public ComObject<IDirectSound8> {
 public:
  explicit DirectSound8(std::shared_ptr<DeviceState> device);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* buffer,
                            LPUNKNOWN outer) override;
  HRESULT GetCaps(LPDSCAPS caps) override;
  HRESULT SetCooperativeLevel(HWND hWnd, DWORD level) override;

 private:
  ~DirectSound8() override = default;

  std::shared_ptr<DeviceState> device_;
};

}  // namespace dsound
