// CWindow: the program's one window, with a 640 x 480 client area and the key legend as title.
#pragma once

#include "platform/Platform.h"

class CWindow {
 public:
  static constexpr int kClientWidth = 640;
  static constexpr int kClientHeight = 480;

  CWindow() = default;
  virtual ~CWindow() = default;

  CWindow(const CWindow&) = delete;
  CWindow& operator=(const CWindow&) = delete;

  static BOOL Create(HINSTANCE hInstance);
  static void Destroy();
  static BOOL AdjustClientSize();
  static LRESULT CALLBACK WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

  static HINSTANCE m_hInstance;
  static HWND m_hWnd;
  static WCHAR m_szTitle[256];
};

// The one window object, defined with the program's other static objects.
extern CWindow g_Window;
