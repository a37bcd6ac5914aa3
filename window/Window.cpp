// CWindow: display-depth check, class and window creation, the window procedure, destruction.
#include "window/Window.h"

HINSTANCE CWindow::m_hInstance = nullptr;
HWND CWindow::m_hWnd = nullptr;
WCHAR CWindow::m_szTitle[256];
