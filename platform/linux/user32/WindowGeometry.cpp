// GetWindowRect, GetClientRect, SetWindowPos and GetSystemMetrics. The window rectangle includes
// the window manager's frame; SDL's position and size are those of the client area.
#include <SDL.h>

#include <algorithm>

#include "linux/user32/ClientSize.h"
#include "linux/user32/Video.h"
#include "linux/user32/WindowFrame.h"
#include "linux/user32/WindowTable.h"

namespace user32 {

Frame FrameOf(SDL_Window* window) {
  Frame frame;
  if (SDL_GetWindowBordersSize(window, &frame.top, &frame.left, &frame.bottom, &frame.right) != 0)
    return Frame{};
  return frame;
}

void SetClientSize(SDL_Window* window, int width, int height) {
  if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_RESIZABLE)) {
    // SDL refuses a least size above the greatest and the other way round: widen the range first.
    SDL_SetWindowMinimumSize(window, 1, 1);
    SDL_SetWindowMaximumSize(window, width, height);
    SDL_SetWindowMinimumSize(window, width, height);
  }
  SDL_SetWindowSize(window, width, height);
}

}  // namespace user32

BOOL GetWindowRect(HWND hWnd, LPRECT rect) {
  user32::WindowRecord record;
  if (!rect || !user32::FindWindowRecord(hWnd, &record)) return FALSE;
  const user32::Frame frame = user32::FrameOf(record.sdl);
  int x, y, w, h;
  SDL_GetWindowPosition(record.sdl, &x, &y);
  SDL_GetWindowSize(record.sdl, &w, &h);
  *rect = RECT{x - frame.left, y - frame.top, x + w + frame.right, y + h + frame.bottom};
  return TRUE;
}

BOOL GetClientRect(HWND hWnd, LPRECT rect) {
  user32::WindowRecord record;
  if (!rect || !user32::FindWindowRecord(hWnd, &record)) return FALSE;
  int w, h;
  SDL_GetWindowSize(record.sdl, &w, &h);
  *rect = RECT{0, 0, w, h};
  return TRUE;
}

// The z-order is not modelled: insertAfter is not used.
BOOL SetWindowPos(HWND hWnd, HWND, int x, int y, int cx, int cy, UINT flags) {
  user32::WindowRecord record;
  if (!user32::FindWindowRecord(hWnd, &record)) return FALSE;
  const user32::Frame frame = user32::FrameOf(record.sdl);
  if (!(flags & SWP_NOSIZE))
    user32::SetClientSize(record.sdl, std::max(1, cx - frame.left - frame.right),
                          std::max(1, cy - frame.top - frame.bottom));
  if (!(flags & SWP_NOMOVE)) SDL_SetWindowPosition(record.sdl, x + frame.left, y + frame.top);
  return TRUE;
}

int GetSystemMetrics(int index) {
  if (index != SM_CXSCREEN && index != SM_CYSCREEN) return 0;
  SDL_Rect bounds;
  // The screen size may be asked for before any window exists, so video is started here if needed;
  // without a display the answer is 0.
  if (!user32::StartVideo() || SDL_GetDisplayBounds(0, &bounds) != 0) return 0;
  return index == SM_CXSCREEN ? bounds.w : bounds.h;
}
