// ImmGetContext, ImmReleaseContext, ImmGetOpenStatus, ImmSetOpenStatus: one context per window,
// closed at first; every change of its open status sends WM_IME_NOTIFY with IMN_SETOPENSTATUS to the
// window at once, and setting the status it already has sends nothing.
#include "linux/imm32/InputContexts.h"

#include <cstdint>
#include <map>
#include <mutex>

#include "linux/user32/WindowTable.h"

namespace imm32 {
namespace {

struct Context {
  HIMC handle;
  bool open;
};

struct Contexts {
  std::mutex mutex;
  std::map<HWND, Context> byWindow;
  std::uintptr_t nextHandle = 0x20010;
};

Contexts& TheContexts() {
  static Contexts* contexts = new Contexts;
  return *contexts;
}

// Sets the status; returns the window to notify, or null when nothing changed or the context is unknown.
HWND SetStatus(HIMC imc, bool open, bool* known) {
  Contexts& c = TheContexts();
  std::lock_guard<std::mutex> lock(c.mutex);
  for (auto& [hWnd, context] : c.byWindow) {
    if (context.handle != imc) continue;
    *known = true;
    if (context.open == open) return nullptr;
    context.open = open;
    return hWnd;
  }
  *known = false;
  return nullptr;
}

void Notify(HWND hWnd) {
  if (hWnd) SendMessageW(hWnd, WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0);
}

}  // namespace

void ToggleOpenStatus(HWND hWnd) {
  HIMC imc = ImmGetContext(hWnd);
  if (!imc) return;
  ImmSetOpenStatus(imc, !ImmGetOpenStatus(imc));
  ImmReleaseContext(hWnd, imc);
}

void ForgetWindow(HWND hWnd) {
  Contexts& c = TheContexts();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.byWindow.erase(hWnd);
}

}  // namespace imm32

HIMC ImmGetContext(HWND hWnd) {
  using namespace imm32;
  if (!user32::IsLiveWindow(hWnd)) return nullptr;
  Contexts& c = TheContexts();
  std::lock_guard<std::mutex> lock(c.mutex);
  auto it = c.byWindow.find(hWnd);
  if (it == c.byWindow.end()) {
    it = c.byWindow.emplace(hWnd, Context{reinterpret_cast<HIMC>(c.nextHandle), false}).first;
    c.nextHandle += 4;
  }
  return it->second.handle;
}

BOOL ImmReleaseContext(HWND hWnd, HIMC imc) {
  using namespace imm32;
  Contexts& c = TheContexts();
  std::lock_guard<std::mutex> lock(c.mutex);
  auto it = c.byWindow.find(hWnd);
  return it != c.byWindow.end() && it->second.handle == imc;
}

BOOL ImmGetOpenStatus(HIMC imc) {
  using namespace imm32;
  Contexts& c = TheContexts();
  std::lock_guard<std::mutex> lock(c.mutex);
  for (const auto& entry : c.byWindow)
    if (entry.second.handle == imc) return entry.second.open;
  return FALSE;
}

BOOL ImmSetOpenStatus(HIMC imc, BOOL open) {
  bool known = false;
  HWND changed = imm32::SetStatus(imc, open != FALSE, &known);
  imm32::Notify(changed);
  return known;
}
