// LoadIconW and LoadCursorW. Our modules carry no resources: only the system's own icon and arrow
// cursor (no instance) exist, as stock handles.
#include "linux/Win32.h"

namespace {

const char g_applicationIcon = 0;
const char g_arrowCursor = 0;

}  // namespace

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
  if (instance || name != IDI_APPLICATION) return nullptr;
  return reinterpret_cast<HICON>(const_cast<char*>(&g_applicationIcon));
}

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
  if (instance || name != IDC_ARROW) return nullptr;
  return reinterpret_cast<HCURSOR>(const_cast<char*>(&g_arrowCursor));
}
