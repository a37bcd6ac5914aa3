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
  const bool on = focus && FindWindowRecord(WindowFromSdlId(SDL_GetWindowID(focus)), &record) && record.textInput;
  if (send == TextInputSwitch::kWhenChanged && on == (SDL_IsTextInputActive() == SDL_TRUE)) return;
  if (on)
    SDL_StartTextInput();
  else
    SDL_StopTextInput();
}

}  // namespace user32
