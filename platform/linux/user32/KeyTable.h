// The one translation from SDL's keys to the platform's virtual-key codes and keyboard scan codes.
#pragma once

#include "linux/Win32Internal.h"

namespace user32 {

// Virtual-key codes that only the layer needs to know by name (the program's own are in Win32.h).
namespace vk {
constexpr BYTE kBack = 0x08;
constexpr BYTE kTab = 0x09;
constexpr BYTE kReturn = 0x0D;
constexpr BYTE kShift = 0x10;
constexpr BYTE kControl = 0x11;
constexpr BYTE kMenu = 0x12;
constexpr BYTE kCapital = 0x14;
constexpr BYTE kKana = 0x15;   // also the Korean IME's on/off key
constexpr BYTE kKanji = 0x19;  // the Japanese IME's on/off key
constexpr BYTE kSpace = 0x20;
constexpr BYTE kF10 = 0x79;
constexpr BYTE kLShift = 0xA0;
constexpr BYTE kRShift = 0xA1;
constexpr BYTE kLControl = 0xA2;
constexpr BYTE kRControl = 0xA3;
constexpr BYTE kLMenu = 0xA4;
constexpr BYTE kRMenu = 0xA5;
}  // namespace vk

struct KeyCode {
  BYTE virtualKey;  // 0: a key the layer does not pass on
  BYTE scanCode;    // the PC keyboard's make code
  bool extended;    // the key's make code carries the E0 prefix
};

// scancode and keycode are SDL's (SDL_Scancode, SDL_Keycode). Letters follow the keyboard layout,
// as the platform's letter keys do; every other key follows its position.
KeyCode TranslateKey(int scancode, int keycode);

// The platform's on/off keys of the input method.
bool IsImeToggleKey(BYTE virtualKey);

}  // namespace user32
