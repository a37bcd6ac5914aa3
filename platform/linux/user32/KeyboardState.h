// The calling thread's keyboard state, as far as the key messages it has taken from its queue tell.
#pragma once

#include "linux/Win32Internal.h"

namespace user32 {

// Follows one key message removed from the queue: high bit = down, low bit toggles on each press.
void FollowKeyMessage(const MSG& msg);
bool IsKeyDown(BYTE virtualKey);
bool IsKeyToggled(BYTE virtualKey);

}  // namespace user32
