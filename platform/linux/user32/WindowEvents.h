// The window system's events turned into messages in the queues of the windows' threads.
#pragma once

namespace user32 {

// Takes every pending SDL event; does nothing before the video subsystem has been started.
void PumpWindowEvents();

}  // namespace user32
