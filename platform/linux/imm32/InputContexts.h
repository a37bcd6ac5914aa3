// The input method's context of each window, and what the window system's on/off key does to it.
#pragma once

#include "linux/Win32Internal.h"

namespace imm32 {

// The on/off key: flips the open status of the window's context (a change notifies the window).
void ToggleOpenStatus(HWND hWnd);
// A destroyed window's context goes with it.
void ForgetWindow(HWND hWnd);

}  // namespace imm32
