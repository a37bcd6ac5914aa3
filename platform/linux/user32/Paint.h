// The window's background, painted with its class brush whenever the window system shows or exposes
// it.
#pragma once

#include "linux/Win32Internal.h"

namespace user32 {

void PaintBackground(HWND hWnd);

}  // namespace user32
