// The scripted DirectSound fakes: every call is logged as "<object>.<call> <arguments>".
#include "FakeDirectSound.h"

#include <cstring>

namespace fake {

// A Device creates Buffers, and a Buffer hands out a Buffer8 when queried for that interface. All
// of them append to the device's single log, so the order of calls across objects can be checked,
// and results that a test wants to control come from the device's script. Release only lowers a
// count and frees nothing: the objects stay owned by their creator, so memory and counts can still
// be inspected afterwards.
ULONG Buffer8::Release() {
  device_.log.push_back("b" + std::to_string(id_) + "/8.Release");
  return --refs;
}

// Memory starts as 0xCD instead of zero, so zeros written by the caller can be told from bytes it
// never touched.
Buffer::Buffer(Device& device, int id, DWORD bytes)
    : memory(bytes, 0xCD), device_(device), id_(id) {}

void Buffer::Log(const std::string& call) {
  device_.log.push_back("b" + std::to_string(id_) + "." + call);
}

HRESULT Buffer::QueryInterface(REFIID riid, void** object) {
  Log(riid == IID_IDirectSoundBuffer8 ? "QueryInterface IDirectSoundBuffer8"
                                      : "QueryInterface other");
  // An unknown interface gives E_NOINTERFACE whatever the script says; the scripted failure
  // applies only to IDirectSoundBuffer8. Both clear the caller's pointer.
  if (riid != IID_IDirectSoundBuffer8 || FAILED(device_.script.queryBuffer8)) {
    *object = nullptr;
    return riid != IID_IDirectSoundBuffer8 ? E_NOINTERFACE : device_.script.queryBuffer8;
  }
  // The buffer keeps ownership. A later successful query replaces this object, so only the pointer
  // returned last stays valid.
  buffer8 = std::make_unique<Buffer8>(device_, id_);
  *object = buffer8.get();
  return S_OK;
}

ULONG Buffer::Release() {
  Log("Release");
  return --refs;
}

HRESULT Buffer::GetFrequency(LPDWORD frequency) {
  // Logs the value the caller passed in before it is overwritten, so the caller has to initialise
  // it.
  Log("GetFrequency " + std::to_string(*frequency));
  *frequency = device_.script.frequency;
  return DS_OK;
}

// With 100 bytes and a firstRegion of 60, the first region is bytes 40 to 99 and the second bytes
// 0 to 39. If firstRegion is at least the size asked for, the first region covers everything from
// byte 0 and the second is null with length 0. The offset is logged but does not move the regions,
// and a scripted failure leaves the outputs untouched.
HRESULT Buffer::Lock(DWORD offset, DWORD bytes, LPVOID* audioPtr1, LPDWORD audioBytes1,
                     LPVOID* audioPtr2, LPDWORD audioBytes2, DWORD flags) {
  Log("Lock " + std::to_string(offset) + " " + std::to_string(bytes) + " " + std::to_string(flags));
  if (FAILED(device_.script.lock)) return device_.script.lock;
  // Like a lock that wraps: the first region is the memory's tail, the second its head.
  const DWORD first = bytes < device_.script.firstRegion ? bytes : device_.script.firstRegion;
  *audioPtr1 = memory.data() + (bytes - first);
  *audioBytes1 = first;
  *audioPtr2 = first < bytes ? memory.data() : nullptr;
  *audioBytes2 = bytes - first;
  return DS_OK;
}

HRESULT Buffer::Play(DWORD reserved1, DWORD priority, DWORD flags) {
  Log("Play " + std::to_string(reserved1) + " " + std::to_string(priority) + " " +
      std::to_string(flags));
  return DS_OK;
}

HRESULT Buffer::SetCurrentPosition(DWORD position) {
  Log("SetCurrentPosition " + std::to_string(position));
  return device_.script.setPosition;
}

HRESULT Buffer::SetFormat(LPCWAVEFORMATEX format) {
  Log("SetFormat " + std::to_string(format->nSamplesPerSec) + " " +
      std::to_string(format->wBitsPerSample) + " " + std::to_string(format->nChannels));
  // Stored as a copy, so it can be checked after the caller's structure is gone.
  device_.setFormats.push_back(*format);
  return device_.script.setFormat;
}

HRESULT Buffer::Stop() {
  Log("Stop");
  return device_.script.stop;
}

HRESULT Buffer::Unlock(LPVOID audioPtr1, DWORD audioBytes1, LPVOID audioPtr2, DWORD audioBytes2) {
  // Logs pointers as offsets into memory, which makes the text the same on every run: unlocking
  // the 60 and 40 byte regions of a 100 byte lock gives "Unlock 40 60 0 40". A non-null pointer
  // must come from this buffer's memory.
  const auto at = [this](LPVOID p) {
    return p == nullptr ? std::string("null")
                        : std::to_string(static_cast<BYTE*>(p) - memory.data());
  };
  Log("Unlock " + at(audioPtr1) + " " + std::to_string(audioBytes1) + " " + at(audioPtr2) + " " +
      std::to_string(audioBytes2));
  return DS_OK;
}

ULONG Device::Release() {
  log.push_back("ds.Release");
  return --refs;
}

HRESULT Device::CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* buffer,
                                  LPUNKNOWN outer) {
  log.push_back("ds.CreateSoundBuffer " + std::to_string(desc->dwBufferBytes) +
                (outer ? " outer" : ""));
  descs.push_back(*desc);
  // The copied description still points at the caller's format, so the format is copied
  // separately. A missing one is stored as zeros, which keeps both lists at the same index.
  descFormats.push_back(desc->lpwfxFormat != nullptr ? *desc->lpwfxFormat : WAVEFORMATEX{});
  // Takes one scripted result per call, and DS_OK once the list is used up. Failed calls advance
  // the counter but add no buffer: if the first call fails and the second succeeds, the second
  // call's buffer is b1.
  const HRESULT result = createCalls_ < script.create.size() ? script.create[createCalls_] : DS_OK;
  ++createCalls_;
  if (FAILED(result)) {
    *buffer = nullptr;
    return result;
  }
  buffers.push_back(
      std::make_unique<Buffer>(*this, static_cast<int>(buffers.size()) + 1, desc->dwBufferBytes));
  *buffer = buffers.back().get();
  return result;
}

HRESULT Device::GetCaps(LPDSCAPS caps) {
  log.push_back("ds.GetCaps " + std::to_string(caps->dwSize));
  return script.getCaps;
}

HRESULT Device::SetCooperativeLevel(HWND hWnd, DWORD newLevel) {
  log.push_back("ds.SetCooperativeLevel " + std::to_string(newLevel));
  // Level and window are recorded even when the scripted result is a failure.
  level = newLevel;
  window = hWnd;
  return script.setLevel;
}

}  // namespace fake
