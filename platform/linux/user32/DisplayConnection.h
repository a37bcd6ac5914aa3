// The connection to the display, watched while the program runs.
#pragma once

struct SDL_Window;

namespace user32 {

// When SDL's video runs on an X server: the server going away ends the program at once.
void EndOnLostDisplay();
// When SDL's video runs on a Wayland compositor: the connection the window stands on, checked by
// EndIfDisplayLost.
void WatchDisplayOf(SDL_Window* window);
// After SDL has read the window system's events: a compositor gone away ends the program at once,
// where SDL would only ask it to quit.
void EndIfDisplayLost();

}  // namespace user32
