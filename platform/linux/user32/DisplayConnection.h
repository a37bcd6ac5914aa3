// The connection to the display, watched while the program runs.
#pragma once

#include <cstdint>

struct SDL_Window;

namespace user32 {

// When SDL's video runs on an X server: the server going away ends the program at once.
void EndOnLostDisplay();
// Learns the connection SDL's first window stands on: on X for PumpWanted's cheap check, on a
// Wayland compositor for EndIfDisplayLost. Until then, and on other window systems, every pump
// asks SDL.
void WatchDisplayOf(SDL_Window* window);
// After SDL has read the window system's events: a compositor gone away ends the program at once,
// where SDL would only ask it to quit.
void EndIfDisplayLost();

// Whether SDL's event pump may find anything at `nowMs` (SDL's ticks): the X connection has
// something (a cheap check: what Xlib has queued, one poll of its socket), or the text input is
// on (an input method answers on the session bus), or events came lately (a burst goes on), or
// SDL's own timed work may be due (it holds a focus change back for a while after reading it).
// Called once a pass, by the pumping thread; a true answer is followed by a pump.
bool PumpWanted(std::uint32_t nowMs);
// After a pump at `nowMs`: whether it gave any event.
void NotePump(std::uint32_t nowMs, bool gotEvents);

}  // namespace user32
