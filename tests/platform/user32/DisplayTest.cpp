// Tests of the display and geometry services on SDL's offscreen display (1024 x 768, no frame):
// the current mode, the screen size, window and client rectangles, SetWindowPos.
#include <gtest/gtest.h>

#include "TestWindows.h"

namespace {

using namespace user32_test;

// Geometry is set through the Win32 calls and read back through them, while the size limits and
// the resizable flag are read from SDL itself, since they show only there. Each test with a window
// creates it through a WindowFixture, at 10, 20 and 300 x 200 unless it is moved or sized, and the
// expected numbers build on that rectangle. The window lives no longer than its fixture, which the
// last test uses to get a dead handle.
TEST(Display, CurrentModeAndScreenSize) {
  UseOffscreenVideo();
  DEVMODEW mode{};
  mode.dmSize = sizeof(mode);
  ASSERT_TRUE(EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode));
  EXPECT_EQ(mode.dmBitsPerPel, 24u);
  EXPECT_EQ(mode.dmPelsWidth, 1024u);
  EXPECT_EQ(mode.dmPelsHeight, 768u);
  EXPECT_EQ(mode.dmSize, sizeof(mode));
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
  // Only the current mode of the one display is known.
  EXPECT_FALSE(EnumDisplaySettingsW(u"\\\\.\\DISPLAY2", ENUM_CURRENT_SETTINGS, &mode));
  EXPECT_FALSE(EnumDisplaySettingsW(nullptr, 0, &mode));
}

// Right and bottom lie one past the last pixel, so they are origin plus size: 10 + 300 = 310 and
// 20 + 200 = 220. The client rectangle starts at 0, 0, so its right and bottom are the size
// itself.
TEST(Display, WindowRectangleIsTheClientAreaWhereThereIsNoFrame) {
  WindowFixture fixture;
  HWND hWnd = fixture.Create();
  RECT window;
  RECT client;
  ASSERT_TRUE(GetWindowRect(hWnd, &window));
  ASSERT_TRUE(GetClientRect(hWnd, &client));
  EXPECT_EQ(window.left, 10);
  EXPECT_EQ(window.top, 20);
  EXPECT_EQ(window.right, 310);
  EXPECT_EQ(window.bottom, 220);
  EXPECT_EQ(client.left, 0);
  EXPECT_EQ(client.top, 0);
  EXPECT_EQ(client.right, 300);
  EXPECT_EQ(client.bottom, 200);
}

struct MoveCase {
  const char* name;
  UINT flags;
  RECT expected;
};

// Every case passes the same position and size, and the flags decide which half counts. Size only
// keeps the origin 10, 20, giving 10 + 640 = 650 and 20 + 480 = 500; move only keeps 300 x 200,
// giving 100 + 300 = 400 and 50 + 200 = 250.
TEST(Display, SetWindowPosMovesAndSizesAsTold) {
  const MoveCase cases[] = {
      {"move and size", SWP_NOZORDER, {100, 50, 740, 530}},
      {"size only", SWP_NOZORDER | SWP_NOMOVE, {10, 20, 650, 500}},
      {"move only", SWP_NOZORDER | SWP_NOSIZE, {100, 50, 400, 250}},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new window for each case, because the expected rectangles start from the untouched one.
    WindowFixture fixture;
    HWND hWnd = fixture.Create();
    ASSERT_TRUE(SetWindowPos(hWnd, nullptr, 100, 50, 640, 480, c.flags));
    RECT window;
    ASSERT_TRUE(GetWindowRect(hWnd, &window));
    EXPECT_EQ(window.left, c.expected.left);
    EXPECT_EQ(window.top, c.expected.top);
    EXPECT_EQ(window.right, c.expected.right);
    EXPECT_EQ(window.bottom, c.expected.bottom);
  }
}

struct SizeLimits {
  int minWidth, minHeight, maxWidth, maxHeight;
};

// SDL gives 0 for a limit that was not set.
SizeLimits LimitsOf(HWND hWnd) {
  SizeLimits limits{};
  SDL_GetWindowMinimumSize(SdlWindowOf(hWnd), &limits.minWidth, &limits.minHeight);
  SDL_GetWindowMaximumSize(SdlWindowOf(hWnd), &limits.maxWidth, &limits.maxHeight);
  return limits;
}

// A compositor that is not told a least and a greatest size tiles the window to its own liking.
TEST(Display, AWindowWithoutAThickFrameTellsItsSizeAsLeastAndGreatest) {
  WindowFixture fixture;
  HWND hWnd = fixture.Create();
  SizeLimits limits = LimitsOf(hWnd);
  EXPECT_EQ(limits.minWidth, 300);
  EXPECT_EQ(limits.minHeight, 200);
  EXPECT_EQ(limits.maxWidth, 300);
  EXPECT_EQ(limits.maxHeight, 200);
  // Larger, then smaller than the size told before.
  const int sizes[][2] = {{640, 480}, {100, 80}};
  // The first size exceeds the old greatest size and the second falls below the new least one, so
  // a limit left behind would show in either direction.
  for (const auto& size : sizes) {
    SCOPED_TRACE(size[0]);
    ASSERT_TRUE(SetWindowPos(hWnd, nullptr, 0, 0, size[0], size[1], SWP_NOZORDER | SWP_NOMOVE));
    RECT client;
    ASSERT_TRUE(GetClientRect(hWnd, &client));
    EXPECT_EQ(client.right, size[0]);
    EXPECT_EQ(client.bottom, size[1]);
    limits = LimitsOf(hWnd);
    EXPECT_EQ(limits.minWidth, size[0]);
    EXPECT_EQ(limits.minHeight, size[1]);
    EXPECT_EQ(limits.maxWidth, size[0]);
    EXPECT_EQ(limits.maxHeight, size[1]);
  }
}

TEST(Display, AWindowWithAThickFrameHasNoGreatestSize) {
  WindowFixture fixture;
  HWND hWnd = fixture.Create(WS_POPUP | WS_CAPTION | WS_THICKFRAME);
  ASSERT_TRUE(SetWindowPos(hWnd, nullptr, 0, 0, 640, 480, SWP_NOZORDER | SWP_NOMOVE));
  const SizeLimits limits = LimitsOf(hWnd);
  EXPECT_EQ(limits.maxWidth, 0);
  EXPECT_EQ(limits.maxHeight, 0);
  EXPECT_TRUE(SDL_GetWindowFlags(SdlWindowOf(hWnd)) & SDL_WINDOW_RESIZABLE);
}

TEST(Display, GeometryOfADeadWindowFails) {
  HWND hWnd;
  {
    // The inner scope ends the fixture and its window, while the handle's value stays for the
    // calls below.
    WindowFixture fixture;
    hWnd = fixture.Create();
  }
  RECT rect;
  EXPECT_FALSE(GetWindowRect(hWnd, &rect));
  EXPECT_FALSE(GetClientRect(hWnd, &rect));
  EXPECT_FALSE(SetWindowPos(hWnd, nullptr, 0, 0, 10, 10, SWP_NOZORDER));
  EXPECT_FALSE(ShowWindow(hWnd, SW_SHOW));
}

}  // namespace
