// Whether a window's keys go through the desktop's input method (IBus, Fcitx) before they reach it:
// SDL's text input, switched by the input method manager with the open status of the window's
// context, so that a closed context keeps the drum keys away from the input method.
#pragma once

#include "linux/Win32Internal.h"

namespace user32 {

// Off for every window at creation. false for an unknown window.
bool SetTextInput(HWND hWnd, bool on);
enum class TextInputSwitch { kWhenChanged, kSendAgain };
// SDL has one switch, for the window with the keyboard focus: it is set after that window's
// setting whenever the focus or the setting changes. A compositor may take a switch-on that comes
// before the window has the keyboard focus and ignore a switch-off then (sway 1.7 does):
// kSendAgain, once the window has the focus, sends the setting to the window system even when SDL
// holds it as set already.
void FollowKeyboardFocus(TextInputSwitch send = TextInputSwitch::kWhenChanged);

}  // namespace user32
