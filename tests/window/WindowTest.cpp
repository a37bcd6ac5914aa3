// Tests of CWindow on the platform (our layer on Linux, the real one under Wine): creation and
// client size, placement, the window procedure's close and input-method handling, destruction.
#include "window/Window.h"

#include "tests/tools/TestPlatform.h"

#include <gtest/gtest.h>

#include <cstring>

CWindow g_Window;

namespace {

const WCHAR kLegend[] = TEXT("TestDirectSound - [Z]BASS [X]SNARE [C]CLOSE-HAT [V]OPEN-HAT");

HINSTANCE TestInstance() {
#ifdef _WIN32
  return GetModuleHandleW(nullptr);
#else
  static const char module = 0;
  return reinterpret_cast<HINSTANCE>(const_cast<char*>(&module));
#endif
}

bool IsAlive(HWND hWnd) {
  RECT rect;
  return GetClientRect(hWnd, &rect) != FALSE;
}

// Works off every waiting message as the main loop would; true if a quit message was among them.
bool DrainQueue() {
  bool quit = false;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      quit = true;
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return quit;
}

class CWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CWindow::Create(TestInstance()));
    hWnd_ = CWindow::m_hWnd;
    ASSERT_FALSE(DrainQueue());
  }
  void TearDown() override {
    if (CWindow::m_hWnd) CWindow::Destroy();
    DrainQueue();
  }
  HWND hWnd_ = nullptr;
};

TEST_F(CWindowTest, ClientAreaIs640By480) {
  RECT client;
  ASSERT_TRUE(GetClientRect(hWnd_, &client));
  EXPECT_EQ(client.left, 0);
  EXPECT_EQ(client.top, 0);
  EXPECT_EQ(client.right, 640);
  EXPECT_EQ(client.bottom, 480);
}

TEST_F(CWindowTest, FrameEntersThePositionHalvedTwice) {
  RECT window;
  ASSERT_TRUE(GetWindowRect(hWnd_, &window));
  const LONG frameWidth = window.right - window.left - 640;
  const LONG frameHeight = window.bottom - window.top - 480;
  EXPECT_EQ(window.left, (GetSystemMetrics(SM_CXSCREEN) - frameWidth / 2 - 640) / 2);
  EXPECT_EQ(window.top, (GetSystemMetrics(SM_CYSCREEN) - frameHeight / 2 - 480) / 2);
}

TEST_F(CWindowTest, TitleAndClassNameAreTheKeyLegend) {
  EXPECT_EQ(std::memcmp(CWindow::m_szTitle, kLegend, sizeof(kLegend)), 0);
  EXPECT_EQ(CWindow::m_hInstance, TestInstance());
  // The class is registered under the legend: a second registration is refused.
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = TestInstance();
  wc.lpszClassName = kLegend;
  EXPECT_EQ(RegisterClassW(&wc), 0);
}

TEST_F(CWindowTest, CloseCommandPostsQuitAndLeavesTheWindowAlive) {
  EXPECT_EQ(SendMessageW(hWnd_, WM_SYSCOMMAND, SC_CLOSE, 0), 0);
  EXPECT_TRUE(IsAlive(hWnd_));
  EXPECT_TRUE(DrainQueue());
  EXPECT_TRUE(IsAlive(hWnd_));
}

TEST_F(CWindowTest, CloseCommandWithLowBitsSetGetsDefaultProcessingAndDestroys) {
  SendMessageW(hWnd_, WM_SYSCOMMAND, SC_CLOSE | 0x1, 0);
  EXPECT_FALSE(IsAlive(hWnd_));
  EXPECT_TRUE(DrainQueue());
}

TEST_F(CWindowTest, CloseFromOutsideDestroysPostsQuitAndDestroyStillCleansUp) {
  SendMessageW(hWnd_, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsAlive(hWnd_));
  EXPECT_TRUE(DrainQueue());

  CWindow::Destroy();  // its DestroyWindow fails on the dead window
  EXPECT_EQ(CWindow::m_hWnd, nullptr);
  // The class went: registering it again works.
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = TestInstance();
  wc.lpszClassName = kLegend;
  EXPECT_NE(RegisterClassW(&wc), 0);
  EXPECT_TRUE(UnregisterClassW(kLegend, TestInstance()));
}

TEST_F(CWindowTest, AltF4PostsQuitAndLeavesTheWindowAlive) {
  const LPARAM altF4 = static_cast<LPARAM>(0x203E0001ul);  // scan code 0x3E, Alt down
  SendMessageW(hWnd_, WM_SYSKEYDOWN, VK_F4, altF4);
  EXPECT_TRUE(DrainQueue());
  EXPECT_TRUE(IsAlive(hWnd_));
}

TEST_F(CWindowTest, OtherSystemCommandsGetDefaultProcessing) {
  EXPECT_EQ(SendMessageW(hWnd_, WM_SYSCOMMAND, SC_MINIMIZE, 0), 0);
  EXPECT_TRUE(IsAlive(hWnd_));
  EXPECT_FALSE(DrainQueue());
}

TEST_F(CWindowTest, InputMethodIsSwitchedOffWhenItOpens) {
  HIMC hImc = ImmGetContext(hWnd_);
  ASSERT_NE(hImc, nullptr);
  ImmSetOpenStatus(hImc, TRUE);
  EXPECT_FALSE(ImmGetOpenStatus(hImc));
  ImmReleaseContext(hWnd_, hImc);
}

TEST_F(CWindowTest, DestroyClearsEveryMember) {
  CWindow::Destroy();
  EXPECT_FALSE(IsAlive(hWnd_));
  EXPECT_EQ(CWindow::m_hWnd, nullptr);
  EXPECT_EQ(CWindow::m_hInstance, nullptr);
  const WCHAR zeros[256] = {};
  EXPECT_EQ(std::memcmp(CWindow::m_szTitle, zeros, sizeof(zeros)), 0);
  EXPECT_TRUE(DrainQueue());  // WM_DESTROY posted the quit message
  EXPECT_FALSE(UnregisterClassW(kLegend, TestInstance()));
}

TEST_F(CWindowTest, SecondCreateIsRefusedWhileTheClassIsRegistered) {
  EXPECT_FALSE(CWindow::Create(TestInstance()));
  EXPECT_EQ(CWindow::m_hWnd, hWnd_);
}

}  // namespace
