// Test support for our window layer: SDL's offscreen video (no X needed), a window class whose
// procedure records every message, and SDL input events pushed as the window system would send
// them.
#pragma once

#include <SDL.h>

#include <vector>

#include "linux/Win32Internal.h"

namespace user32_test {

// Chooses SDL's offscreen video driver unless the test has chosen a driver itself.
void UseOffscreenVideo();

struct ProcCall {
  HWND hWnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// Every call of RecordingProc since the last Clear; RecordingProc passes each on to DefWindowProcW.
std::vector<ProcCall>& ProcCalls();
std::vector<UINT> ProcMessages();
LRESULT CALLBACK RecordingProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

HINSTANCE TestInstance();
extern const WCHAR kClassName[];

// Registers kClassName with RecordingProc; makes one shown window of it and unregisters at the end.
class WindowFixture {
 public:
  WindowFixture();
  ~WindowFixture();
  HWND Create(DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU);

 private:
  std::vector<HWND> windows_;
};

SDL_Window* SdlWindowOf(HWND hWnd);
void PushKey(HWND hWnd, SDL_Scancode scancode, SDL_Keycode keycode, Uint16 modifiers, bool down,
             bool repeat = false);
void PushWindowEvent(HWND hWnd, SDL_WindowEventID event);

// Lets PeekMessageW turn the pending window-system events into messages, taking none of them.
void PumpInput();

// Takes every waiting message (PM_REMOVE, no filter) without dispatching it.
std::vector<MSG> TakeAll();

}  // namespace user32_test
