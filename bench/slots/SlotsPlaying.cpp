// Plays N sound slots of the program's CTesmo81 at once, all looping, for the side-by-side
// benchmark: the same window, device and slot loading as the drum pad, on either target.
// Command line: SLOTS RATE SECONDS. Writes slot.wav (one second of 16-bit stereo at RATE), loads
// it into slots 0 to SLOTS - 1, plays them all, writes playing.txt ("playing K of N"), then runs
// the drum pad's message loop for SECONDS and ends.
#include <chrono>
#include <cstdio>

#include "bench/slots/SlotSound.h"
#include "platform/Platform.h"
#include "sound/Tesmo81.h"
#include "window/Window.h"

CWindow g_Window;
CTesmo81 g_Sound;

namespace {

constexpr DWORD kPassSleepMs = 3;

// The drum pad's loop without its keys: one message a pass, then a 3 ms sleep.
void RunLoop(int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  MSG msg;
  while (std::chrono::steady_clock::now() < end) {
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) return;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(kPassSleepMs);
  }
}

bool WriteStatus(int playing, int slots) {
  // Unqualified: on Linux the program's fopen is the Windows C runtime's, a macro.
  std::FILE* f = fopen("playing.txt", "w");
  if (f == nullptr) return false;
  std::fprintf(f, "playing %d of %d\n", playing, slots);
  return std::fclose(f) == 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR lpCmdLine, int) {
  int slots = 0;
  unsigned rate = 0;
  int seconds = 0;
  if (std::sscanf(lpCmdLine, "%d %u %d", &slots, &rate, &seconds) != 3 || slots < 0 ||
      slots > CTesmo81::kSlots || rate == 0 || seconds < 0)
    return 2;
  if (!slots::WriteSlotWav("slot.wav", rate, slots::MakeSlotSound(rate))) return 3;

  if (!CWindow::Create(hInstance)) return -1;
  CoInitialize(nullptr);
  if (!g_Sound.Init()) {
    CoUninitialize();
    return -1;
  }

  int loaded = 0;
  for (int i = 0; i < slots; ++i) {
    if (!g_Sound.Load(i, "slot.wav")) break;
    ++loaded;
  }
  for (int i = 0; i < loaded; ++i) g_Sound.Play(i, TRUE);

  int status = 0;
  if (WriteStatus(loaded, slots)) {
    RunLoop(seconds);
  } else {
    status = 3;
  }

  g_Sound.Release();
  CoUninitialize();
  CWindow::Destroy();
  return loaded == slots ? status : 4;
}
