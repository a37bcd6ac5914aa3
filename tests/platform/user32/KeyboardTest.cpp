// Tests of the keyboard: key events as messages (virtual-key code, lParam bits, WM_SYSKEY* with
// Alt), the keyboard state that follows removed key messages only, and TranslateMessage's
// characters.
#include <gtest/gtest.h>

#include "TestWindows.h"

namespace {

using namespace user32_test;

// SDL key events are pushed by hand, turned into window messages and taken from the queue, and the
// tests look at the message, at the keyboard state or at the character made from it. The state
// changes when a key message is removed, so a test has to drain the queue before it reads the
// result of a push. Tests first empty the queue after creating their window, so that only their
// own keys are seen afterwards. Keys pressed to modify others are released and drained again.
constexpr BYTE kVkShift = 0x10;
constexpr BYTE kVkLShift = 0xA0;
constexpr BYTE kVkRShift = 0xA1;
constexpr BYTE kVkCapital = 0x14;

// One SDL key event and the message expected from it. In lParam the low word is the repeat count,
// the next byte the scan code, bit 24 marks an extended key, bit 29 Alt, bit 30 a key that was
// down before, and bit 31 a release. X up is thus 0xC02D0001: bits 31 and 30, scan code 0x2D,
// count 1.
struct KeyCase {
  const char* name;
  SDL_Scancode scancode;
  SDL_Keycode keycode;
  Uint16 modifiers;
  bool down;
  bool repeat;
  UINT message;
  WPARAM virtualKey;
  unsigned long lParam;
};

TEST(Keyboard, KeyEventsBecomeKeyMessagesWithThePlatformsBits) {
  const KeyCase cases[] = {
      {"X down", SDL_SCANCODE_X, SDLK_x, KMOD_NONE, true, false, WM_KEYDOWN, 'X', 0x002D0001ul},
      {"X held: repeat", SDL_SCANCODE_X, SDLK_x, KMOD_NONE, true, true, WM_KEYDOWN, 'X',
       0x402D0001ul},
      {"X up", SDL_SCANCODE_X, SDLK_x, KMOD_NONE, false, false, WM_KEYUP, 'X', 0xC02D0001ul},
      {"Escape", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE, true, false, WM_KEYDOWN, VK_ESCAPE,
       0x00010001ul},
      {"an extended key", SDL_SCANCODE_UP, SDLK_UP, KMOD_NONE, true, false, WM_KEYDOWN, 0x26,
       0x01480001ul},
      {"Alt+Z", SDL_SCANCODE_Z, SDLK_z, KMOD_LALT, true, false, WM_SYSKEYDOWN, 'Z', 0x202C0001ul},
      {"Alt+Z up", SDL_SCANCODE_Z, SDLK_z, KMOD_LALT, false, false, WM_SYSKEYUP, 'Z', 0xE02C0001ul},
      {"Ctrl+Alt+Z is no system key", SDL_SCANCODE_Z, SDLK_z, KMOD_LALT | KMOD_LCTRL, true, false,
       WM_KEYDOWN, 'Z', 0x002C0001ul},
      {"Ctrl+Alt+Z up", SDL_SCANCODE_Z, SDLK_z, KMOD_LALT | KMOD_LCTRL, false, false, WM_KEYUP, 'Z',
       0xC02C0001ul},
      {"Alt itself", SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT, true, false, WM_SYSKEYDOWN, 0x12,
       0x20380001ul},
      {"Alt itself up", SDL_SCANCODE_LALT, SDLK_LALT, KMOD_NONE, false, false, WM_SYSKEYUP, 0x12,
       0xC0380001ul},
      {"right Ctrl", SDL_SCANCODE_RCTRL, SDLK_RCTRL, KMOD_RCTRL, true, false, WM_KEYDOWN, 0x11,
       0x011D0001ul},
      {"right Ctrl up", SDL_SCANCODE_RCTRL, SDLK_RCTRL, KMOD_NONE, false, false, WM_KEYUP, 0x11,
       0xC11D0001ul},
      {"a letter follows the layout", SDL_SCANCODE_Q, SDLK_a, KMOD_NONE, true, false, WM_KEYDOWN,
       'A', 0x00100001ul},
      {"a letter follows the layout: up", SDL_SCANCODE_Q, SDLK_a, KMOD_NONE, false, false, WM_KEYUP,
       'A', 0xC0100001ul},
  };
  WindowFixture fixture;
  HWND hWnd = fixture.Create();
  TakeAll();
  // The cases run on one window in table order. Alt's own release carries no modifier any more,
  // yet is still expected as WM_SYSKEYUP, with bit 29 clear.
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    PushKey(hWnd, c.scancode, c.keycode, c.modifiers, c.down, c.repeat);
    const std::vector<MSG> msgs = TakeAll();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].hwnd, hWnd);
    EXPECT_EQ(msgs[0].message, c.message);
    EXPECT_EQ(msgs[0].wParam, c.virtualKey);
    // A release sets bit 31, which may be sign-extended where LPARAM is wider than 32 bits, so
    // only the low 32 bits are compared.
    EXPECT_EQ(static_cast<unsigned long>(msgs[0].lParam) & 0xFFFFFFFFul, c.lParam);
  }
}

TEST(Keyboard, KeyOfNoWindowOfOursIsDropped) {
  WindowFixture fixture;
  HWND hWnd = fixture.Create();
  TakeAll();
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  // The offset gives an ID that belongs to no window of this test.
  event.key.windowID = SDL_GetWindowID(SdlWindowOf(hWnd)) + 1000;
  event.key.keysym.scancode = SDL_SCANCODE_X;
  event.key.keysym.sym = SDLK_x;
  SDL_PushEvent(&event);
  EXPECT_TRUE(TakeAll().empty());
}

// The high bit of a key's byte says that it is held; the low bit, read by Toggled, flips with each
// press.
bool Down(BYTE key) {
  BYTE state[256];
  GetKeyboardState(state);
  return state[key] & 0x80;
}

bool Toggled(BYTE key) {
  BYTE state[256];
  GetKeyboardState(state);
  return state[key] & 0x01;
}

TEST(Keyboard, StateFollowsOnlyTheKeyMessagesTakenFromTheQueue) {
  WindowFixture fixture;
  HWND hWnd = fixture.Create();
  TakeAll();
  PushKey(hWnd, SDL_SCANCODE_X, SDLK_x, KMOD_NONE, true);
  // Brings the SDL event into the message queue without removing any message, so the state must
  // not move yet.
  PumpInput();
  EXPECT_FALSE(Down('X'));  // queued, not taken
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_FALSE(Down('X'));  // looked at, not taken
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_TRUE(Down('X'));

  PushKey(hWnd, SDL_SCANCODE_X, SDLK_x, KMOD_NONE, false);
  PumpInput();
  // The release is queued but not taken, so the key still counts as down.
  EXPECT_TRUE(Down('X'));
  TakeAll();
  EXPECT_FALSE(Down('X'));

  // A posted key message is no key press.
  PostMessageW(hWnd, WM_KEYDOWN, 'Z', 0x002C0001);
  TakeAll();
  EXPECT_FALSE(Down('Z'));
}

TEST(Keyboard, LowBitTogglesOnEachPressNotOnRepeats) {
  WindowFixture fixture;
  HWND hWnd = fixture.Create();
  TakeAll();
  // The starting value is read rather than assumed, and the checks compare with it.
  const bool before = Toggled(kVkCapital);
  PushKey(hWnd, SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK, KMOD_NONE, true);
  // The second event is a repeat of the held key: the two together flip the bit once.
  PushKey(hWnd, SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK, KMOD_NONE, true, true);
  TakeAll();
  EXPECT_NE(Toggled(kVkCapital), before);
  // The key must come up before the next event counts as a new press; that press flips the bit
  // back.
  PushKey(hWnd, SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK, KMOD_NONE, false);
  PushKey(hWnd, SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK, KMOD_NONE, true);
  PushKey(hWnd, SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK, KMOD_NONE, false);
  TakeAll();
  EXPECT_EQ(Toggled(kVkCapital), before);
}

TEST(Keyboard, ShiftIsDownWhileEitherSideIs) {
  WindowFixture fixture;
  HWND hWnd = fixture.Create();
  TakeAll();
  PushKey(hWnd, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT, true);
  PushKey(hWnd, SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, KMOD_SHIFT, true);
  TakeAll();
  EXPECT_TRUE(Down(kVkLShift));
  EXPECT_TRUE(Down(kVkRShift));
  // The right key is still held, so the common Shift code has to stay down although the left one
  // is released.
  PushKey(hWnd, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_RSHIFT, false);
  TakeAll();
  EXPECT_FALSE(Down(kVkLShift));
  EXPECT_TRUE(Down(kVkShift));
  PushKey(hWnd, SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, KMOD_NONE, false);
  TakeAll();
  EXPECT_FALSE(Down(kVkShift));
}

// Takes one key message, translates it and returns the character message it posted (0 if none).
WPARAM TranslatedCharacter(HWND hWnd, SDL_Scancode scancode, SDL_Keycode keycode, Uint16 modifiers,
                           UINT* charMessage) {
  PushKey(hWnd, scancode, keycode, modifiers, true);
  MSG msg;
  // Taking the message also updates the keyboard state, from which TranslateMessage knows whether
  // Shift is down.
  if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return 0;
  EXPECT_TRUE(TranslateMessage(&msg));
  // Releases the key so that the next call starts with a fresh press. The release is drained
  // together with the character message, and the loop picks out the latter.
  PushKey(hWnd, scancode, keycode, modifiers, false);
  WPARAM character = 0;
  for (const MSG& m : TakeAll()) {
    if (m.message == WM_CHAR || m.message == WM_SYSCHAR) {
      character = m.wParam;
      *charMessage = m.message;
    }
  }
  // Without a character charMessage keeps its earlier value, so it means something only when the
  // result is not 0.
  return character;
}

TEST(Keyboard, TranslateMessagePostsTheTypedCharacter) {
  WindowFixture fixture;
  HWND hWnd = fixture.Create();
  TakeAll();
  UINT charMessage = 0;
  EXPECT_EQ(TranslatedCharacter(hWnd, SDL_SCANCODE_X, SDLK_x, KMOD_NONE, &charMessage),
            WPARAM{'x'});
  EXPECT_EQ(charMessage, static_cast<UINT>(WM_CHAR));
  EXPECT_EQ(TranslatedCharacter(hWnd, SDL_SCANCODE_1, SDLK_1, KMOD_NONE, &charMessage),
            WPARAM{'1'});
  EXPECT_EQ(TranslatedCharacter(hWnd, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE, &charMessage),
            WPARAM{0x1B});
  // With Alt the key arrives as WM_SYSKEYDOWN, and its character therefore as WM_SYSCHAR.
  EXPECT_EQ(TranslatedCharacter(hWnd, SDL_SCANCODE_Z, SDLK_z, KMOD_LALT, &charMessage),
            WPARAM{'z'});
  EXPECT_EQ(charMessage, static_cast<UINT>(WM_SYSCHAR));
  // An arrow key has no character, yet TranslateMessage still returns true for it, as the helper
  // checks.
  EXPECT_EQ(TranslatedCharacter(hWnd, SDL_SCANCODE_UP, SDLK_UP, KMOD_NONE, &charMessage),
            WPARAM{0});

  // Shift, as the keyboard state has it, makes capitals.
  PushKey(hWnd, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT, true);
  // Shift's own message must be removed first, or the state would not show it as down when X is
  // translated.
  TakeAll();
  EXPECT_EQ(TranslatedCharacter(hWnd, SDL_SCANCODE_X, SDLK_x, KMOD_LSHIFT, &charMessage),
            WPARAM{'X'});
  PushKey(hWnd, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_NONE, false);
  TakeAll();

  MSG notAKey{};
  notAKey.hwnd = hWnd;
  notAKey.message = WM_CLOSE;
  EXPECT_FALSE(TranslateMessage(&notAKey));
}

}  // namespace
