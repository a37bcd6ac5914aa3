// The X server going away while the program runs ends it as any failure of the platform does: at
// once, with one line on the terminal and exit code -1, where Xlib's default handler would print
// its own report and exit with 1. SDL's X11 video shares our Xlib, so the handler is its too.
// And a pass of the program's loop with nothing from the X server costs one poll, not SDL's pump.
#include "linux/user32/DisplayConnection.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "linux/TerminalLine.h"

namespace user32 {
namespace {

int OnDisplayLost(Display* display) {
  PrintTerminalLine(std::string("lost the connection to the X server \"") + DisplayString(display) + "\"");
  // Nothing of the window system can be given back any more; the log is closed after every record.
  std::_Exit(-1);
}

// SDL holds a focus change back 200 ms and sends it from a later pump; a pump at least this often
// sends it at most this much later.
constexpr std::uint32_t kTimedWorkMs = 50;
// After a pump that gave events, every pass pumps this long: a reply SDL waited for may have
// brought events along into Xlib's buffers, where the socket no longer shows them.
constexpr std::uint32_t kBurstMs = 100;

std::atomic<Display*> g_display{nullptr};
// Used by the pumping thread only.
std::uint32_t g_lastPumpMs = 0;
std::uint32_t g_lastEventsMs = 0;

bool SocketReadable(Display* display) {
  pollfd connection{ConnectionNumber(display), POLLIN, 0};
  return poll(&connection, 1, 0) != 0;
}

}  // namespace

void WatchDisplayOf(SDL_Window* window) {
  if (g_display.load() != nullptr) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11)
    g_display.store(info.info.x11.display);
}

bool PumpWanted(std::uint32_t nowMs) {
  Display* display = g_display.load();
  if (display == nullptr || SDL_IsTextInputActive() == SDL_TRUE) return true;
  if (nowMs - g_lastPumpMs >= kTimedWorkMs || nowMs - g_lastEventsMs < kBurstMs) return true;
  return XEventsQueued(display, QueuedAlready) > 0 || SocketReadable(display);
}

void NotePump(std::uint32_t nowMs, bool gotEvents) {
  g_lastPumpMs = nowMs;
  if (gotEvents) g_lastEventsMs = nowMs;
}

void EndOnLostDisplay() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && std::strcmp(driver, "x11") == 0) XSetIOErrorHandler(&OnDisplayLost);
}

}  // namespace user32
