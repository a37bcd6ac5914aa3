// LoadIconW and LoadCursorW. Our modules carry no resources: only the system's own icon and arrow
// cursor (no instance) exist, as stock handles.
#include "linux/UniqueHandle.h"
#include "linux/Win32.h"

namespace {

const UniqueHandle g_applicationIcon;
const UniqueHandle g_arrowCursor;

}  // namespace

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
  if (instance || name != IDI_APPLICATION) return nullptr;
  return g_applicationIcon.As<HICON>();
}

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
  if (instance || name != IDC_ARROW) return nullptr;
  return g_arrowCursor.As<HCURSOR>();
}
