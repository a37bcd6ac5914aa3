// The size of a window's client area, as SDL and the window system hold it.
#pragma once

struct SDL_Window;

namespace user32 {

// Sizes the client area. A window that cannot be resized tells the window system that this size is
// both its least and its greatest, so that a tiling compositor places it as it is.
void SetClientSize(SDL_Window* window, int width, int height);

}  // namespace user32
