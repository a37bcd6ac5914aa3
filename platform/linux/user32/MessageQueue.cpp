// The per-thread message queue: PostMessageW, PostQuitMessage, PeekMessageW, SendMessageW and
// DispatchMessageW. PeekMessageW serves posted messages first, then the quit flag, then input.
#include "linux/user32/MessageQueue.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>

#include "linux/stamps/Stamps.h"
#include "linux/user32/KeyboardState.h"
#include "linux/user32/Video.h"
#include "linux/user32/WindowEvents.h"
#include "linux/user32/WindowTable.h"

namespace user32 {
namespace {

// The filter of PeekMessageW: a window, or -1 for messages that belong to no window.
const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));

// Both bounds 0 means no filter; otherwise both ends are included. PeekMessageW puts WM_QUIT
// through the same test, so a filter for key messages alone holds the quit back too.
bool InRange(UINT message, UINT filterMin, UINT filterMax) {
  return (filterMin == 0 && filterMax == 0) || (message >= filterMin && message <= filterMax);
}

bool Matches(const MSG& msg, HWND hWnd, UINT filterMin, UINT filterMax) {
  // Tested before the general comparison: -1 is not null and would otherwise be compared as a
  // window's handle. A null hWnd passes both branches and accepts messages with or without a
  // window.
  if (hWnd == kThreadMessagesOnly) {
    if (msg.hwnd) return false;
  } else if (hWnd && msg.hwnd != hWnd) {
    return false;
  }
  return InRange(msg.message, filterMin, filterMax);
}

// Gives the oldest message that passes the filter, which need not be the front one; those skipped
// keep their order. The caller holds the queue's mutex. Without a match, *out is left as it was.
bool Take(std::deque<MSG>& queue, MSG* out, HWND hWnd, UINT filterMin, UINT filterMax,
          bool remove) {
  auto it = std::find_if(queue.begin(), queue.end(),
                         [&](const MSG& m) { return Matches(m, hWnd, filterMin, filterMax); });
  if (it == queue.end()) return false;
  *out = *it;
  if (remove) queue.erase(it);
  return true;
}

std::atomic<KeyTakenHook> g_keyTakenHook{nullptr};

// What the platform does as a key message leaves the queue: the keyboard state follows it, then the
// hook sees it.
void KeyMessageRemoved(const MSG& msg) {
  if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN)
    stamps::Stamp(stamps::Step::kKeyTaken, static_cast<std::int64_t>(msg.wParam));
  FollowKeyMessage(msg);
  // Loaded once into a local, so a hook replaced or cleared by another thread meanwhile cannot
  // turn null between the test and the call.
  if (KeyTakenHook hook = g_keyTakenHook.load()) hook(msg);
}

}  // namespace

void SetKeyTakenHook(KeyTakenHook hook) { g_keyTakenHook.store(hook); }

// Shared ownership lets a window's record or a posting thread keep the queue alive after its own
// thread has ended.
std::shared_ptr<MessageQueue> CurrentQueue() {
  thread_local std::shared_ptr<MessageQueue> queue = std::make_shared<MessageQueue>();
  return queue;
}

MSG MakeMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG msg{};
  msg.hwnd = hWnd;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  // Before the video has started, time and pt stay zero, as SDL is not asked for the mouse then.
  if (VideoStarted()) {
    msg.time = SDL_GetTicks();
    int x = 0;
    int y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    msg.pt = POINT{x, y};
  }
  return msg;
}

void PostTo(MessageQueue& queue, const MSG& msg) {
  std::lock_guard<std::mutex> lock(queue.mutex);
  queue.posted.push_back(msg);
}

void PostInputTo(MessageQueue& queue, const MSG& msg) {
  std::lock_guard<std::mutex> lock(queue.mutex);
  queue.input.push_back(msg);
}

// Both deques are cleared under one lock. The quit flag belongs to no window and stays.
void FlushWindowMessages(MessageQueue& queue, HWND hWnd) {
  std::lock_guard<std::mutex> lock(queue.mutex);
  auto forWindow = [hWnd](const MSG& m) { return m.hwnd == hWnd; };
  queue.posted.erase(std::remove_if(queue.posted.begin(), queue.posted.end(), forWindow),
                     queue.posted.end());
  queue.input.erase(std::remove_if(queue.input.begin(), queue.input.end(), forWindow),
                    queue.input.end());
}

}  // namespace user32

// Without a window the message goes to the calling thread's own queue; with one, to the queue in
// the window's record, whichever thread posts. An unknown window gets FALSE and nothing is queued.
BOOL PostMessageW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  using namespace user32;
  std::shared_ptr<MessageQueue> queue;
  if (!hWnd) {
    queue = CurrentQueue();
  } else {
    WindowRecord record;
    if (!FindWindowRecord(hWnd, &record)) return FALSE;
    queue = record.queue;
  }
  PostTo(*queue, MakeMessage(hWnd, msg, wParam, lParam));
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  std::shared_ptr<user32::MessageQueue> queue = user32::CurrentQueue();
  std::lock_guard<std::mutex> lock(queue->mutex);
  // A flag and not a queued message, so messages already posted are still served first. A second
  // call before the quit is taken replaces the exit code.
  queue->quit = true;
  queue->quitCode = exitCode;
}

BOOL PeekMessageW(LPMSG msg, HWND hWnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
  using namespace user32;
  if (!msg) return FALSE;
  // Runs before the lock is taken: PostTo and PostInputTo lock the same mutex, which is not
  // recursive.
  PumpWindowEvents();
  std::shared_ptr<MessageQueue> queue = CurrentQueue();
  const bool remove = (removeMsg & PM_REMOVE) != 0;
  std::unique_lock<std::mutex> lock(queue->mutex);
  if (Take(queue->posted, msg, hWnd, filterMin, filterMax, remove)) return TRUE;
  // The quit belongs to no window, so a peek for one particular window passes over it and goes on
  // to input.
  if (queue->quit && (!hWnd || hWnd == kThreadMessagesOnly) &&
      InRange(WM_QUIT, filterMin, filterMax)) {
    *msg = MSG{};
    msg->message = WM_QUIT;
    msg->wParam = static_cast<WPARAM>(queue->quitCode);
    // A removing peek reports the quit once; a peek without PM_REMOVE leaves it to be found again.
    if (remove) queue->quit = false;
    return TRUE;
  }
  if (!Take(queue->input, msg, hWnd, filterMin, filterMax, remove)) return FALSE;
  // The hook may post messages, which would lock this mutex again and deadlock. The keyboard state
  // is the thread's own and needs no lock.
  lock.unlock();
  if (remove) KeyMessageRemoved(*msg);
  return TRUE;
}

// The procedure runs on the sending thread: our layer does not hand sent messages between threads.
LRESULT SendMessageW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  user32::WindowRecord record;
  if (!user32::FindWindowRecord(hWnd, &record) || !record.proc) return 0;
  return record.proc(hWnd, msg, wParam, lParam);
}

// A message without a window, WM_QUIT from PeekMessageW among them, has no procedure to run and
// gives 0.
LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg || !msg->hwnd) return 0;
  return SendMessageW(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}
