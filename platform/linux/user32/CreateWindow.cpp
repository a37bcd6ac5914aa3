// CreateWindowExW, ShowWindow and DestroyWindow on SDL windows. A window without WS_THICKFRAME
// cannot be resized; one without WS_CAPTION has no frame.
#include <SDL.h>

#include <string>

#include "linux/TerminalLine.h"
#include "linux/user32/ClientSize.h"
#include "linux/user32/DisplayConnection.h"
#include "linux/user32/MessageQueue.h"
#include "linux/user32/Paint.h"
#include "linux/user32/TextInput.h"
#include "linux/user32/Utf16.h"
#include "linux/user32/Video.h"
#include "linux/user32/WindowClasses.h"
#include "linux/user32/WindowTable.h"

namespace {

// Each window is an SDL window paired with a record in the window table, and later calls start
// from the handle and look that record up. Creation runs in a fixed order: class, video, SDL
// window, record, WM_CREATE, and only then the optional showing. Destruction goes the other way:
// WM_DESTROY while the record still exists, then the record, its queued messages and the SDL
// window.
Uint32 SdlFlags(DWORD style) {
  Uint32 flags = SDL_WINDOW_HIDDEN;
  if (style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
  if (!(style & WS_CAPTION)) flags |= SDL_WINDOW_BORDERLESS;
  return flags;
}

// A window the window system is never given a picture of is never shown (Wayland compositors map a
// window with its first picture): better no window than an invisible one.
bool CanBePainted(SDL_Window* window) {
  if (SDL_GetWindowSurface(window)) return true;
  const std::string error = SDL_GetError();
  PrintTerminalLine(std::string("cannot draw the window on the display (SDL's ") +
                    SDL_GetCurrentVideoDriver() + " video" + (error.empty() ? "" : ": " + error) +
                    ")");
  return false;
}

}  // namespace

HWND CreateWindowExW(DWORD, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
  using namespace user32;
  WNDCLASSW wndClass;
  std::u16string registeredName;
  if (!FindClass(className, instance, &wndClass, &registeredName)) return nullptr;
  if (!StartVideo()) return nullptr;
  const int clientWidth = width > 0 ? width : 1;
  const int clientHeight = height > 0 ? height : 1;
  SDL_Window* sdl = SDL_CreateWindow(Utf16ToUtf8(windowName).c_str(), x, y, clientWidth,
                                     clientHeight, SdlFlags(style));
  if (!sdl) return nullptr;
  SetClientSize(sdl, clientWidth, clientHeight);
  if (!CanBePainted(sdl)) {
    SDL_DestroyWindow(sdl);
    return nullptr;
  }
  WatchDisplayOf(sdl);

  WindowRecord record;
  record.sdl = sdl;
  record.proc = wndClass.lpfnWndProc;
  record.className = registeredName;
  record.classInstance = wndClass.hInstance;
  record.background = wndClass.hbrBackground;
  record.style = style;
  record.queue = CurrentQueue();
  HWND hWnd = AddWindow(record);

  CREATESTRUCTW create{};
  create.lpCreateParams = param;
  create.hInstance = instance;
  create.hMenu = menu;
  create.hwndParent = parent;
  create.cy = height;
  create.cx = width;
  create.y = y;
  create.x = x;
  create.style = static_cast<LONG>(style);
  create.lpszName = windowName;
  create.lpszClass = className;
  if (SendMessageW(hWnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(hWnd);
    return nullptr;
  }
  if (style & WS_VISIBLE) ShowWindow(hWnd, SW_SHOW);
  return hWnd;
}

BOOL ShowWindow(HWND hWnd, int cmdShow) {
  user32::WindowRecord record;
  if (!user32::FindWindowRecord(hWnd, &record)) return FALSE;
  const BOOL wasVisible = (SDL_GetWindowFlags(record.sdl) & SDL_WINDOW_SHOWN) != 0;
  if (cmdShow == SW_HIDE) {
    SDL_HideWindow(record.sdl);
    return wasVisible;
  }
  // Showing activates the window, so that it has the keyboard.
  SDL_ShowWindow(record.sdl);
  // SDL's Wayland video makes the compositor's window only now: its size is told again before the
  // first picture, with which the compositor places it.
  int width, height;
  SDL_GetWindowSize(record.sdl, &width, &height);
  user32::SetClientSize(record.sdl, width, height);
  SDL_RaiseWindow(record.sdl);
  SDL_SetWindowInputFocus(record.sdl);
  user32::PaintBackground(hWnd);
  return wasVisible;
}

BOOL DestroyWindow(HWND hWnd) {
  using namespace user32;
  if (!BeginDestroy(hWnd)) return FALSE;
  // Sent before RemoveWindow: afterwards SendMessageW would find no record and return 0 without
  // calling the procedure.
  SendMessageW(hWnd, WM_DESTROY, 0, 0);
  WindowRecord record;
  if (!RemoveWindow(hWnd, &record)) return FALSE;
  FlushWindowMessages(*record.queue, hWnd);
  SDL_DestroyWindow(record.sdl);
  FollowKeyboardFocus();
  return TRUE;
}
