// Tests of the message queue: order, PeekMessageW's filters and PM_NOREMOVE, the quit flag, the
// close request, dispatching, per-thread queues and the flushing of a destroyed window's messages.
#include <gtest/gtest.h>

#include <thread>

#include "TestWindows.h"

namespace {

using namespace user32_test;

// Messages go in through PostMessageW, PostQuitMessage or pushed SDL events and come out through
// PeekMessageW or TakeAll, all against the queue of the calling thread. Small distinct wParam
// values mark the posted messages, so a check can tell which of several equal message numbers came
// out. Where a test compares an exact list after creating its window, it may first call TakeAll or
// clear the procedure's log to start from a known state. The handle -1 used as a window filter
// selects only messages that belong to no window.
const HWND kThreadOnly = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));
constexpr UINT kAppMessage = 0x8001;

std::vector<UINT> Messages(const std::vector<MSG>& msgs) {
  std::vector<UINT> out;
  for (const MSG& m : msgs) out.push_back(m.message);
  return out;
}

// The calls are made in nearly the reverse of the expected order: key first, quit second, posted
// messages last. Arrival order alone could therefore not produce the list that is checked.
TEST(MessageQueue, PostedMessagesThenTheQuitFlagThenInput) {
  WindowFixture fixture;
  HWND hWnd = fixture.Create();
  ASSERT_NE(hWnd, nullptr);
  // PushKey only places an event in SDL's own queue; it becomes WM_KEYDOWN when PeekMessageW picks
  // it up.
  PushKey(hWnd, SDL_SCANCODE_X, SDLK_x, KMOD_NONE, true);
  PostQuitMessage(7);
  ASSERT_TRUE(PostMessageW(hWnd, kAppMessage, 1, 0));
  ASSERT_TRUE(PostMessageW(nullptr, kAppMessage, 2, 0));
  ASSERT_TRUE(PostMessageW(hWnd, kAppMessage, 3, 0));

  const std::vector<MSG> msgs = TakeAll();
  ASSERT_EQ(Messages(msgs),
            (std::vector<UINT>{kAppMessage, kAppMessage, kAppMessage, WM_QUIT, WM_KEYDOWN}));
  // The values 1, 2, 3 show that window messages and thread messages share one order of posting,
  // rather than being served from separate lists.
  EXPECT_EQ(msgs[0].wParam, 1u);
  EXPECT_EQ(msgs[1].wParam, 2u);
  EXPECT_EQ(msgs[1].hwnd, nullptr);
  EXPECT_EQ(msgs[2].wParam, 3u);
  // The exit code given to PostQuitMessage travels in wParam.
  EXPECT_EQ(msgs[3].wParam, 7u);
  EXPECT_EQ(msgs[3].hwnd, nullptr);
  EXPECT_EQ(msgs[4].hwnd, hWnd);
  // The quit flag is delivered once.
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

// The real window handle does not exist yet when the table is built, so a row can only ask for it
// through windowFilter; special is read when that flag is false.
struct FilterCase {
  const char* name;
  bool windowFilter;  // filter on the window (else: the given special value)
  HWND special;
  UINT filterMin;
  UINT filterMax;
  // Zero can stand for no match because the posted messages carry wParam 1 to 4.
  UINT expectedWParam;  // 0: nothing matches
};

TEST(MessageQueue, PeekFiltersOnWindowAndRange) {
  const FilterCase cases[] = {
      {"no filter takes the oldest", false, nullptr, 0, 0, 1},
      {"the window's own messages", true, nullptr, 0, 0, 1},
      {"thread messages only", false, kThreadOnly, 0, 0, 2},
      {"range takes a later message", false, nullptr, kAppMessage + 1, kAppMessage + 1, 3},
      {"range with nothing in it", false, nullptr, WM_CHAR, WM_CHAR, 0},
      {"window and range that exclude each other", true, nullptr, kAppMessage + 2, kAppMessage + 2,
       0},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fixture for each row starts it with a drained queue: the destructor takes whatever the
    // previous row left behind.
    WindowFixture fixture;
    HWND hWnd = fixture.Create();
    // Messages 1 and 3 belong to the window, 2 and 4 to the thread. The last row asks for the
    // window and kAppMessage + 2, which only message 4 has, and 4 has no window, so nothing
    // matches although each filter alone would find something.
    PostMessageW(hWnd, kAppMessage, 1, 0);
    PostMessageW(nullptr, kAppMessage, 2, 0);
    PostMessageW(hWnd, kAppMessage + 1, 3, 0);
    PostMessageW(nullptr, kAppMessage + 2, 4, 0);
    MSG msg{};
    const BOOL got =
        PeekMessageW(&msg, c.windowFilter ? hWnd : c.special, c.filterMin, c.filterMax, PM_REMOVE);
    EXPECT_EQ(got != FALSE, c.expectedWParam != 0);
    if (got) {
      EXPECT_EQ(msg.wParam, c.expectedWParam);
    }
    // What the filter skipped stays, in order.
    const size_t left = TakeAll().size();
    // Four were posted, so a successful peek leaves three and a failed one must leave all four.
    EXPECT_EQ(left, got ? 3u : 4u);
  }
}

TEST(MessageQueue, NoRemoveLeavesTheMessageInPlace) {
  WindowFixture fixture;
  HWND hWnd = fixture.Create();
  PostMessageW(hWnd, kAppMessage, 1, 0);
  PostMessageW(hWnd, kAppMessage, 2, 0);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.wParam, 1u);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.wParam, 1u);
  // Both messages are still there after two peeks, so neither peek took or duplicated one.
  EXPECT_EQ(TakeAll().size(), 2u);
}

TEST(MessageQueue, QuitFlagHonoursTheFilters) {
  WindowFixture fixture;
  HWND hWnd = fixture.Create();
  PostQuitMessage(0);
  MSG msg;
  // WM_QUIT carries no window, so a filter on a window hides it; the next peek hides it by range.
  // Neither may clear the flag, or the later peeks would find nothing.
  EXPECT_FALSE(PeekMessageW(&msg, hWnd, 0, 0, PM_REMOVE));
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_KEYDOWN, WM_KEYUP, PM_REMOVE));
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  // The peek before used PM_NOREMOVE and left the flag set. This one matches both as a thread
  // message and by its range, and PM_REMOVE clears the flag, which the final peek confirms.
  ASSERT_TRUE(PeekMessageW(&msg, kThreadOnly, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST(MessageQueue, CloseRequestBecomesTheCloseCommandNotQuit) {
  WindowFixture fixture;
  HWND hWnd = fixture.Create();
  // Empties the queue so that the list compared below holds only what the close event produced.
  TakeAll();
  PushWindowEvent(hWnd, SDL_WINDOWEVENT_CLOSE);
  const std::vector<MSG> msgs = TakeAll();
  // Comparing the whole list also rules out a WM_QUIT arriving beside the command.
  ASSERT_EQ(Messages(msgs), std::vector<UINT>{WM_SYSCOMMAND});
  EXPECT_EQ(msgs[0].hwnd, hWnd);
  EXPECT_EQ(msgs[0].wParam, static_cast<WPARAM>(SC_CLOSE));
}

TEST(MessageQueue, DispatchCallsTheWindowProcedureAndReturnsItsResult) {
  WindowFixture fixture;
  HWND hWnd = fixture.Create();
  // Drops the calls made while the window was created and shown, so the counts below start at
  // zero.
  ProcCalls().clear();
  PostMessageW(hWnd, kAppMessage, 5, 6);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_TRUE(ProcCalls().empty());  // taking a message does not dispatch it
  DispatchMessageW(&msg);
  ASSERT_EQ(ProcCalls().size(), 1u);
  EXPECT_EQ(ProcCalls()[0].hWnd, hWnd);
  EXPECT_EQ(ProcCalls()[0].message, kAppMessage);
  EXPECT_EQ(ProcCalls()[0].wParam, 5u);
  EXPECT_EQ(ProcCalls()[0].lParam, 6);
  // A thread message has no procedure to go to.
  MSG threadMsg{};
  threadMsg.message = kAppMessage;
  // The zeroed hwnd marks a thread message; dispatching it gives 0 and the number of recorded
  // calls stays at one.
  EXPECT_EQ(DispatchMessageW(&threadMsg), 0);
  EXPECT_EQ(ProcCalls().size(), 1u);
}

TEST(MessageQueue, EachThreadHasItsOwnQueueAndWindowsKeepTheirThread) {
  WindowFixture fixture;
  HWND hWnd = fixture.Create();
  TakeAll();
  bool otherSawItsOwn = false;
  std::thread other([&] {
    PostMessageW(nullptr, kAppMessage, 1, 0);
    PostQuitMessage(3);
    PostMessageW(hWnd, kAppMessage, 2, 0);  // goes to the window's thread
    MSG msg;
    // The chain relies on left-to-right evaluation: first the thread's own message, then its quit,
    // then an empty queue. Message 2 landing here by mistake would make one of these steps fail.
    otherSawItsOwn = PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) && msg.wParam == 1 &&
                     PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message == WM_QUIT &&
                     !PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
  });
  // Joining first means that the flag is completely written and message 2 is already posted when
  // this thread looks.
  other.join();
  EXPECT_TRUE(otherSawItsOwn);
  const std::vector<MSG> msgs = TakeAll();
  // The other thread's PostQuitMessage must not appear here either, as the quit flag belongs to
  // the thread that set it.
  ASSERT_EQ(Messages(msgs), std::vector<UINT>{kAppMessage});
  EXPECT_EQ(msgs[0].wParam, 2u);
}

TEST(MessageQueue, DestroyingAWindowDropsItsQueuedMessagesOnly) {
  WindowFixture fixture;
  HWND doomed = fixture.Create();
  HWND kept = fixture.Create();
  TakeAll();
  PostMessageW(doomed, kAppMessage, 1, 0);
  PostMessageW(kept, kAppMessage, 2, 0);
  PushKey(doomed, SDL_SCANCODE_Z, SDLK_z, KMOD_NONE, true);
  // Turns the key into a queued message before the window goes, so that destruction has both a
  // posted message and an input message to drop.
  PumpInput();
  ASSERT_TRUE(DestroyWindow(doomed));
  const std::vector<MSG> msgs = TakeAll();
  ASSERT_EQ(Messages(msgs), std::vector<UINT>{kAppMessage});
  EXPECT_EQ(msgs[0].hwnd, kept);
  // A destroyed handle no longer accepts posts; the call reports failure instead of queueing.
  EXPECT_FALSE(PostMessageW(doomed, kAppMessage, 3, 0));
}

}  // namespace
