// The connection to the display, watched while the program runs.
#pragma once

#include <cstdint>

struct SDL_Window;

namespace user32 {

// When SDL's video runs on an X server: the server going away ends the program at once.
void EndOnLostDisplay();

// Learns SDL's X connection from its first window there; until then, and on other window
// systems, every pump asks SDL.
void WatchDisplayOf(SDL_Window* window);

// Whether SDL's event pump may find anything at `nowMs` (SDL's ticks): the X connection has
// something (a cheap check: what Xlib has queued, one poll of its socket), or the text input is
// on (an input method answers on the session bus), or SDL's own timed work is due (it holds back
// focus changes for a while), or events came lately (a burst goes on).
bool PumpWanted(std::uint32_t nowMs);
// After a pump at `nowMs`: whether it gave any event.
void NotePump(std::uint32_t nowMs, bool gotEvents);

}  // namespace user32
