// The per-thread message queue of our user32: posted messages, window-system input, the quit flag.
#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include "linux/Win32Internal.h"

namespace user32 {

struct MessageQueue {
  std::mutex mutex;
  std::deque<MSG> posted;  // PostMessageW, the window system's close requests
  std::deque<MSG> input;   // keyboard messages, served after posted messages and the quit flag
  bool quit = false;
  int quitCode = 0;
};

// The calling thread's queue, made on first use.
std::shared_ptr<MessageQueue> CurrentQueue();

MSG MakeMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
void PostTo(MessageQueue& queue, const MSG& msg);
void PostInputTo(MessageQueue& queue, const MSG& msg);
// Drops every queued message for a window that is going away.
void FlushWindowMessages(MessageQueue& queue, HWND hWnd);

// Sees every key message as PeekMessageW takes it from a queue, after the keyboard state has
// followed it: how the input method manager, which stands on this layer, acts on its on/off key.
// One hook; setting it again replaces it.
using KeyTakenHook = void (*)(const MSG& key);
void SetKeyTakenHook(KeyTakenHook hook);

}  // namespace user32
