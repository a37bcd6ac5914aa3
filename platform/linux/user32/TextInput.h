// Whether a window's keys go through the desktop's input method (IBus, Fcitx) before they reach it:
// SDL's text input, switched by the input method manager with the open status of the window's
// context, so that a closed context keeps the drum keys away from the input method.
#pragma once

#include "linux/Win32Internal.h"

namespace user32 {

// Off for every window at creation. false for an unknown window.
bool SetTextInput(HWND hWnd, bool on);
// SDL has one switch, for the window with the keyboard focus: it is set after that window's
// setting whenever the focus or the setting changes.
void FollowKeyboardFocus();

}  // namespace user32
