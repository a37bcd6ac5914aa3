// Test support for our window layer.
#include "TestWindows.h"

#include <cstdlib>

#include "linux/user32/WindowTable.h"

namespace user32_test {

// These helpers feed the window layer and record what it does. WindowFixture selects the video
// driver, registers a class whose procedure appends to one static log, and empties that log before
// the test starts. Input is pushed as SDL events addressed by SDL window id, and reaches the
// message queue once PeekMessageW runs, directly or through PumpInput and TakeAll. The log has no
// lock, so window procedures and checks should use it from one thread at a time.
void UseOffscreenVideo() { setenv("SDL_VIDEODRIVER", "offscreen", 0); }

std::vector<ProcCall>& ProcCalls() {
  static std::vector<ProcCall> calls;
  return calls;
}

std::vector<UINT> ProcMessages() {
  std::vector<UINT> messages;
  for (const ProcCall& call : ProcCalls()) messages.push_back(call.message);
  return messages;
}

LRESULT CALLBACK RecordingProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  ProcCalls().push_back(ProcCall{hWnd, msg, wParam, lParam});
  return DefWindowProcW(hWnd, msg, wParam, lParam);
}

HINSTANCE TestInstance() {
  // The address of a static object gives a non-null handle that stays the same for the whole run
  // and equals no other object's address.
  static const char module = 0;
  return reinterpret_cast<HINSTANCE>(const_cast<char*>(&module));
}

const WCHAR kClassName[] = u"user32 test window";

WindowFixture::WindowFixture() {
  UseOffscreenVideo();
  WNDCLASSW wc{};
  wc.lpfnWndProc = RecordingProc;
  wc.hInstance = TestInstance();
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = kClassName;
  RegisterClassW(&wc);
  ProcCalls().clear();
}

// Windows go first because a class with a living window cannot be unregistered. A window that the
// test has already destroyed merely makes DestroyWindow fail here.
WindowFixture::~WindowFixture() {
  for (HWND hWnd : windows_) DestroyWindow(hWnd);
  UnregisterClassW(kClassName, TestInstance());
  TakeAll();  // nor does a quit flag set by this test's windows reach the next test
  ProcCalls().clear();
}

HWND WindowFixture::Create(DWORD style) {
  HWND hWnd = CreateWindowExW(0, kClassName, u"test", style, 10, 20, 300, 200, nullptr, nullptr,
                              TestInstance(), nullptr);
  if (hWnd) {
    ShowWindow(hWnd, SW_SHOW);
    windows_.push_back(hWnd);
  }
  return hWnd;
}

// Gives null for a handle that the window table does not know.
SDL_Window* SdlWindowOf(HWND hWnd) {
  user32::WindowRecord record;
  return user32::FindWindowRecord(hWnd, &record) ? record.sdl : nullptr;
}

void PushKey(HWND hWnd, SDL_Scancode scancode, SDL_Keycode keycode, Uint16 modifiers, bool down,
             bool repeat) {
  SDL_Event event{};
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.windowID = SDL_GetWindowID(SdlWindowOf(hWnd));
  event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.key.repeat = repeat ? 1 : 0;
  event.key.keysym.scancode = scancode;
  event.key.keysym.sym = keycode;
  event.key.keysym.mod = modifiers;
  SDL_PushEvent(&event);
}

void PushWindowEvent(HWND hWnd, SDL_WindowEventID windowEvent) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.windowID = SDL_GetWindowID(SdlWindowOf(hWnd));
  event.window.event = static_cast<Uint8>(windowEvent);
  SDL_PushEvent(&event);
}

void PumpInput() {
  constexpr UINT kNeverPosted = 0x7FFE;
  MSG msg;
  // The range covers a single number that the tests do not post, so the peek finds nothing to
  // return but still does its work on pending events. PM_NOREMOVE would keep even a match in
  // place.
  PeekMessageW(&msg, nullptr, kNeverPosted, kNeverPosted, PM_NOREMOVE);
}

std::vector<MSG> TakeAll() {
  std::vector<MSG> messages;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) messages.push_back(msg);
  return messages;
}

}  // namespace user32_test
