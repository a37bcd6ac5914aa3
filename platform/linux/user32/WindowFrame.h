// The frame a window manager puts around a window: the part of the window rectangle outside the
// client.
#pragma once

struct SDL_Window;

namespace user32 {

struct Frame {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// The window manager's frame once the window has one; none without a window manager.
Frame FrameOf(SDL_Window* window);

}  // namespace user32
