// The display going away while the program runs ends it as any failure of the platform does: at
// once, with one line on the terminal and exit code -1. On X, Xlib's default handler would print
// its own report and exit with 1 (SDL's X11 video shares our Xlib, so the handler is its too); on
// Wayland, SDL would post a quit, which the program would take for a normal end.
#include "linux/user32/DisplayConnection.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <wayland-client.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "linux/TerminalLine.h"

namespace user32 {
namespace {

std::atomic<wl_display*> g_compositor{nullptr};

[[noreturn]] void EndForLostDisplay(const std::string& what) {
  PrintTerminalLine("lost the connection to the " + what);
  // Nothing of the window system can be given back any more; the log is closed after every record.
  std::_Exit(-1);
}

int OnDisplayLost(Display* display) {
  EndForLostDisplay(std::string("X server \"") + DisplayString(display) + "\"");
}

bool VideoDriverIs(const char* name) {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && std::strcmp(driver, name) == 0;
}

}  // namespace

void EndOnLostDisplay() {
  if (VideoDriverIs("x11")) XSetIOErrorHandler(&OnDisplayLost);
}

void WatchDisplayOf(SDL_Window* window) {
  if (!VideoDriverIs("wayland")) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_WAYLAND) g_compositor = info.info.wl.display;
}

void EndIfDisplayLost() {
  wl_display* compositor = g_compositor.load();
  if (!compositor || wl_display_get_error(compositor) == 0) return;
  const char* name = SDL_getenv("WAYLAND_DISPLAY");
  EndForLostDisplay(std::string("Wayland compositor \"") + (name && name[0] ? name : "wayland-0") + "\"");
}

}  // namespace user32
