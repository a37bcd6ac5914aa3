// The primary buffer: SetFormat reopens the output in the new format; its cursors follow the
// output.
#include "linux/dsound/PrimaryBuffer.h"

#include <new>

#include "linux/dsound/FormatCheck.h"

namespace dsound {
namespace {

// The output seen as a ring of this many frames, for the primary buffer's size and cursors: four
// write cursor leads, so that the write cursor stays a quarter of the ring ahead.
constexpr DWORD kRingFrames = 4 * kWriteLeadFrames;

}  // namespace

// The description counts only when the buffer is made: a later call gets the existing object,
// which keeps the flags of the first one.
HRESULT PrimaryBuffer::Get(const std::shared_ptr<DeviceState>& device, const DSBUFFERDESC& desc,
                           LPDIRECTSOUNDBUFFER* buffer) {
  if (device->primary != nullptr) {
    // Each pointer handed out carries its own reference, so each caller owes one Release.
    device->primary->AddRef();
    *buffer = device->primary;
    return DS_OK;
  }
  PrimaryBuffer* created = new (std::nothrow) PrimaryBuffer(device, desc.dwFlags);
  if (created == nullptr) return DSERR_OUTOFMEMORY;
  // Noted without a reference; a counted one would keep the buffer from ever reaching its last
  // Release.
  device->primary = created;
  *buffer = created;
  return DS_OK;
}

PrimaryBuffer::PrimaryBuffer(std::shared_ptr<DeviceState> device, DWORD flags)
    : device_(std::move(device)), flags_(flags) {}

// Clearing the pointer lets the next Get make a new buffer. The device state is still alive here,
// since device_ goes only after this body.
PrimaryBuffer::~PrimaryBuffer() { device_->primary = nullptr; }

HRESULT PrimaryBuffer::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // The version 8 interface is for secondary buffers only.
  if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer) return NewReference(object);
  return E_NOINTERFACE;
}

HRESULT PrimaryBuffer::GetCaps(LPDSBCAPS caps) {
  if (caps == nullptr || caps->dwSize != sizeof(DSBCAPS)) return DSERR_INVALIDPARAM;
  caps->dwFlags = flags_ | DSBCAPS_LOCSOFTWARE;
  caps->dwBufferBytes = BufferBytes();
  caps->dwUnlockTransferRate = 0;
  caps->dwPlayCpuOverhead = 0;
  return DS_OK;
}

HRESULT PrimaryBuffer::GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor) {
  if (playCursor == nullptr && writeCursor == nullptr) return DSERR_INVALIDPARAM;
  const mixer::PcmFormat& format = device_->primaryFormat;
  // The play cursor is the mixer's position in its output, the frames it has rendered, not what is
  // heard, which lags behind by the output's queue; the write cursor is one period beyond it. Both
  // are in the primary format's frames, whatever the rate the mixer renders at.
  const std::uint32_t outputRate = device_->mixer.OutputFormat().samplesPerSec;
  const std::uint64_t frames = device_->output.FramesRendered() * format.samplesPerSec / outputRate;
  const std::uint64_t lead = std::uint64_t{kWriteLeadFrames} * format.samplesPerSec / outputRate;
  const DWORD play = static_cast<DWORD>(frames % kRingFrames) * format.FrameBytes();
  if (playCursor != nullptr) *playCursor = play;
  if (writeCursor != nullptr)
    *writeCursor = static_cast<DWORD>((play + lead * format.FrameBytes()) % BufferBytes());
  return DS_OK;
}

HRESULT PrimaryBuffer::GetFrequency(LPDWORD frequency) {
  if (frequency == nullptr) return DSERR_INVALIDPARAM;
  return DSERR_CONTROLUNAVAIL;
}

// Reports what Play and Stop last set, not whether the output runs. Looping goes with playing
// because Play takes no other mode.
HRESULT PrimaryBuffer::GetStatus(LPDWORD status) {
  if (status == nullptr) return DSERR_INVALIDPARAM;
  *status = playing_ ? DSBSTATUS_PLAYING | DSBSTATUS_LOOPING : 0;
  return DS_OK;
}

// Writing the output directly needs the write-primary level, which this layer does not offer.
HRESULT PrimaryBuffer::Lock(DWORD, DWORD, LPVOID*, LPDWORD, LPVOID*, LPDWORD, DWORD) {
  return DSERR_PRIOLEVELNEEDED;
}

HRESULT PrimaryBuffer::Unlock(LPVOID, DWORD, LPVOID, DWORD) { return DSERR_PRIOLEVELNEEDED; }

HRESULT PrimaryBuffer::Play(DWORD reserved1, DWORD priority, DWORD flags) {
  if (reserved1 != 0 || priority != 0 || flags != DSBPLAY_LOOPING) return DSERR_INVALIDPARAM;
  playing_ = true;
  return DS_OK;
}

HRESULT PrimaryBuffer::SetCurrentPosition(DWORD) { return DSERR_INVALIDCALL; }

HRESULT PrimaryBuffer::SetFormat(LPCWAVEFORMATEX format) {
  if (device_->level < DSSCL_PRIORITY) return DSERR_PRIOLEVELNEEDED;
  const HRESULT check = CheckPrimaryFormat(format);
  if (FAILED(check)) return check;
  const mixer::PcmFormat wanted = ToPcmFormat(*format);
  const mixer::PcmFormat previous = device_->primaryFormat;
  if (wanted == previous && device_->output.IsOpen()) return DS_OK;

  // The mixer's output format may change only while no rendering runs. The output opens for the
  // format asked for, at its server's rate where it has one.
  device_->output.Close();
  device_->mixer.SetOutputFormat(wanted);
  if (device_->output.Open(device_->mixer)) {
    device_->primaryFormat = wanted;
    return DS_OK;
  }
  device_->mixer.SetOutputFormat(previous);
  device_->output.Open(device_->mixer);
  return DSERR_GENERIC;
}

HRESULT PrimaryBuffer::Stop() {
  playing_ = false;
  return DS_OK;
}

DWORD PrimaryBuffer::BufferBytes() const {
  return kRingFrames * device_->primaryFormat.FrameBytes();
}

}  // namespace dsound
