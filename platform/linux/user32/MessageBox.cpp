// MessageBoxW with an OK button, through SDL's message box: blocks until Enter, Escape or a click
// on the button dismisses it. The UTF-16 texts are shown as UTF-8.
#include <SDL.h>

#include "linux/user32/Utf16.h"
#include "linux/user32/WindowTable.h"

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  if (type != MB_OK) return 0;  // only the OK box is ours to show
  const std::string message = user32::Utf16ToUtf8(text);
  const std::string title = user32::Utf16ToUtf8(caption ? caption : u"Error");

  SDL_MessageBoxButtonData button{};
  button.flags = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
  button.buttonid = IDOK;
  button.text = "OK";

  user32::WindowRecord record;
  SDL_MessageBoxData box{};
  box.flags = SDL_MESSAGEBOX_INFORMATION;
  box.window = user32::FindWindowRecord(owner, &record) ? record.sdl : nullptr;
  box.title = title.c_str();
  box.message = message.c_str();
  box.numbuttons = 1;
  box.buttons = &button;

  int pressed = 0;
  if (SDL_ShowMessageBox(&box, &pressed) != 0) return 0;
  return IDOK;
}
