// The X server going away while the program runs ends it as any failure of the platform does: at
// once, with one line on the terminal and exit code -1, where Xlib's default handler would print
// its own report and exit with 1. SDL's X11 video shares our Xlib, so the handler is its too.
#include "linux/user32/DisplayConnection.h"

#include <SDL.h>
#include <X11/Xlib.h>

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

}  // namespace

void EndOnLostDisplay() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && std::strcmp(driver, "x11") == 0) XSetIOErrorHandler(&OnDisplayLost);
}

}  // namespace user32
