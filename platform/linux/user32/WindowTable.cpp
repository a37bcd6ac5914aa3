// The table of live windows, shared by every thread under one lock; records are copied out so that
// no caller holds the lock while a window procedure runs.
#include "linux/user32/WindowTable.h"

#include <SDL.h>

#include <cstdint>
#include <map>
#include <mutex>

#include "linux/user32/WindowClasses.h"

namespace user32 {
namespace {

// Hands out window handles and keeps the record behind each in a map under one mutex. A window
// enters through AddWindow, is marked by BeginDestroy and leaves through RemoveWindow. Lookups
// give copies, which do not see later changes to destroying or textInput but share the message
// queue, so the queue lives on while a copy is held.
struct Table {
  std::mutex mutex;
  std::map<HWND, WindowRecord> windows;
  std::uintptr_t nextHandle = 0x10020;
};

Table& TheTable() {
  static Table* table = new Table;  // lives until the process ends, after every static destructor
  return *table;
}

}  // namespace

HWND AddWindow(const WindowRecord& record) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  HWND hWnd = reinterpret_cast<HWND>(t.nextHandle);
  // The first window gets 0x10020, the second 0x10024; removing a window does not wind the counter
  // back.
  t.nextHandle += 4;
  t.windows[hWnd] = record;
  return hWnd;
}

bool FindWindowRecord(HWND hWnd, WindowRecord* record) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.windows.find(hWnd);
  if (it == t.windows.end()) return false;
  if (record) *record = it->second;
  return true;
}

// Test and mark happen under one lock, so of two threads destroying the same window just one gets
// true. The record stays findable until RemoveWindow.
bool BeginDestroy(HWND hWnd) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.windows.find(hWnd);
  if (it == t.windows.end() || it->second.destroying) return false;
  it->second.destroying = true;
  return true;
}

bool RemoveWindow(HWND hWnd, WindowRecord* record) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.windows.find(hWnd);
  if (it == t.windows.end()) return false;
  if (record) *record = it->second;
  t.windows.erase(it);
  return true;
}

bool SetTextInputFlag(HWND hWnd, bool on) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.windows.find(hWnd);
  if (it == t.windows.end()) return false;
  it->second.textInput = on;
  return true;
}

// Scans the whole table, passing over records without an SDL window; nullptr makes the event
// handlers drop an event whose window has left the table.
HWND WindowFromSdlId(unsigned int windowId) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  for (const auto& [hWnd, record] : t.windows)
    if (record.sdl && SDL_GetWindowID(record.sdl) == windowId) return hWnd;
  return nullptr;
}

bool IsLiveWindow(HWND hWnd) { return FindWindowRecord(hWnd, nullptr); }

// A window being destroyed still counts until RemoveWindow takes it out.
int CountWindowsOfClass(const std::u16string& className, HINSTANCE instance) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  int count = 0;
  for (const auto& entry : t.windows)
    if (entry.second.classInstance == instance && SameClassName(entry.second.className, className))
      ++count;
  return count;
}

}  // namespace user32
