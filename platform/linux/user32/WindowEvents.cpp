// The window system's events as messages: keys become WM_KEYDOWN/WM_KEYUP (WM_SYSKEY* with Alt) in
// the input queue of the window's thread, a close request becomes a posted WM_SYSCOMMAND with
// SC_CLOSE, showing or exposing a window repaints its background, and a change of the keyboard
// focus sets SDL's text input after the focused window.
#include "linux/user32/WindowEvents.h"

#include <SDL.h>

#include "linux/stamps/Stamps.h"
#include "linux/user32/DisplayConnection.h"
#include "linux/user32/KeyTable.h"
#include "linux/user32/MessageQueue.h"
#include "linux/user32/Paint.h"
#include "linux/user32/TextInput.h"
#include "linux/user32/Video.h"
#include "linux/user32/WindowTable.h"

namespace user32 {
namespace {

bool IsSystemKey(BYTE virtualKey, Uint16 modifiers) {
  if (virtualKey == vk::kMenu || virtualKey == vk::kF10) return true;
  return (modifiers & KMOD_ALT) && !(modifiers & KMOD_CTRL);
}

// The key message's lParam: repeat count 1, scan code, extended bit, Alt as context, previous state
// and transition.
LPARAM KeyLParam(const KeyCode& code, bool down, bool repeat, bool alt) {
  unsigned long bits = 1ul | (static_cast<unsigned long>(code.scanCode) << 16);
  if (code.extended) bits |= 1ul << 24;
  if (alt) bits |= 1ul << 29;
  if (!down || repeat) bits |= 1ul << 30;
  if (!down) bits |= 1ul << 31;
  return static_cast<LPARAM>(bits);
}

void OnKey(const SDL_KeyboardEvent& key) {
  HWND hWnd = WindowFromSdlId(key.windowID);
  WindowRecord record;
  if (!hWnd || !FindWindowRecord(hWnd, &record)) return;
  const KeyCode code = TranslateKey(key.keysym.scancode, key.keysym.sym);
  if (!code.virtualKey) return;
  const bool down = key.type == SDL_KEYDOWN;
  const bool system = IsSystemKey(code.virtualKey, key.keysym.mod);
  const UINT message =
      system ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
  const bool alt = (key.keysym.mod & KMOD_ALT) != 0;
  if (down && key.repeat == 0) stamps::Stamp(stamps::Step::kKeyEvent, code.virtualKey);
  PostInputTo(*record.queue, MakeMessage(hWnd, message, code.virtualKey,
                                         KeyLParam(code, down, key.repeat != 0, system && alt)));
}

void OnWindowEvent(const SDL_WindowEvent& event) {
  HWND hWnd = WindowFromSdlId(event.windowID);
  WindowRecord record;
  if (!hWnd || !FindWindowRecord(hWnd, &record)) return;
  switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
      PostTo(*record.queue, MakeMessage(hWnd, WM_SYSCOMMAND, SC_CLOSE, 0));
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      FollowKeyboardFocus(TextInputSwitch::kSendAgain);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      FollowKeyboardFocus();
      break;
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      PaintBackground(hWnd);
      break;
    default:
      break;
  }
}

}  // namespace

void PumpWindowEvents() {
  if (!VideoStarted()) return;
  const std::uint32_t now = SDL_GetTicks();
  const bool pumped = PumpWanted(now);
  if (pumped) {
    SDL_PumpEvents();
    EndIfDisplayLost();
  }
  // Events other threads pushed are in SDL's queue whether or not it pumped.
  SDL_Event events[32];
  int count;
  bool any = false;
  while ((count = SDL_PeepEvents(events, 32, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT)) > 0) {
    any = true;
    for (int i = 0; i < count; ++i) {
      switch (events[i].type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
          OnKey(events[i].key);
          break;
        case SDL_WINDOWEVENT:
          OnWindowEvent(events[i].window);
          break;
        case SDL_QUIT:
          // The session asks every program to end.
          PostQuitMessage(0);
          break;
        default:
          break;
      }
    }
  }
  if (pumped) NotePump(now, any);
}

}  // namespace user32
