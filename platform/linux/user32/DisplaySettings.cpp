// EnumDisplaySettingsW for the current mode of the one display, and the desktop window's handle.
// SDL names the pixel format of the display; a format SDL does not know (an 8-bit screen) has 0
// bits.
#include <SDL.h>

#include "linux/UniqueHandle.h"
#include "linux/Win32Internal.h"
#include "linux/user32/Video.h"

BOOL EnumDisplaySettingsW(LPCWSTR deviceName, DWORD modeNum, DEVMODEW* devMode) {
  if (deviceName || modeNum != ENUM_CURRENT_SETTINGS || !devMode) return FALSE;
  SDL_DisplayMode mode;
  if (!user32::StartVideo() || SDL_GetCurrentDisplayMode(0, &mode) != 0) return FALSE;
  devMode->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
  devMode->dmBitsPerPel = SDL_BITSPERPIXEL(mode.format);
  devMode->dmPelsWidth = static_cast<DWORD>(mode.w);
  devMode->dmPelsHeight = static_cast<DWORD>(mode.h);
  devMode->dmDisplayFrequency = static_cast<DWORD>(mode.refresh_rate);
  return TRUE;
}

HWND GetDesktopWindow() {
  // Never a handle of the window table: the desktop is no window of ours.
  static const UniqueHandle desktop;
  return desktop.As<HWND>();
}
