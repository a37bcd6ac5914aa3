// DefWindowProcW: the close chain as the platform has it (a close command, compared without its
// four low-order bits, sends WM_CLOSE; WM_CLOSE destroys the window) and minimising; others give 0.
#include <SDL.h>

#include "linux/user32/WindowTable.h"

LRESULT DefWindowProcW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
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
