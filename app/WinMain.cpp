// The program's entry: start-up of log, window and sound, the polling main loop, shutdown.
#include "app/SoundTable.h"
#include "debug/DbgLog.h"
#include "platform/Platform.h"
#include "sound/Tesmo81.h"
#include "window/Window.h"

namespace {

constexpr DWORD kPassSleepMs = 3;

void LoadSounds() {
  for (const SoundFile& file : kSoundFiles) {
    if (!g_Sound.GetDS()) return;
    g_Sound.Load(file.nSlot, file.szPath);
  }
}

// Restarts each drum whose key went down since the last pass; a held key plays once.
void ServeDrumKeys(const BYTE* keyState, bool* latches) {
  for (size_t i = 0; i < sizeof(kDrumKeys) / sizeof(kDrumKeys[0]); ++i) {
    const DrumKey& key = kDrumKeys[i];
    if (!(keyState[key.nVirtualKey] & 0x80)) {
      latches[i] = false;
      continue;
    }
    if (latches[i]) continue;
    latches[i] = true;
    if (g_Sound.GetDS()) g_Sound.Rewind(key.nSlot);
    if (g_Sound.GetDS()) g_Sound.Play(key.nSlot, FALSE);
  }
}

void RunMainLoop() {
  bool latches[sizeof(kDrumKeys) / sizeof(kDrumKeys[0])] = {};
  MSG msg;
  BYTE keyState[256];
  for (;;) {
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        DbgPrint("WM_QUIT\n");
        return;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    GetKeyboardState(keyState);
    if (keyState[VK_ESCAPE] & 0x80) return;
    ServeDrumKeys(keyState, latches);
    Sleep(kPassSleepMs);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int) {
  DbgLogOpen();
  DbgLogClear();

  if (!CWindow::Create(hInstance)) {
    // "ウィンドウエラー\n" in Shift-JIS, one escape per byte.
    DbgPrint("\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45\x83\x47\x83\x89\x81\x5b\n");
    return -1;
  }

  // Its result does not matter: CoUninitialize follows on every path from here.
  CoInitialize(nullptr);

  if (!g_Sound.Init()) {
    CoUninitialize();
    return -1;
  }

  LoadSounds();
  if (g_Sound.GetDS()) g_Sound.Play(kMusicSlot, TRUE);

  RunMainLoop();

  g_Sound.Release();
  CoUninitialize();
  if (CWindow::m_hWnd) CWindow::Destroy();
  return 0;
}
