// A scripted stand-in for DirectSound 8: logs every call the sound classes make and answers as
// told. The test owns every fake object; Release only logs and counts, so memory stays inspectable.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/tools/TestPlatform.h"

namespace fake {

// What the fakes answer; each test changes what it needs.
struct Script {
  std::vector<HRESULT> create;  // CreateSoundBuffer results in turn; DS_OK once they run out
  HRESULT setLevel = DS_OK;
  HRESULT getCaps = DS_OK;
  HRESULT setFormat = DS_OK;
  HRESULT lock = DS_OK;
  HRESULT stop = DS_OK;
  HRESULT setPosition = DS_OK;
  HRESULT queryBuffer8 = DS_OK;
  DWORD frequency = 22050;
  DWORD firstRegion = 0xFFFFFFFF;  // Lock's first region (the memory's tail) is at most this long
};

class Device;

// The version 8 interface of a buffer, a separate object so that its release shows in the log.
class Buffer8 final : public IDirectSoundBuffer8 {
 public:
  Buffer8(Device& device, int id) : device_(device), id_(id) {}
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG Release() override;
  HRESULT GetFrequency(LPDWORD) override { return E_NOTIMPL; }
  HRESULT Lock(DWORD, DWORD, LPVOID*, LPDWORD, LPVOID*, LPDWORD, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT Play(DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT SetCurrentPosition(DWORD) override { return E_NOTIMPL; }
  HRESULT SetFormat(LPCWAVEFORMATEX) override { return E_NOTIMPL; }
  HRESULT Stop() override { return E_NOTIMPL; }
  HRESULT Unlock(LPVOID, DWORD, LPVOID, DWORD) override { return E_NOTIMPL; }

  int refs = 1;

 private:
  Device& device_;
  int id_;
};

class Buffer final : public IDirectSoundBuffer {
 public:
  Buffer(Device& device, int id, DWORD bytes);
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG Release() override;
  HRESULT GetFrequency(LPDWORD frequency) override;
  HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* audioPtr1, LPDWORD audioBytes1, LPVOID* audioPtr2,
               LPDWORD audioBytes2, DWORD flags) override;
  HRESULT Play(DWORD reserved1, DWORD priority, DWORD flags) override;
  HRESULT SetCurrentPosition(DWORD position) override;
  HRESULT SetFormat(LPCWAVEFORMATEX format) override;
  HRESULT Stop() override;
  HRESULT Unlock(LPVOID audioPtr1, DWORD audioBytes1, LPVOID audioPtr2, DWORD audioBytes2) override;

  int refs = 1;
  std::vector<BYTE> memory;  // starts as 0xCD bytes, so that untouched bytes show
  std::unique_ptr<Buffer8> buffer8;

 private:
  void Log(const std::string& call);
  Device& device_;
  int id_;
};

class Device final : public IDirectSound8 {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG Release() override;
  HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* buffer,
                            LPUNKNOWN outer) override;
  HRESULT GetCaps(LPDSCAPS caps) override;
  HRESULT SetCooperativeLevel(HWND hWnd, DWORD newLevel) override;

  Script script;
  std::vector<std::string> log;
  std::vector<DSBUFFERDESC> descs;        // every description given to CreateSoundBuffer
  std::vector<WAVEFORMATEX> descFormats;  // the format each description pointed to, at the call
  std::vector<WAVEFORMATEX> setFormats;   // every format given to SetFormat
  std::vector<std::unique_ptr<Buffer>> buffers;  // the buffers handed out, in order
  int refs = 1;
  DWORD level = 0;        // the level last asked for
  HWND window = nullptr;  // the window given with it

 private:
  std::size_t createCalls_ = 0;
};

}  // namespace fake
