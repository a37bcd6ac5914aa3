// The connection to the display, watched while the program runs.
#pragma once

namespace user32 {

// When SDL's video runs on an X server: the server going away ends the program at once.
void EndOnLostDisplay();

}  // namespace user32
