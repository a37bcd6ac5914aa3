// Starts SDL2's video subsystem lazily, with SDL's own signal and quit handling turned off:
// a close request reaches the program as a message, never as SDL quitting on its own.
#include "linux/user32/Video.h"

#include <SDL.h>

#include <atomic>
#include <mutex>

namespace user32 {
namespace {

std::mutex g_startMutex;
std::atomic<bool> g_started{false};

}  // namespace

bool StartVideo() {
  if (g_started.load()) return true;
  std::lock_guard<std::mutex> lock(g_startMutex);
  if (g_started.load()) return true;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // The program polls its queue every few milliseconds, but a window manager's ping is not ours to answer.
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_PING, "0");
  // The background is filled in memory and copied to the window: no GPU renderer behind the surface.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // A Windows program leaves the screen saver alone, and so needs no session bus for it.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  g_started.store(true);
  return true;
}

bool VideoStarted() { return g_started.load(); }

}  // namespace user32
