// The windows of our user32: one record per live window handle; handles are never reused.
#pragma once

#include <memory>
#include <string>

#include "linux/Win32Internal.h"
#include "linux/user32/MessageQueue.h"

struct SDL_Window;

namespace user32 {

struct WindowRecord {
  SDL_Window* sdl = nullptr;
  WNDPROC proc = nullptr;
  std::u16string className;  // as registered
  HINSTANCE classInstance = nullptr;
  HBRUSH background = nullptr;
  DWORD style = 0;
  std::shared_ptr<MessageQueue> queue;  // of the creating thread
  bool destroying = false;
  bool textInput = false;  // keys go through the desktop's input method (TextInput.h)
};

HWND AddWindow(const WindowRecord& record);
// Copies the record of a live window; false for an unknown or destroyed handle.
bool FindWindowRecord(HWND hWnd, WindowRecord* record);
// Marks a live window as being destroyed; false if it is unknown or already on its way out.
bool BeginDestroy(HWND hWnd);
// Takes the record out of the table; the handle is dead from then on.
bool RemoveWindow(HWND hWnd, WindowRecord* record);
// false for an unknown or destroyed handle.
bool SetTextInputFlag(HWND hWnd, bool on);
HWND WindowFromSdlId(unsigned int windowId);
bool IsLiveWindow(HWND hWnd);
int CountWindowsOfClass(const std::u16string& className, HINSTANCE instance);

}  // namespace user32
