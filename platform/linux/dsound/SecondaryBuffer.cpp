// Secondary buffers: the sample bytes live here; the mixer reads them while the voice plays. Each
// change of what plays lets the output render again what it has queued.
#include "linux/dsound/SecondaryBuffer.h"

#include <cstdint>
#include <new>

#include "linux/dsound/FormatCheck.h"
#include "linux/stamps/Stamps.h"

namespace dsound {

HRESULT SecondaryBuffer::Create(const std::shared_ptr<DeviceState>& device,
                                const DSBUFFERDESC& desc, LPDIRECTSOUNDBUFFER* buffer) {
  // DirectSound leaves a new buffer's contents undefined; ours start silent.
  BYTE* samples = device->samples.Allocate(desc.dwBufferBytes);
  if (samples == nullptr) return DSERR_OUTOFMEMORY;
  SecondaryBuffer* created = new (std::nothrow) SecondaryBuffer(device, desc, samples);
  if (created == nullptr) {
    device->samples.Free(samples, desc.dwBufferBytes);
    return DSERR_OUTOFMEMORY;
  }
  if (created->voice_ < 0) {
    created->Release();
    return DSERR_OUTOFMEMORY;
  }
  *buffer = created;
  return DS_OK;
}

SecondaryBuffer::SecondaryBuffer(std::shared_ptr<DeviceState> device, const DSBUFFERDESC& desc,
                                 BYTE* samples)
    : device_(std::move(device)),
      format_(*desc.lpwfxFormat),
      flags_(desc.dwFlags),
      bytes_(desc.dwBufferBytes),
      samples_(samples) {
  // Only the WAVEFORMATEX itself is copied, so the copy must not claim extra bytes behind it.
  format_.cbSize = 0;
  // The voice plays whole frames; a partial frame at the end stays silent.
  const DWORD wholeFrames = bytes_ - bytes_ % format_.nBlockAlign;
  // With 4-byte frames, a 1002-byte buffer gives the voice 1000 bytes, while bytes_ stays 1002 for
  // Lock and GetCaps.
  voice_ = device_->mixer.AddVoice(ToPcmFormat(format_), samples_, wholeFrames);
}

SecondaryBuffer::~SecondaryBuffer() {
  // The voice goes first: the mixer must have stopped reading the samples before their memory is
  // given back.
  if (voice_ >= 0) device_->mixer.RemoveVoice(voice_);
  device_->samples.Free(samples_, bytes_);
}

HRESULT SecondaryBuffer::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer || riid == IID_IDirectSoundBuffer8)
    return NewReference(object);
  return E_NOINTERFACE;
}

HRESULT SecondaryBuffer::GetCaps(LPDSBCAPS caps) {
  if (caps == nullptr || caps->dwSize != sizeof(DSBCAPS)) return DSERR_INVALIDPARAM;
  // Every buffer is mixed in software.
  caps->dwFlags = flags_ | DSBCAPS_LOCSOFTWARE;
  caps->dwBufferBytes = bytes_;
  caps->dwUnlockTransferRate = 0;
  caps->dwPlayCpuOverhead = 0;
  return DS_OK;
}

HRESULT SecondaryBuffer::GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor) {
  if (playCursor == nullptr && writeCursor == nullptr) return DSERR_INVALIDPARAM;
  // The play cursor is the mixer's position in the voice, the next frame it renders; what is heard
  // lags behind it by the output's queue.
  const DWORD play = device_->mixer.Position(voice_) % bytes_;
  DWORD write = play;
  if (device_->mixer.IsPlaying(voice_)) {
    // The lead is in output frames; the voice moves through its own at its rate.
    const mixer::PcmFormat output = device_->mixer.OutputFormat();
    const std::uint64_t aheadFrames = static_cast<std::uint64_t>(kWriteLeadFrames) *
                                      format_.nSamplesPerSec / output.samplesPerSec;
    write = static_cast<DWORD>((play + aheadFrames * format_.nBlockAlign) % bytes_);
  }
  if (playCursor != nullptr) *playCursor = play;
  if (writeCursor != nullptr) *writeCursor = write;
  return DS_OK;
}

HRESULT SecondaryBuffer::GetFrequency(LPDWORD frequency) {
  if (frequency == nullptr) return DSERR_INVALIDPARAM;
  if ((flags_ & DSBCAPS_CTRLFREQUENCY) == 0) return DSERR_CONTROLUNAVAIL;
  *frequency = format_.nSamplesPerSec;
  return DS_OK;
}

HRESULT SecondaryBuffer::GetStatus(LPDWORD status) {
  if (status == nullptr) return DSERR_INVALIDPARAM;
  *status = 0;
  if (device_->mixer.IsPlaying(voice_)) {
    *status |= DSBSTATUS_PLAYING;
    if (device_->mixer.IsLooping(voice_)) *status |= DSBSTATUS_LOOPING;
  }
  return DS_OK;
}

HRESULT SecondaryBuffer::Lock(DWORD offset, DWORD bytes, LPVOID* audioPtr1, LPDWORD audioBytes1,
                              LPVOID* audioPtr2, LPDWORD audioBytes2, DWORD flags) {
  if (audioPtr1 == nullptr || audioBytes1 == nullptr || flags != 0) return DSERR_INVALIDPARAM;
  if (offset >= bytes_ || bytes == 0 || bytes > bytes_) return DSERR_INVALIDPARAM;
  const DWORD toEnd = bytes_ - offset;
  *audioPtr1 = samples_ + offset;
  *audioBytes1 = bytes <= toEnd ? bytes : toEnd;
  // Without a place for the second region, the lock ends at the buffer's end.
  const DWORD wrapped = bytes <= toEnd ? 0 : bytes - toEnd;
  if (audioPtr2 != nullptr) *audioPtr2 = wrapped != 0 ? samples_ : nullptr;
  if (audioBytes2 != nullptr) *audioBytes2 = audioPtr2 != nullptr ? wrapped : 0;
  return DS_OK;
}

HRESULT SecondaryBuffer::Play(DWORD reserved1, DWORD priority, DWORD flags) {
  if (reserved1 != 0) return DSERR_INVALIDPARAM;
  // Priorities and placement flags are for deferred buffers only.
  if ((flags_ & DSBCAPS_LOCDEFER) == 0 && (priority != 0 || (flags & ~DSBPLAY_LOOPING) != 0))
    return DSERR_INVALIDPARAM;
  stamps::Stamp(stamps::Step::kPlay, voice_);
  device_->mixer.Play(voice_, (flags & DSBPLAY_LOOPING) != 0);
  device_->output.Rewrite();
  return DS_OK;
}

HRESULT SecondaryBuffer::SetCurrentPosition(DWORD newPosition) {
  if (newPosition >= bytes_) return DSERR_INVALIDPARAM;
  device_->mixer.SetPosition(voice_, newPosition - newPosition % format_.nBlockAlign);
  device_->output.Rewrite();
  return DS_OK;
}

// The voice was added with the format given at creation, which stays for the buffer's life.
HRESULT SecondaryBuffer::SetFormat(LPCWAVEFORMATEX) { return DSERR_INVALIDCALL; }

HRESULT SecondaryBuffer::Stop() {
  device_->mixer.Stop(voice_);
  device_->output.Rewrite();
  return DS_OK;
}

HRESULT SecondaryBuffer::Unlock(LPVOID audioPtr1, DWORD audioBytes1, LPVOID audioPtr2,
                                DWORD audioBytes2) {
  if (!InBuffer(audioPtr1, audioBytes1)) return DSERR_INVALIDPARAM;
  if (audioPtr2 != nullptr ? audioPtr2 != samples_ || audioBytes2 > bytes_ : audioBytes2 != 0)
    return DSERR_INVALIDPARAM;
  return DS_OK;
}

// Compares addresses as integers, because start may point outside the buffer, where ordering raw
// pointers is not defined.
bool SecondaryBuffer::InBuffer(const void* start, DWORD bytes) const {
  const auto begin = reinterpret_cast<std::uintptr_t>(samples_);
  const auto at = reinterpret_cast<std::uintptr_t>(start);
  if (at < begin || at - begin >= bytes_) return false;
  // Subtracting rather than adding start and length keeps a huge length from wrapping round: from
  // offset 900 of 1000, at most 100 bytes pass.
  return bytes <= bytes_ - (at - begin);
}

}  // namespace dsound
