// Tests of window classes and window life: registration rules, creation with its parameter, the
// default close chain, destruction, and the stock objects and resources a class is made of.
#include <gtest/gtest.h>

#include "TestWindows.h"

namespace {

using namespace user32_test;

// The tests register classes with procedures that log their calls, create windows from them and
// compare the log with the exact messages expected. Procedures with special behaviour report
// through globals, since their signature leaves no room for a test's own data. Tests without a
// WindowFixture must destroy their windows and then unregister their classes themselves, in that
// order, or the class name stays taken for later tests. A failing GetClientRect serves as the sign
// that a window is gone.
HINSTANCE OtherInstance() {
  static const char module = 0;
  return reinterpret_cast<HINSTANCE>(const_cast<char*>(&module));
}

// Fields not set here stay zero. The structure keeps the name pointer rather than a copy of the
// text, so the name must outlive it.
WNDCLASSW ClassOf(LPCWSTR name, HINSTANCE instance) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = RecordingProc;
  wc.hInstance = instance;
  wc.lpszClassName = name;
  return wc;
}

struct RegistrationCase {
  const char* name;
  LPCWSTR secondName;
  bool sameInstance;
  bool secondAccepted;
};

// Class names are compared without regard to case and within one instance: "DRUM Pad" collides
// with "drum pad", while the same name under another instance does not.
TEST(WindowClass, ASecondRegistrationOfTheSameNameAndInstanceIsRefused) {
  const RegistrationCase cases[] = {
      {"same name, same instance", u"drum pad", true, false},
      {"name differing in case only", u"DRUM Pad", true, false},
      {"same name, other instance", u"drum pad", false, true},
      {"other name", u"drum pads", true, true},
  };
  for (const RegistrationCase& c : cases) {
    SCOPED_TRACE(c.name);
    const WNDCLASSW first = ClassOf(u"drum pad", TestInstance());
    ASSERT_NE(RegisterClassW(&first), 0);
    const WNDCLASSW second =
        ClassOf(c.secondName, c.sameInstance ? TestInstance() : OtherInstance());
    EXPECT_EQ(RegisterClassW(&second) != 0, c.secondAccepted);
    if (c.secondAccepted) {
      // An accepted second class has to be removed as well, since it would otherwise outlast its
      // row.
      EXPECT_TRUE(UnregisterClassW(second.lpszClassName, second.hInstance));
    }
    EXPECT_TRUE(UnregisterClassW(u"drum pad", TestInstance()));
  }
}

TEST(WindowClass, UnregisterFailsForUnknownClassesAndClassesInUse) {
  EXPECT_FALSE(UnregisterClassW(u"never registered", TestInstance()));
  const WNDCLASSW wc = ClassOf(u"busy", TestInstance());
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND hWnd = CreateWindowExW(0, u"busy", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              TestInstance(), nullptr);
  ASSERT_NE(hWnd, nullptr);
  // Refused because a window of the class still exists. The next call fails for another reason: no
  // class "busy" is registered under the other instance.
  EXPECT_FALSE(UnregisterClassW(u"busy", TestInstance()));
  EXPECT_FALSE(UnregisterClassW(u"busy", OtherInstance()));
  ASSERT_TRUE(DestroyWindow(hWnd));
  // With the window gone the removal succeeds, and the capitals show that this lookup ignores case
  // too. Repeating it fails, as the class no longer exists.
  EXPECT_TRUE(UnregisterClassW(u"BUSY", TestInstance()));
  EXPECT_FALSE(UnregisterClassW(u"busy", TestInstance()));
  // No fixture drains the queue in this test, so it does so itself.
  TakeAll();
}

LPVOID g_createParam = nullptr;

// lParam points to a CREATESTRUCTW only while WM_CREATE is handled, so the parameter is copied out
// at that moment.
LRESULT CALLBACK CaptureCreateProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  ProcCalls().push_back(ProcCall{hWnd, msg, wParam, lParam});
  if (msg == WM_CREATE)
    g_createParam = reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams;
  return DefWindowProcW(hWnd, msg, wParam, lParam);
}

TEST(WindowLife, CreationNeedsTheClassOfThatInstanceAndPassesTheParameter) {
  WNDCLASSW wc = ClassOf(u"capture", TestInstance());
  wc.lpfnWndProc = CaptureCreateProc;
  ASSERT_NE(RegisterClassW(&wc), 0);
  // The class exists only under TestInstance, so the lookup for the other instance fails and no
  // window is made.
  EXPECT_EQ(CreateWindowExW(0, u"capture", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                            OtherInstance(), nullptr),
            nullptr);
  ProcCalls().clear();
  int parameter = 0;
  HWND hWnd = CreateWindowExW(0, u"capture", u"", WS_POPUP | WS_CAPTION, 0, 0, 10, 10, nullptr,
                              nullptr, TestInstance(), &parameter);
  ASSERT_NE(hWnd, nullptr);
  // The window is created without WS_VISIBLE and never shown, so WM_CREATE is the only call
  // expected.
  EXPECT_EQ(ProcMessages(), std::vector<UINT>{WM_CREATE});
  EXPECT_EQ(ProcCalls()[0].hWnd, hWnd);
  EXPECT_EQ(g_createParam, &parameter);
  EXPECT_TRUE(DestroyWindow(hWnd));
  EXPECT_TRUE(UnregisterClassW(u"capture", TestInstance()));
}

TEST(WindowLife, CloseCommandSendsCloseWhichDestroys) {
  // The low four bits of a system command belong to the system and must be masked off before
  // comparing: 0xF062 & 0xFFF0 and 0xF06F & 0xFFF0 both give SC_CLOSE, 0xF060.
  const WPARAM commands[] = {SC_CLOSE, SC_CLOSE | 0x2, SC_CLOSE | 0xF};
  for (WPARAM command : commands) {
    SCOPED_TRACE(command);
    WindowFixture fixture;
    HWND hWnd = fixture.Create();
    ProcCalls().clear();
    EXPECT_EQ(SendMessageW(hWnd, WM_SYSCOMMAND, command, 0), 0);
    // Each step runs nested inside the one before: the default procedure answers the command by
    // sending WM_CLOSE, whose default handling destroys the window. The log is therefore complete
    // when SendMessageW returns, without any message loop.
    EXPECT_EQ(ProcMessages(), (std::vector<UINT>{WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}));
    RECT rect;
    EXPECT_FALSE(GetClientRect(hWnd, &rect));
  }
}

TEST(WindowLife, OtherSystemCommandsDoNotClose) {
  WindowFixture fixture;
  HWND hWnd = fixture.Create();
  ProcCalls().clear();
  // SC_CLOSE - 0x10 is 0xF050, the nearest lower command once the low four bits are masked. A mask
  // that dropped eight bits would turn both into 0xF000 and close the window here.
  SendMessageW(hWnd, WM_SYSCOMMAND, SC_CLOSE - 0x10, 0);
  SendMessageW(hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_EQ(ProcMessages(), (std::vector<UINT>{WM_SYSCOMMAND, WM_SYSCOMMAND}));
  RECT rect;
  EXPECT_TRUE(GetClientRect(hWnd, &rect));
}

struct AltF4Case {
  const char* name;
  SDL_Scancode scancode;
  SDL_Keycode keycode;
  Uint16 modifiers;
  bool closes;
};

// Alt+F4 as the window system types it, worked off as a main loop does: the default procedure
// posts the close command, whose default processing destroys the window.
TEST(WindowLife, AltF4PostsTheCloseCommand) {
  // Either Alt key will do, but Ctrl held with it cancels the shortcut, and neither F4 nor Alt is
  // enough alone.
  const AltF4Case cases[] = {
      {"Alt+F4", SDL_SCANCODE_F4, SDLK_F4, KMOD_LALT, true},
      {"right Alt+F4", SDL_SCANCODE_F4, SDLK_F4, KMOD_RALT, true},
      {"F4", SDL_SCANCODE_F4, SDLK_F4, KMOD_NONE, false},
      {"Ctrl+Alt+F4", SDL_SCANCODE_F4, SDLK_F4, KMOD_LALT | KMOD_LCTRL, false},
      {"Alt+F3", SDL_SCANCODE_F3, SDLK_F3, KMOD_LALT, false},
  };
  for (const AltF4Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowFixture fixture;
    HWND hWnd = fixture.Create();
    TakeAll();
    // Cleared after the draining, so nothing recorded up to here can count as a reaction to the
    // key.
    ProcCalls().clear();
    PushKey(hWnd, c.scancode, c.keycode, c.modifiers, true);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    // The log is searched rather than compared as a whole, because the key itself also reaches the
    // procedure as a message.
    bool closeCommand = false;
    for (const ProcCall& call : ProcCalls())
      if (call.message == WM_SYSCOMMAND && call.wParam == SC_CLOSE) closeCommand = true;
    EXPECT_EQ(closeCommand, c.closes);
    RECT rect;
    // The loop above runs until the queue is empty, so a close command posted while the key was
    // dispatched has been dispatched too, and its window is already gone.
    EXPECT_EQ(GetClientRect(hWnd, &rect) == FALSE, c.closes);
  }
}

// Starts as TRUE so that FALSE afterwards proves that the nested call was made and refused.
BOOL g_secondDestroyResult = TRUE;

LRESULT CALLBACK DestroyAgainProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  ProcCalls().push_back(ProcCall{hWnd, msg, wParam, lParam});
  // Runs while the outer DestroyWindow is still waiting for this procedure. If the nested call
  // were accepted, it would send WM_DESTROY again and recurse without end.
  if (msg == WM_DESTROY) g_secondDestroyResult = DestroyWindow(hWnd);
  return DefWindowProcW(hWnd, msg, wParam, lParam);
}

TEST(WindowLife, DestroySendsDestroyOnceAndFailsOnADeadWindow) {
  WNDCLASSW again = ClassOf(u"destroy again", TestInstance());
  again.lpfnWndProc = DestroyAgainProc;
  ASSERT_NE(RegisterClassW(&again), 0);
  HWND hWnd = CreateWindowExW(0, u"destroy again", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              TestInstance(), nullptr);
  ASSERT_NE(hWnd, nullptr);
  // Removes the WM_CREATE entry, leaving only what destruction causes.
  ProcCalls().clear();
  EXPECT_TRUE(DestroyWindow(hWnd));
  EXPECT_FALSE(g_secondDestroyResult);  // from inside its own WM_DESTROY
  EXPECT_EQ(ProcMessages(), std::vector<UINT>{WM_DESTROY});
  EXPECT_FALSE(DestroyWindow(hWnd));
  EXPECT_FALSE(DestroyWindow(nullptr));
  EXPECT_FALSE(DestroyWindow(GetDesktopWindow()));
  // The list is unchanged, so none of the three refused calls reached the procedure.
  EXPECT_EQ(ProcMessages(), std::vector<UINT>{WM_DESTROY});
  EXPECT_EQ(SendMessageW(hWnd, WM_CLOSE, 0, 0), 0);
  EXPECT_TRUE(UnregisterClassW(u"destroy again", TestInstance()));
}

LRESULT CALLBACK RefuseCreationProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  ProcCalls().push_back(ProcCall{hWnd, msg, wParam, lParam});
  // Returning -1 from WM_CREATE tells CreateWindowExW to destroy the window and return null.
  if (msg == WM_CREATE) return -1;
  return DefWindowProcW(hWnd, msg, wParam, lParam);
}

TEST(WindowLife, AProcedureRefusingCreationLeavesNoWindow) {
  WNDCLASSW wc = ClassOf(u"refuses", TestInstance());
  wc.lpfnWndProc = RefuseCreationProc;
  ASSERT_NE(RegisterClassW(&wc), 0);
  ProcCalls().clear();
  EXPECT_EQ(CreateWindowExW(0, u"refuses", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                            TestInstance(), nullptr),
            nullptr);
  // The refused window still gets WM_DESTROY, which lets a procedure release what it set up before
  // refusing.
  EXPECT_EQ(ProcMessages(), (std::vector<UINT>{WM_CREATE, WM_DESTROY}));
  // Success here also shows that no window of the class was left behind, as one would block the
  // removal.
  EXPECT_TRUE(UnregisterClassW(u"refuses", TestInstance()));
}

TEST(StockObjects, WhiteBrushArrowAndNoIconOfOurOwn) {
  EXPECT_NE(GetStockObject(WHITE_BRUSH), nullptr);
  // Stock objects are shared: asking twice gives the same handle, not a new brush.
  EXPECT_EQ(GetStockObject(WHITE_BRUSH), GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(GetStockObject(12345), nullptr);
  EXPECT_NE(LoadCursorW(nullptr, IDC_ARROW), nullptr);
  // The program carries no icon resource; only the system's own icon exists.
  EXPECT_EQ(LoadIconW(TestInstance(), IDI_APPLICATION), nullptr);
  EXPECT_NE(LoadIconW(nullptr, IDI_APPLICATION), nullptr);
}

}  // namespace
