// The display going away while the program runs ends it as any failure of the platform does: at
// once, with one line on the terminal and exit code -1. On X, Xlib's default handler would print
// its own report and exit with 1 (SDL's X11 video shares our Xlib, so the handler is its too); on
// Wayland, SDL would post a quit, which the program would take for a normal end.
// And a pass of the program's loop with nothing from the X server costs one poll, not SDL's pump.
#include "linux/user32/DisplayConnection.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <wayland-client.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "linux/TerminalLine.h"

namespace user32 {
namespace {

// SDL holds a focus change back 200 ms and sends it from a later pump; a pump at least this often
// sends it at most this much later. Only a pump that may have read the change (any but these timed
// ones) can leave one held, so the timed pumps go on this long after such a pump, then stop.
constexpr std::uint32_t kTimedWorkMs = 50;
constexpr std::uint32_t kHeldBackMs = 300;
// After a pump that gave events, every pass pumps this long: a reply SDL waited for may have
// brought events along into Xlib's buffers, where the socket no longer shows them.
constexpr std::uint32_t kBurstMs = 100;

std::atomic<Display*> g_display{nullptr};
std::atomic<wl_display*> g_compositor{nullptr};
// Used by the pumping thread only.
std::uint32_t g_lastPumpMs = 0;
std::uint32_t g_lastEventsMs = 0;
std::uint32_t g_lastUntimedPumpMs = 0;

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

bool SocketReadable(Display* display) {
  pollfd connection{ConnectionNumber(display), POLLIN, 0};
  return poll(&connection, 1, 0) != 0;
}

}  // namespace

void EndOnLostDisplay() {
  if (VideoDriverIs("x11")) XSetIOErrorHandler(&OnDisplayLost);
}

void WatchDisplayOf(SDL_Window* window) {
  if (g_display.load() != nullptr || g_compositor.load() != nullptr) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) return;
  if (info.subsystem == SDL_SYSWM_X11) g_display.store(info.info.x11.display);
  if (info.subsystem == SDL_SYSWM_WAYLAND) g_compositor.store(info.info.wl.display);
}

bool PumpWanted(std::uint32_t nowMs) {
  Display* display = g_display.load();
  if (display == nullptr || SDL_IsTextInputActive() == SDL_TRUE ||
      nowMs - g_lastEventsMs < kBurstMs || XEventsQueued(display, QueuedAlready) > 0 ||
      SocketReadable(display)) {
    g_lastUntimedPumpMs = nowMs;
    return true;
  }
  return nowMs - g_lastUntimedPumpMs < kHeldBackMs && nowMs - g_lastPumpMs >= kTimedWorkMs;
}

void NotePump(std::uint32_t nowMs, bool gotEvents) {
  g_lastPumpMs = nowMs;
  if (gotEvents) g_lastEventsMs = nowMs;
}

void EndIfDisplayLost() {
  wl_display* compositor = g_compositor.load();
  if (!compositor || wl_display_get_error(compositor) == 0) return;
  const char* name = SDL_getenv("WAYLAND_DISPLAY");
  EndForLostDisplay(std::string("Wayland compositor \"") + (name && name[0] ? name : "wayland-0") +
                    "\"");
}

}  // namespace user32
