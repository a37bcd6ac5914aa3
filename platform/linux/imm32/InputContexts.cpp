// ImmGetContext, ImmReleaseContext, ImmGetOpenStatus, ImmSetOpenStatus: one context per window,
// closed at first; every change of its open status sends WM_IME_NOTIFY with IMN_SETOPENSTATUS to
// the window at once, and setting the status it already has sends nothing. An open context lets the
// window's keys through the desktop's input method (SDL's text input), a closed one keeps them
// away. The window system's on/off key flips the status as the key leaves the queue. This manager
// stands on our user32; user32 knows nothing of it but the hook it is handed.
#include <cstdint>
#include <iterator>
#include <map>
#include <mutex>

#include "linux/Win32Internal.h"
#include "linux/user32/KeyTable.h"
#include "linux/user32/MessageQueue.h"
#include "linux/user32/TextInput.h"
#include "linux/user32/WindowTable.h"

namespace {

struct Context {
  HIMC handle;
  bool open;
};

using ContextsByWindow = std::map<HWND, Context>;

// By window; a destroyed window's context is dropped when next met or when a new one is made.
struct Contexts {
  std::mutex mutex;
  ContextsByWindow byWindow;
  std::uintptr_t nextHandle = 0x20010;
};

Contexts& TheContexts() {
  static Contexts* contexts = new Contexts;
  return *contexts;
}

// The entry of the context while its window lives, or end().
ContextsByWindow::iterator FindLive(Contexts& c, HIMC imc) {
  for (auto it = c.byWindow.begin(); it != c.byWindow.end(); ++it) {
    if (it->second.handle != imc) continue;
    if (user32::IsLiveWindow(it->first)) return it;
    c.byWindow.erase(it);
    break;
  }
  return c.byWindow.end();
}

// Sets the status; the window to notify, or null when nothing changed or the context is unknown.
HWND SetStatus(HIMC imc, bool open, bool* known) {
  Contexts& c = TheContexts();
  std::lock_guard<std::mutex> lock(c.mutex);
  auto it = FindLive(c, imc);
  *known = it != c.byWindow.end();
  if (!*known || it->second.open == open) return nullptr;
  it->second.open = open;
  return it->first;
}

void ToggleOpenStatus(HWND hWnd) {
  HIMC imc = ImmGetContext(hWnd);
  if (!imc) return;
  ImmSetOpenStatus(imc, !ImmGetOpenStatus(imc));
  ImmReleaseContext(hWnd, imc);
}

void OnKeyTaken(const MSG& key) {
  const bool keyDown = key.message == WM_KEYDOWN || key.message == WM_SYSKEYDOWN;
  const bool firstPress = !(static_cast<unsigned long>(key.lParam) & (1ul << 30));
  if (keyDown && firstPress && user32::IsImeToggleKey(static_cast<BYTE>(key.wParam)))
    ToggleOpenStatus(key.hwnd);
}

// Before any window exists: the on/off key is the manager's from the first key on.
struct KeyHookInstaller {
  KeyHookInstaller() { user32::SetKeyTakenHook(&OnKeyTaken); }
} g_keyHookInstaller;

}  // namespace

HIMC ImmGetContext(HWND hWnd) {
  if (!user32::IsLiveWindow(hWnd)) return nullptr;
  Contexts& c = TheContexts();
  std::lock_guard<std::mutex> lock(c.mutex);
  auto it = c.byWindow.find(hWnd);
  if (it == c.byWindow.end()) {
    for (auto dead = c.byWindow.begin(); dead != c.byWindow.end();)
      dead = user32::IsLiveWindow(dead->first) ? std::next(dead) : c.byWindow.erase(dead);
    it = c.byWindow.emplace(hWnd, Context{reinterpret_cast<HIMC>(c.nextHandle), false}).first;
    c.nextHandle += 4;
  }
  return it->second.handle;
}

BOOL ImmReleaseContext(HWND hWnd, HIMC imc) {
  Contexts& c = TheContexts();
  std::lock_guard<std::mutex> lock(c.mutex);
  auto it = c.byWindow.find(hWnd);
  return it != c.byWindow.end() && it->second.handle == imc && user32::IsLiveWindow(hWnd);
}

BOOL ImmGetOpenStatus(HIMC imc) {
  Contexts& c = TheContexts();
  std::lock_guard<std::mutex> lock(c.mutex);
  auto it = FindLive(c, imc);
  return it != c.byWindow.end() && it->second.open;
}

BOOL ImmSetOpenStatus(HIMC imc, BOOL open) {
  bool known = false;
  HWND changed = SetStatus(imc, open != FALSE, &known);
  if (changed) {
    user32::SetTextInput(changed, open != FALSE);
    SendMessageW(changed, WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0);
  }
  return known;
}
