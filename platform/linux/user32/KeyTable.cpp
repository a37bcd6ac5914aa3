// SDL scancodes to virtual-key codes and PC scan codes, in one table.
#include "linux/user32/KeyTable.h"

#include <SDL.h>

namespace user32 {
namespace {

// Turns an SDL key into the virtual-key code and scan code that the layer's key messages carry.
// TranslateKey searches one constant table by physical position, then lets the keyboard layout
// replace the virtual key when the key types a letter; the scan code and the extended bit stay
// those of the position. A position without a row gives virtual key 0, which stands for a key that
// is not passed on. Nothing here changes at run time, so any thread may call it.
struct KeyEntry {
  SDL_Scancode scancode;
  KeyCode code;
};

// Keys that share a virtual key must differ in scan code or extended bit, because that is how
// SidedKey in KeyboardState.cpp tells left from right: both Shifts are kShift but 0x2A and 0x36,
// while both Ctrls are kControl with 0x1D and differ only in the extended bit. Each scancode has
// one row; the search would never reach a second.
constexpr KeyEntry kKeys[] = {
    {SDL_SCANCODE_A, {'A', 0x1E, false}},
    {SDL_SCANCODE_B, {'B', 0x30, false}},
    {SDL_SCANCODE_C, {'C', 0x2E, false}},
    {SDL_SCANCODE_D, {'D', 0x20, false}},
    {SDL_SCANCODE_E, {'E', 0x12, false}},
    {SDL_SCANCODE_F, {'F', 0x21, false}},
    {SDL_SCANCODE_G, {'G', 0x22, false}},
    {SDL_SCANCODE_H, {'H', 0x23, false}},
    {SDL_SCANCODE_I, {'I', 0x17, false}},
    {SDL_SCANCODE_J, {'J', 0x24, false}},
    {SDL_SCANCODE_K, {'K', 0x25, false}},
    {SDL_SCANCODE_L, {'L', 0x26, false}},
    {SDL_SCANCODE_M, {'M', 0x32, false}},
    {SDL_SCANCODE_N, {'N', 0x31, false}},
    {SDL_SCANCODE_O, {'O', 0x18, false}},
    {SDL_SCANCODE_P, {'P', 0x19, false}},
    {SDL_SCANCODE_Q, {'Q', 0x10, false}},
    {SDL_SCANCODE_R, {'R', 0x13, false}},
    {SDL_SCANCODE_S, {'S', 0x1F, false}},
    {SDL_SCANCODE_T, {'T', 0x14, false}},
    {SDL_SCANCODE_U, {'U', 0x16, false}},
    {SDL_SCANCODE_V, {'V', 0x2F, false}},
    {SDL_SCANCODE_W, {'W', 0x11, false}},
    {SDL_SCANCODE_X, {'X', 0x2D, false}},
    {SDL_SCANCODE_Y, {'Y', 0x15, false}},
    {SDL_SCANCODE_Z, {'Z', 0x2C, false}},
    {SDL_SCANCODE_1, {'1', 0x02, false}},
    {SDL_SCANCODE_2, {'2', 0x03, false}},
    {SDL_SCANCODE_3, {'3', 0x04, false}},
    {SDL_SCANCODE_4, {'4', 0x05, false}},
    {SDL_SCANCODE_5, {'5', 0x06, false}},
    {SDL_SCANCODE_6, {'6', 0x07, false}},
    {SDL_SCANCODE_7, {'7', 0x08, false}},
    {SDL_SCANCODE_8, {'8', 0x09, false}},
    {SDL_SCANCODE_9, {'9', 0x0A, false}},
    {SDL_SCANCODE_0, {'0', 0x0B, false}},
    {SDL_SCANCODE_ESCAPE, {VK_ESCAPE, 0x01, false}},
    {SDL_SCANCODE_RETURN, {vk::kReturn, 0x1C, false}},
    {SDL_SCANCODE_KP_ENTER, {vk::kReturn, 0x1C, true}},
    {SDL_SCANCODE_BACKSPACE, {vk::kBack, 0x0E, false}},
    {SDL_SCANCODE_TAB, {vk::kTab, 0x0F, false}},
    {SDL_SCANCODE_SPACE, {vk::kSpace, 0x39, false}},
    {SDL_SCANCODE_CAPSLOCK, {vk::kCapital, 0x3A, false}},
    {SDL_SCANCODE_LSHIFT, {vk::kShift, 0x2A, false}},
    {SDL_SCANCODE_RSHIFT, {vk::kShift, 0x36, false}},
    {SDL_SCANCODE_LCTRL, {vk::kControl, 0x1D, false}},
    {SDL_SCANCODE_RCTRL, {vk::kControl, 0x1D, true}},
    {SDL_SCANCODE_LALT, {vk::kMenu, 0x38, false}},
    {SDL_SCANCODE_RALT, {vk::kMenu, 0x38, true}},
    {SDL_SCANCODE_F1, {0x70, 0x3B, false}},
    {SDL_SCANCODE_F2, {0x71, 0x3C, false}},
    {SDL_SCANCODE_F3, {0x72, 0x3D, false}},
    {SDL_SCANCODE_F4, {VK_F4, 0x3E, false}},
    {SDL_SCANCODE_F5, {0x74, 0x3F, false}},
    {SDL_SCANCODE_F6, {0x75, 0x40, false}},
    {SDL_SCANCODE_F7, {0x76, 0x41, false}},
    {SDL_SCANCODE_F8, {0x77, 0x42, false}},
    {SDL_SCANCODE_F9, {0x78, 0x43, false}},
    {SDL_SCANCODE_F10, {vk::kF10, 0x44, false}},
    {SDL_SCANCODE_F11, {0x7A, 0x57, false}},
    {SDL_SCANCODE_F12, {0x7B, 0x58, false}},
    {SDL_SCANCODE_PAGEUP, {0x21, 0x49, true}},
    {SDL_SCANCODE_PAGEDOWN, {0x22, 0x51, true}},
    {SDL_SCANCODE_END, {0x23, 0x4F, true}},
    {SDL_SCANCODE_HOME, {0x24, 0x47, true}},
    {SDL_SCANCODE_LEFT, {0x25, 0x4B, true}},
    {SDL_SCANCODE_UP, {0x26, 0x48, true}},
    {SDL_SCANCODE_RIGHT, {0x27, 0x4D, true}},
    {SDL_SCANCODE_DOWN, {0x28, 0x50, true}},
    {SDL_SCANCODE_INSERT, {0x2D, 0x52, true}},
    {SDL_SCANCODE_DELETE, {0x2E, 0x53, true}},
    // The input method's on/off keys: Hangul/English and Hankaku/Zenkaku.
    {SDL_SCANCODE_LANG1, {vk::kKana, 0x72, false}},
    {SDL_SCANCODE_LANG5, {vk::kKanji, 0x29, false}},
};

}  // namespace

KeyCode TranslateKey(int scancode, int keycode) {
  for (const KeyEntry& entry : kKeys) {
    if (entry.scancode != scancode) continue;
    KeyCode code = entry.code;
    // SDLK_a to SDLK_z are consecutive ASCII codes, so the offset gives 'A' to 'Z'. On a French
    // layout the key at SDL_SCANCODE_Q types a: keycode 97 gives 'A' + 0, and the scan code stays
    // 0x10. A keycode outside the range, such as a Cyrillic letter, keeps the virtual key of the
    // row.
    if (keycode >= SDLK_a && keycode <= SDLK_z)
      code.virtualKey = static_cast<BYTE>('A' + (keycode - SDLK_a));
    return code;
  }
  // Callers tell an unlisted key by its zero virtual key.
  return KeyCode{0, 0, false};
}

// Letters replaced by layout lie between 0x41 and 0x5A, so they can't be mistaken for these two
// codes.
bool IsImeToggleKey(BYTE virtualKey) { return virtualKey == vk::kKana || virtualKey == vk::kKanji; }

}  // namespace user32
