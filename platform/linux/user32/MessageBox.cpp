// MessageBoxW with an OK button, through SDL's message box: blocks until Enter, Escape or a click
// on the button dismisses it. The UTF-16 texts are shown as UTF-8, whatever the process's locale.
// A box that cannot be shown says its text on the terminal instead.
#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "linux/TerminalLine.h"
#include "linux/user32/Utf16.h"
#include "linux/user32/Video.h"
#include "linux/user32/WindowTable.h"

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  if (type != MB_OK) return 0;          // only the OK box is ours to show
  if (!user32::StartVideo()) return 0;  // the terminal has been told that there is no display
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

  // SDL's box draws its text in the character set of the environment's locale: UTF-8 meanwhile.
  const char* saved = std::getenv("LC_ALL");
  const std::string savedLcAll = saved ? saved : "";
  setenv("LC_ALL", "C.UTF-8", 1);
  int pressed = 0;
  const int shown = SDL_ShowMessageBox(&box, &pressed);
  if (saved)
    setenv("LC_ALL", savedLcAll.c_str(), 1);
  else
    unsetenv("LC_ALL");
  if (shown != 0) {
    std::string said = message;
    std::replace(said.begin(), said.end(), '\n', ' ');
    PrintTerminalLine("the message box \"" + title + "\" could not be shown; it says: " + said);
    return 0;
  }
  return IDOK;
}
