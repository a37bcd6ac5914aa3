// DefWindowProcW: the close chain as the platform has it (Alt+F4 posts the close command; a close
// command, compared without its four low-order bits, sends WM_CLOSE; WM_CLOSE destroys the window)
// and minimising; others give 0.
#include <SDL.h>

#include "linux/user32/WindowTable.h"

namespace {

// The key message's context bit: Alt was down.
bool AltDown(LPARAM lParam) { return (static_cast<unsigned long>(lParam) & (1ul << 29)) != 0; }

}  // namespace

LRESULT DefWindowProcW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SYSKEYDOWN:
      if (wParam == VK_F4 && AltDown(lParam)) PostMessageW(hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0) {
        case SC_CLOSE:
          SendMessageW(hWnd, WM_CLOSE, 0, 0);
          break;
        case SC_MINIMIZE: {
          user32::WindowRecord record;
          if (user32::FindWindowRecord(hWnd, &record)) SDL_MinimizeWindow(record.sdl);
          break;
        }
        default:
          break;
      }
      return 0;
    case WM_CLOSE:
      DestroyWindow(hWnd);
      return 0;
    default:
      return 0;
  }
}
