// GetKeyboardState: a 256-byte state per thread that changes only as the thread removes key
// messages.
#include "linux/user32/KeyboardState.h"

#include <cstring>

#include "linux/user32/KeyTable.h"

namespace user32 {
namespace {

thread_local BYTE t_keys[256];

constexpr BYTE kDown = 0x80;
constexpr BYTE kToggled = 0x01;

void Press(BYTE key) {
  if (!(t_keys[key] & kDown)) t_keys[key] ^= kToggled;
  t_keys[key] |= kDown;
}

void Release(BYTE key) { t_keys[key] &= static_cast<BYTE>(~kDown); }

// The side of Shift, Ctrl and Alt, told apart as the platform does: by scan code or the extended
// bit.
BYTE SidedKey(BYTE key, LPARAM lParam) {
  const unsigned scanCode = (static_cast<unsigned long>(lParam) >> 16) & 0xFF;
  const bool extended = (static_cast<unsigned long>(lParam) >> 24) & 1;
  switch (key) {
    case vk::kShift:
      return scanCode == 0x36 ? vk::kRShift : vk::kLShift;
    case vk::kControl:
      return extended ? vk::kRControl : vk::kLControl;
    case vk::kMenu:
      return extended ? vk::kRMenu : vk::kLMenu;
    default:
      return 0;
  }
}

void Follow(BYTE key, bool down) {
  if (down)
    Press(key);
  else
    Release(key);
}

}  // namespace

void FollowKeyMessage(const MSG& msg) {
  const bool down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
  const bool up = msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP;
  if (!down && !up) return;
  const BYTE key = static_cast<BYTE>(msg.wParam);
  const BYTE sided = SidedKey(key, msg.lParam);
  if (!sided) {
    Follow(key, down);
    return;
  }
  // A generic modifier is down while either of its sides is.
  Follow(sided, down);
  const BYTE otherSide = static_cast<BYTE>(sided ^ 1);
  if (down || !(t_keys[otherSide] & kDown)) Follow(key, down);
}

bool IsKeyDown(BYTE virtualKey) { return t_keys[virtualKey] & kDown; }
bool IsKeyToggled(BYTE virtualKey) { return t_keys[virtualKey] & kToggled; }

}  // namespace user32

BOOL GetKeyboardState(BYTE* keyState) {
  if (!keyState) return FALSE;
  std::memcpy(keyState, user32::t_keys, sizeof(user32::t_keys));
  return TRUE;
}
