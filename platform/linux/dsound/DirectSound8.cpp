// DirectSoundCreate8 and the DirectSound object: opens the default output and makes its buffers.
#include "linux/dsound/DirectSound8.h"

#include <cstring>
#include <new>

#include "linux/TerminalLine.h"
#include "linux/dsound/FormatCheck.h"
#include "linux/dsound/PrimaryBuffer.h"
#include "linux/dsound/SecondaryBuffer.h"

namespace dsound {
namespace {

// COM's refusal of aggregation, which DirectSound reports as DSERR_NOAGGREGATION.
constexpr HRESULT kNoAggregation = static_cast<HRESULT>(0x80040110);

// The device capability flags: continuous rates, and the channels and sample widths of each buffer.
constexpr DWORD kPrimaryMono = 0x1, kPrimaryStereo = 0x2, kPrimary8Bit = 0x4, kPrimary16Bit = 0x8;
constexpr DWORD kContinuousRate = 0x10;
constexpr DWORD kSecondaryMono = 0x100, kSecondaryStereo = 0x200, kSecondary8Bit = 0x400,
                kSecondary16Bit = 0x800;

// The primary buffer's channels and sample widths are those the mixer writes.
DWORD PrimaryLayouts() {
  const auto writes = [](std::uint16_t channels, std::uint16_t bits) {
    return mixer::IsOutputLayout({mixer::kMinSampleRate, channels, bits});
  };
  return (writes(1, 16) ? kPrimaryMono : 0) | (writes(2, 16) ? kPrimaryStereo : 0) |
         (writes(2, 8) ? kPrimary8Bit : 0) | (writes(2, 16) ? kPrimary16Bit : 0);
}

}  // namespace

DirectSound8::DirectSound8(std::shared_ptr<DeviceState> device) : device_(std::move(device)) {}

HRESULT DirectSound8::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (riid == IID_IUnknown || riid == IID_IDirectSound8) return NewReference(object);
  return E_NOINTERFACE;
}

HRESULT DirectSound8::CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* buffer,
                                        LPUNKNOWN outer) {
  if (buffer == nullptr) return DSERR_INVALIDPARAM;
  *buffer = nullptr;
  if (outer != nullptr) return kNoAggregation;
  const HRESULT check = CheckBufferDesc(desc);
  if (FAILED(check)) return check;
  if ((desc->dwFlags & DSBCAPS_PRIMARYBUFFER) != 0)
    return PrimaryBuffer::Get(device_, *desc, buffer);
  return SecondaryBuffer::Create(device_, *desc, buffer);
}

HRESULT DirectSound8::GetCaps(LPDSCAPS caps) {
  if (caps == nullptr || caps->dwSize != sizeof(DSCAPS)) return DSERR_INVALIDPARAM;
  std::memset(caps, 0, sizeof(DSCAPS));
  caps->dwSize = sizeof(DSCAPS);
  caps->dwFlags = PrimaryLayouts() | kContinuousRate | kSecondaryMono | kSecondaryStereo |
                  kSecondary8Bit | kSecondary16Bit;
  caps->dwMinSecondarySampleRate = mixer::kMinSampleRate;
  caps->dwMaxSecondarySampleRate = mixer::kMaxSampleRate;
  caps->dwPrimaryBuffers = 1;
  return DS_OK;
}

// Every buffer is heard whichever window has the focus, so the window itself is not needed.
HRESULT DirectSound8::SetCooperativeLevel(HWND, DWORD level) {
  // The write-primary level would hand out the output itself, which this layer does not do.
  if (level == DSSCL_WRITEPRIMARY) return DSERR_UNSUPPORTED;
  if (level != DSSCL_NORMAL && level != DSSCL_PRIORITY && level != DSSCL_EXCLUSIVE)
    return DSERR_INVALIDPARAM;
  // Since DirectSound 8 the exclusive level is the priority level.
  device_->level = level == DSSCL_EXCLUSIVE ? DSSCL_PRIORITY : level;
  return DS_OK;
}

}  // namespace dsound

HRESULT WINAPI DirectSoundCreate8(LPCGUID device, LPDIRECTSOUND8* ds8, LPUNKNOWN outer) {
  if (ds8 == nullptr) return DSERR_INVALIDPARAM;
  *ds8 = nullptr;
  if (outer != nullptr) return dsound::kNoAggregation;
  // Only the default output is offered.
  if (device != nullptr && *device != GUID_NULL) return DSERR_NODRIVER;

  std::shared_ptr<dsound::DeviceState> state(new (std::nothrow)
                                                 dsound::DeviceState(dsound::kDefaultOutputFormat));
  if (!state) return DSERR_OUTOFMEMORY;
  if (!state->output.Open(state->mixer)) {
    // The program ends without a sound device, as on Windows, where its user at least sees no
    // window come up; here one line on the terminal says which outputs were tried.
    PrintTerminalLine("no sound output: " + state->output.WhyNotOpen());
    return DSERR_NODRIVER;
  }
  dsound::DirectSound8* created = new (std::nothrow) dsound::DirectSound8(std::move(state));
  if (created == nullptr) return DSERR_OUTOFMEMORY;
  *ds8 = created;
  return DS_OK;
}
