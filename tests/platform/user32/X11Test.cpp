// Tests of the window services on a real X server (a private Xvfb, no window manager): real key
// presses reach the shown window, the window manager's close request becomes the close command and
// never a quit, the background is white, and the message box blocks until Enter or Escape.
// GoogleTest before Xlib, whose macros (None, Bool) would break its headers.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../../tools/TopLevelWindows.h"
#include "TestWindows.h"

namespace {

using namespace user32_test;
using Clock = std::chrono::steady_clock;

// The X server this test was started on, not the offscreen video of the other window tests.
const int kVideoDriverChosen = setenv("SDL_VIDEODRIVER", "x11", 1);

Window XWindowOf(HWND hWnd) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(SdlWindowOf(hWnd), &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

// Takes messages for up to two seconds, until one with the given message number arrives.
bool WaitForMessage(UINT message, MSG* found, std::vector<MSG>* taken = nullptr) {
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  MSG msg;
  while (Clock::now() < deadline) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (taken) taken->push_back(msg);
      if (msg.message == message) {
        *found = msg;
        return true;
      }
    }
    Sleep(5);
  }
  return false;
}

int RunCommand(const std::string& command) { return std::system(command.c_str()); }

// Works off messages for up to two seconds, until the window has the keyboard focus.
bool WaitForFocus(HWND hWnd) {
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  while (Clock::now() < deadline) {
    TakeAll();
    if (SDL_GetKeyboardFocus() == SdlWindowOf(hWnd)) return true;
    Sleep(5);
  }
  return false;
}

bool TextInputActive() { return SDL_IsTextInputActive() == SDL_TRUE; }

// Closes the input method whenever its open status changes, as the program's window does.
LRESULT CALLBACK SwitchingOffProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_IME_NOTIFY && wParam == IMN_SETOPENSTATUS) {
    HIMC imc = ImmGetContext(hWnd);
    ImmSetOpenStatus(imc, FALSE);
    ImmReleaseContext(hWnd, imc);
  }
  return DefWindowProcW(hWnd, msg, wParam, lParam);
}

TEST(X11, RealKeyPressesReachTheShownWindow) {
  WindowFixture fixture;
  HWND hWnd = fixture.Create();
  ASSERT_NE(hWnd, nullptr);
  TakeAll();
  ASSERT_EQ(RunCommand("xdotool key x"), 0);
  MSG msg;
  ASSERT_TRUE(WaitForMessage(WM_KEYDOWN, &msg));
  EXPECT_EQ(msg.hwnd, hWnd);
  EXPECT_EQ(msg.wParam, WPARAM{'X'});
  EXPECT_EQ((static_cast<unsigned long>(msg.lParam) >> 16) & 0xFF, 0x2Du);
  ASSERT_TRUE(WaitForMessage(WM_KEYUP, &msg));
  EXPECT_EQ(msg.wParam, WPARAM{'X'});
}

// Waits up to two seconds for bytes from the X server on SDL's connection, without taking them.
bool WaitForBytesFromTheServer(HWND hWnd) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(SdlWindowOf(hWnd), &info) || info.subsystem != SDL_SYSWM_X11)
    return false;
  pollfd connection{ConnectionNumber(info.info.x11.display), POLLIN, 0};
  return poll(&connection, 1, 2000) == 1;
}

// A pass with nothing from the X server does not ask SDL to pump, yet after a quiet stretch the
// first pass once a key has come takes it, not SDL's next timed pump: five keys, each taken by
// the one PeekMessageW that follows its arrival.
TEST(X11, AKeyAfterAQuietStretchIsTakenByTheNextPass) {
  WindowFixture fixture;
  HWND hWnd = fixture.Create();
  ASSERT_TRUE(WaitForFocus(hWnd));
  for (int key = 0; key < 5; ++key) {
    SCOPED_TRACE(key);
    MSG msg;
    const auto quietUntil = Clock::now() + std::chrono::milliseconds(300);
    while (Clock::now() < quietUntil) {
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      }
      Sleep(3);
    }
    ASSERT_EQ(RunCommand("xdotool keydown x"), 0);
    ASSERT_TRUE(WaitForBytesFromTheServer(hWnd));
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT{WM_KEYDOWN});
    ASSERT_EQ(RunCommand("xdotool keyup x"), 0);
  }
}

TEST(X11, InputMethodKeyOfTheWindowSystemSwitchesTheInputMethod) {
  WindowFixture fixture;
  HWND hWnd = fixture.Create();
  TakeAll();
  HIMC imc = ImmGetContext(hWnd);
  ASSERT_FALSE(ImmGetOpenStatus(imc));
  ProcCalls().clear();
  // X's Hangul key is SDL's LANG1, the Korean input method's on/off key.
  ASSERT_EQ(RunCommand("xdotool key Hangul"), 0);
  MSG msg;
  ASSERT_TRUE(WaitForMessage(WM_KEYUP, &msg));
  EXPECT_TRUE(ImmGetOpenStatus(imc));
  int notifications = 0;
  for (const ProcCall& call : ProcCalls())
    if (call.message == WM_IME_NOTIFY && call.wParam == IMN_SETOPENSTATUS) ++notifications;
  EXPECT_EQ(notifications, 1);
}

TEST(X11, TextInputRunsOnlyWhileTheFocusedWindowsContextIsOpen) {
  WindowFixture fixture;
  // SDL starts text input by itself as its video starts; a new window does not keep it.
  SDL_StartTextInput();
  HWND first = fixture.Create();
  ASSERT_TRUE(WaitForFocus(first));
  EXPECT_FALSE(TextInputActive()) << "after creation";
  HIMC imc = ImmGetContext(first);
  ImmSetOpenStatus(imc, TRUE);
  EXPECT_TRUE(TextInputActive()) << "while open";

  HWND second = fixture.Create();
  ASSERT_TRUE(WaitForFocus(second));
  EXPECT_FALSE(TextInputActive()) << "the focus on a window whose context is closed";
  ShowWindow(first, SW_SHOW);
  ASSERT_TRUE(WaitForFocus(first));
  EXPECT_TRUE(TextInputActive()) << "the focus back on the open one";

  ImmSetOpenStatus(imc, FALSE);
  EXPECT_FALSE(TextInputActive()) << "closed again";
  ImmSetOpenStatus(imc, TRUE);
  DestroyWindow(first);
  EXPECT_FALSE(TextInputActive()) << "the open window destroyed";
}

TEST(X11, TheWindowProceduresSwitchOffStopsTextInputTheOnOffKeyStarted) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = SwitchingOffProc;
  wc.hInstance = TestInstance();
  wc.lpszClassName = u"switching off";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND hWnd = CreateWindowExW(0, wc.lpszClassName, u"test", WS_POPUP | WS_CAPTION, 10, 20, 300, 200,
                              nullptr, nullptr, TestInstance(), nullptr);
  ASSERT_NE(hWnd, nullptr);
  ShowWindow(hWnd, SW_SHOW);
  ASSERT_TRUE(WaitForFocus(hWnd));
  ASSERT_EQ(RunCommand("xdotool key Hangul"), 0);
  MSG msg;
  ASSERT_TRUE(WaitForMessage(WM_KEYUP, &msg));
  HIMC imc = ImmGetContext(hWnd);
  EXPECT_FALSE(ImmGetOpenStatus(imc));
  EXPECT_FALSE(TextInputActive());
  DestroyWindow(hWnd);
  UnregisterClassW(wc.lpszClassName, TestInstance());
}

TEST(X11, CloseRequestBecomesTheCloseCommandAndNeverAQuit) {
  WindowFixture fixture;
  HWND hWnd = fixture.Create();
  TakeAll();
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = XWindowOf(hWnd);
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);

  MSG msg;
  std::vector<MSG> taken;
  ASSERT_TRUE(WaitForMessage(WM_SYSCOMMAND, &msg, &taken));
  EXPECT_EQ(msg.hwnd, hWnd);
  EXPECT_EQ(msg.wParam, WPARAM{SC_CLOSE});
  // Nothing turns the request into a quit on its own, not even for the last window.
  EXPECT_FALSE(WaitForMessage(WM_QUIT, &msg, &taken));
  RECT rect;
  EXPECT_TRUE(GetClientRect(hWnd, &rect));
}

TEST(X11, ShownWindowIsPaintedWhite) {
  WindowFixture fixture;
  HWND hWnd = fixture.Create();
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  long notWhite = -1;
  while (notWhite != 0 && Clock::now() < deadline) {
    TakeAll();
    XImage* image = XGetImage(display, XWindowOf(hWnd), 0, 0, 300, 200, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    notWhite = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 300; ++x)
        if ((XGetPixel(image, x, y) & 0xFFFFFF) != 0xFFFFFF) ++notWhite;
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  EXPECT_EQ(notWhite, 0);
}

TEST(X11, MessageBoxBlocksUntilEnterOrEscapePressesOk) {
  for (const char* key : {"Return", "Escape"}) {
    SCOPED_TRACE(key);
    UserAtTheKeyboard user("tds box", key);
    const int result =
        MessageBoxW(GetDesktopWindow(), u"16Bit以上の解像度にしてください", u"tds box", MB_OK);
    const bool blockedUntilTheKey = user.SawTheWindow();
    user.Finish();
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(blockedUntilTheKey);
  }
}

}  // namespace
