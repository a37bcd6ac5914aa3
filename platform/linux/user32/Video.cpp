// Starts SDL2's video subsystem lazily, with SDL's own signal and quit handling turned off:
// a close request reaches the program as a message, never as SDL quitting on its own. Only a
// display someone can see will do: SDL's placeholder drivers are used when SDL_VIDEODRIVER names
// them (the tests do), never as a fallback, so without a display no window can be made.
#include "linux/user32/Video.h"

#include <SDL.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "linux/TerminalLine.h"
#include "linux/user32/DisplayConnection.h"

namespace user32 {
namespace {

std::mutex g_startMutex;
std::atomic<bool> g_started{false};

bool Named(const char* variable) {
  const char* value = SDL_getenv(variable);
  return value != nullptr && value[0] != '\0';
}

// Windows nobody sees and keys nobody can type.
bool IsPlaceholderDriver(const char* name) {
  static const char* const kPlaceholders[] = {"offscreen", "dummy", "evdev"};
  for (const char* placeholder : kPlaceholders)
    if (std::strcmp(name, placeholder) == 0) return true;
  return false;
}

// Whether the X server DISPLAY names takes a client. Asked once for the whole run, here: SDL's X11
// driver would open it twice at every start of the video, and a server that refuses has Xlib print
// its reason each time.
bool XServerAnswers() {
  static const bool answers = [] {
    if (!Named("DISPLAY")) return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XCloseDisplay(display);
    return true;
  }();
  return answers;
}

// SDL's real drivers in SDL's order. X11 only where its server takes us; Wayland only where a
// compositor is named: without one, libwayland prints a line of its own on the terminal.
std::string RealDrivers() {
  std::string drivers;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const char* name = SDL_GetVideoDriver(i);
    if (IsPlaceholderDriver(name)) continue;
    if (std::strcmp(name, "x11") == 0 && !XServerAnswers()) continue;
    if (std::strcmp(name, "wayland") == 0 && !Named("WAYLAND_DISPLAY") && !Named("WAYLAND_SOCKET"))
      continue;
    if (!drivers.empty()) drivers += ',';
    drivers += name;
  }
  return drivers;
}

std::string Setting(const char* variable) {
  return std::string(variable) + "=" + SDL_getenv(variable);
}

void ReportNoDisplay() {
  static std::once_flag reported;
  std::call_once(reported, [] {
    if (Named("SDL_VIDEODRIVER")) {
      PrintTerminalLine("cannot open a display with the video driver that " +
                        Setting("SDL_VIDEODRIVER") + " names");
    } else if (!Named("DISPLAY") && !Named("WAYLAND_DISPLAY")) {
      PrintTerminalLine(
          "no display to open the window on: set DISPLAY (X11) or WAYLAND_DISPLAY (Wayland)");
    } else {
      std::string settings;
      for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (Named(variable)) settings += (settings.empty() ? "" : ", ") + Setting(variable);
      PrintTerminalLine("cannot open the display (" + settings + ")");
    }
  });
}

}  // namespace

bool StartVideo() {
  if (g_started.load()) return true;
  std::lock_guard<std::mutex> lock(g_startMutex);
  if (g_started.load()) return true;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // The program polls its queue every few milliseconds, but a window manager's ping is not ours to
  // answer.
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_PING, "0");
  // A Windows program leaves the screen saver alone, and so needs no session bus for it.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  if (!Named("SDL_VIDEODRIVER")) {
    // The environment's SDL_VIDEODRIVER, when set, wins over this hint.
    const std::string drivers = RealDrivers();
    if (drivers.empty()) {
      ReportNoDisplay();
      return false;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    ReportNoDisplay();
    return false;
  }
  // The background is filled in memory and copied to the window: no GPU renderer behind the
  // surface. SDL's Wayland video has no surface in memory, so there the surface is a texture of a
  // renderer.
  if (std::strcmp(SDL_GetCurrentVideoDriver(), "wayland") != 0)
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // SDL starts text input with its video; ours is on only while a window's input context is open.
  SDL_StopTextInput();
  EndOnLostDisplay();
  g_started.store(true);
  return true;
}

bool VideoStarted() { return g_started.load(); }

}  // namespace user32
