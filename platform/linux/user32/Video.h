// The window system under our user32: SDL2's video subsystem, started on first use.
#pragma once

namespace user32 {

// Starts SDL's video subsystem once (later calls retry only after a failure); false without a
// display.
bool StartVideo();
bool VideoStarted();

}  // namespace user32
