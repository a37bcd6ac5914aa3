// SDL's one text-input switch, following the setting of the window that has the keyboard focus.
#include "linux/user32/TextInput.h"

#include <SDL.h>

#include "linux/user32/Video.h"
#include "linux/user32/WindowTable.h"

namespace user32 {

bool SetTextInput(HWND hWnd, bool on) {
  if (!SetTextInputFlag(hWnd, on)) return false;
  FollowKeyboardFocus();
  return true;
}

void FollowKeyboardFocus(TextInputSwitch send) {
  if (!VideoStarted()) return;
  SDL_Window* focus = SDL_GetKeyboardFocus();
  WindowRecord record;
  const bool on = focus && FindWindowRecord(WindowFromSdlId(SDL_GetWindowID(focus)), &record) &&
                  record.textInput;
  if (send == TextInputSwitch::kWhenChanged && on == (SDL_IsTextInputActive() == SDL_TRUE)) return;
  if (on) {
    SDL_StartTextInput();
    return;
  }
  // A compositor that holds the switch as off already does nothing with another switch-off, even
  // when its input method is on for the window: switched on first, the switch-off reaches it.
  if (send == TextInputSwitch::kSendAgain) SDL_StartTextInput();
  SDL_StopTextInput();
}

}  // namespace user32
