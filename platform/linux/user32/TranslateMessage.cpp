// TranslateMessage: posts WM_CHAR (WM_SYSCHAR with Alt) for a key that types a character, read from
// the thread's keyboard state: letters (Shift and Caps Lock), digits, space, Enter, Tab, Backspace,
// Escape.
#include "linux/user32/KeyTable.h"
#include "linux/user32/KeyboardState.h"

namespace {

// The character a key types with the current modifiers, or 0.
WCHAR CharacterOf(BYTE key) {
  using namespace user32;
  const bool shift = IsKeyDown(vk::kShift);
  if (key >= 'A' && key <= 'Z') {
    if (IsKeyDown(vk::kControl)) return static_cast<WCHAR>(key - 'A' + 1);
    const bool upper = shift != IsKeyToggled(vk::kCapital);
    return static_cast<WCHAR>(upper ? key : key - 'A' + 'a');
  }
  if (key >= '0' && key <= '9') return shift ? 0 : key;
  switch (key) {
    case vk::kSpace:
    case vk::kReturn:
    case vk::kTab:
    case vk::kBack:
    case VK_ESCAPE:
      return key;
    default:
      return 0;
  }
}

}  // namespace

BOOL TranslateMessage(const MSG* msg) {
  if (!msg) return FALSE;
  switch (msg->message) {
    case WM_KEYUP:
    case WM_SYSKEYUP:
      return TRUE;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      break;
    default:
      return FALSE;
  }
  const WCHAR character = CharacterOf(static_cast<BYTE>(msg->wParam));
  if (character) {
    const UINT charMessage = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    PostMessageW(msg->hwnd, charMessage, character, msg->lParam);
  }
  return TRUE;
}
