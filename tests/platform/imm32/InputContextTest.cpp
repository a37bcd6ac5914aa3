// Tests of the input method's contexts: one per live window, closed at first, and WM_IME_NOTIFY
// with IMN_SETOPENSTATUS sent at once on every change of the open status, never when it stays the
// same; the window system's on/off key switches it as it leaves the queue.
#include <gtest/gtest.h>

#include "../user32/TestWindows.h"

namespace {

using namespace user32_test;

int OpenStatusNotifications() {
  int count = 0;
  for (const ProcCall& call : ProcCalls())
    if (call.message == WM_IME_NOTIFY && call.wParam == IMN_SETOPENSTATUS) ++count;
  return count;
}

TEST(InputContext, NotifiesTheWindowOnEveryChangeOnly) {
  WindowFixture fixture;
  HWND hWnd = fixture.Create();
  HIMC imc = ImmGetContext(hWnd);
  ASSERT_NE(imc, nullptr);
  EXPECT_EQ(ImmGetContext(hWnd), imc);
  EXPECT_FALSE(ImmGetOpenStatus(imc));
  ProcCalls().clear();

  struct Step {
    BOOL open;
    int notificationsAfter;
  };
  const Step steps[] = {{FALSE, 0}, {TRUE, 1}, {TRUE, 1}, {2, 1}, {FALSE, 2}, {FALSE, 2}};
  for (const Step& step : steps) {
    EXPECT_TRUE(ImmSetOpenStatus(imc, step.open));
    EXPECT_EQ(ImmGetOpenStatus(imc) != FALSE, step.open != FALSE);
    EXPECT_EQ(OpenStatusNotifications(), step.notificationsAfter);
  }
  EXPECT_TRUE(ImmReleaseContext(hWnd, imc));
}

TEST(InputContext, EachWindowHasItsOwnAndADeadWindowNone) {
  WindowFixture fixture;
  HWND first = fixture.Create();
  HWND second = fixture.Create();
  HIMC firstImc = ImmGetContext(first);
  HIMC secondImc = ImmGetContext(second);
  ASSERT_NE(firstImc, nullptr);
  ASSERT_NE(secondImc, nullptr);
  EXPECT_NE(firstImc, secondImc);
  ProcCalls().clear();
  ImmSetOpenStatus(secondImc, TRUE);
  ASSERT_EQ(ProcCalls().size(), 1u);
  EXPECT_EQ(ProcCalls()[0].hWnd, second);
  EXPECT_FALSE(ImmGetOpenStatus(firstImc));

  ASSERT_TRUE(DestroyWindow(second));
  EXPECT_EQ(ImmGetContext(second), nullptr);
  EXPECT_FALSE(ImmSetOpenStatus(secondImc, FALSE));
  EXPECT_EQ(ImmGetContext(nullptr), nullptr);
}

TEST(InputContext, OnOffKeySwitchesTheContextOfTheKeysWindowAsTheKeyIsTaken) {
  WindowFixture fixture;
  HWND hWnd = fixture.Create();
  TakeAll();
  HIMC imc = ImmGetContext(hWnd);
  ProcCalls().clear();
  PushKey(hWnd, SDL_SCANCODE_LANG5, SDLK_UNKNOWN, KMOD_NONE, true);
  PumpInput();
  EXPECT_EQ(OpenStatusNotifications(), 0);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_KEYDOWN));
  EXPECT_EQ(OpenStatusNotifications(), 1);
  EXPECT_TRUE(ImmGetOpenStatus(imc));
  // Holding the key does not switch again; the next press switches back.
  PushKey(hWnd, SDL_SCANCODE_LANG5, SDLK_UNKNOWN, KMOD_NONE, true, true);
  PushKey(hWnd, SDL_SCANCODE_LANG5, SDLK_UNKNOWN, KMOD_NONE, false);
  PushKey(hWnd, SDL_SCANCODE_LANG5, SDLK_UNKNOWN, KMOD_NONE, true);
  PushKey(hWnd, SDL_SCANCODE_LANG5, SDLK_UNKNOWN, KMOD_NONE, false);
  TakeAll();
  EXPECT_EQ(OpenStatusNotifications(), 2);
  EXPECT_FALSE(ImmGetOpenStatus(imc));
}

}  // namespace
