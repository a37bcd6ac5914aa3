// RegisterClassW and UnregisterClassW: classes keyed by name (ASCII letters compared without case)
// and instance; a second registration of the same key and the removal of a class in use both fail.
#include "linux/user32/WindowClasses.h"

#include <list>
#include <mutex>

#include "linux/user32/WindowTable.h"

namespace user32 {
namespace {

// Keeps the window classes of the process in one list behind a mutex. Registering stores a copy of
// the caller's structure and turns its name pointer to the entry's own string. FindClass copies
// the structure out again, so the name pointer in that copy holds only until UnregisterClassW
// erases the entry.
struct ClassEntry {
  std::u16string name;
  WNDCLASSW wndClass;
  ATOM atom;
};

struct Registry {
  std::mutex mutex;
  std::list<ClassEntry> classes;  // a list keeps each entry's name where lpszClassName points
  ATOM nextAtom = 0xC000;
};

// Never deleted, so the registry can still be used while static destructors run.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

// 'b' becomes 'B'; a letter outside a to z comes back as it is, so accented letters match only in
// the same case.
char16_t Fold(char16_t c) {
  return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// The caller must hold r.mutex, and keep it for as long as it uses the iterator.
std::list<ClassEntry>::iterator Lookup(Registry& r, const std::u16string& name,
                                       HINSTANCE instance) {
  for (auto it = r.classes.begin(); it != r.classes.end(); ++it)
    if (it->wndClass.hInstance == instance && SameClassName(it->name, name)) return it;
  return r.classes.end();
}

}  // namespace

bool SameClassName(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

bool FindClass(LPCWSTR className, HINSTANCE instance, WNDCLASSW* wndClass,
               std::u16string* registeredName) {
  if (!className) return false;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = Lookup(r, className, instance);
  if (it == r.classes.end()) return false;
  *wndClass = it->wndClass;
  *registeredName = it->name;
  return true;
}

}  // namespace user32

ATOM RegisterClassW(const WNDCLASSW* wndClass) {
  using namespace user32;
  if (!wndClass || !wndClass->lpszClassName || !wndClass->lpszClassName[0]) return 0;
  if (wndClass->cbClsExtra < 0 || wndClass->cbWndExtra < 0) return 0;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  const std::u16string name = wndClass->lpszClassName;
  if (Lookup(r, name, wndClass->hInstance) != r.classes.end()) return 0;
  r.classes.push_back(ClassEntry{name, *wndClass, r.nextAtom++});
  ClassEntry& entry = r.classes.back();
  // Set only once the entry is in the list: a short string may keep its characters inside the
  // object, so a pointer taken before the entry reached its final place could dangle.
  entry.wndClass.lpszClassName = entry.name.c_str();
  // The copied pointer still leads to the caller's memory, which may be gone after this call.
  entry.wndClass.lpszMenuName = nullptr;
  return entry.atom;
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance) {
  using namespace user32;
  if (!className) return FALSE;
  const std::u16string name = className;
  if (CountWindowsOfClass(name, instance) > 0) return FALSE;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = Lookup(r, name, instance);
  if (it == r.classes.end()) return FALSE;
  r.classes.erase(it);
  return TRUE;
}
