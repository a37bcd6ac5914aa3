// CWindow: display-depth check, class and window creation, the window procedure, destruction.
#include "window/Window.h"

#include <cstring>

// Runs a single window whose state is all static, so the functions need no object. Create refuses
// displays below 16 bits per pixel, registers the class, makes the window, has AdjustClientSize
// correct its size and only then shows it. WndProc turns a close request into a quit message, and
// Destroy takes down the window and its class and clears the shared state.
HINSTANCE CWindow::m_hInstance = nullptr;
HWND CWindow::m_hWnd = nullptr;
WCHAR CWindow::m_szTitle[256];

namespace {

const WCHAR kTitle[] = TEXT("TestDirectSound - [Z]BASS [X]SNARE [C]CLOSE-HAT [V]OPEN-HAT");
const WCHAR kLowDepthText[] = TEXT("16Bit以上の解像度にしてください");
const WCHAR kLowDepthCaption[] = TEXT("起動できません");

constexpr UINT kClassStyle = CS_BYTEALIGNCLIENT | CS_HREDRAW | CS_VREDRAW;
constexpr DWORD kWindowStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr int kWindowExtraBytes = 4;

}  // namespace

BOOL CWindow::Create(HINSTANCE hInstance) {
  // A failed query leaves the record zeroed, so it counts as a display too poor to run on.
  DEVMODEW devMode{};
  // The structure's size has to be filled in before the query, which uses it to tell which version
  // of the record it was given.
  devMode.dmSize = sizeof(devMode);
  devMode.dmDriverExtra = 0;
  EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &devMode);
  if (devMode.dmBitsPerPel < 16u) {
    MessageBoxW(GetDesktopWindow(), kLowDepthText, kLowDepthCaption, MB_OK);
    return FALSE;
  }

  m_hInstance = hInstance;
  // sizeof counts bytes and includes the terminator, so the copy ends in a null. The text must fit
  // the 256 characters of m_szTitle, which serves as both class name and caption.
  std::memcpy(m_szTitle, kTitle, sizeof(kTitle));

  WNDCLASSW wc{};
  wc.style = kClassStyle;
  wc.lpfnWndProc = WndProc;
  wc.cbClsExtra = 0;
  wc.cbWndExtra = kWindowExtraBytes;
  wc.hInstance = m_hInstance;
  wc.hIcon = LoadIconW(m_hInstance, IDI_APPLICATION);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszMenuName = nullptr;
  wc.lpszClassName = m_szTitle;
  if (!RegisterClassW(&wc)) return FALSE;

  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  // These dimensions are the outer size, so the client area starts out smaller than 640 x 480
  // until AdjustClientSize adds the frame.
  m_hWnd = CreateWindowExW(0, m_szTitle, m_szTitle, kWindowStyle,
                           screenWidth / 2 - kClientWidth / 2, screenHeight / 2 - kClientHeight / 2,
                           kClientWidth, kClientHeight, nullptr, nullptr, m_hInstance, &g_Window);
  if (!m_hWnd) return FALSE;

  AdjustClientSize();
  ShowWindow(m_hWnd, SW_SHOW);
  return TRUE;
}

// The order matters: a class can't be unregistered while a window of it exists, and its name is
// read from m_szTitle, so that is cleared afterwards. DestroyWindow also sends WM_DESTROY to
// WndProc before it returns.
void CWindow::Destroy() {
  DestroyWindow(m_hWnd);
  UnregisterClassW(m_szTitle, m_hInstance);
  std::memset(m_szTitle, 0, sizeof(m_szTitle));
  m_hWnd = nullptr;
  m_hInstance = nullptr;
}

BOOL CWindow::AdjustClientSize() {
  RECT window;
  RECT client;
  GetWindowRect(m_hWnd, &window);
  GetClientRect(m_hWnd, &client);
  // The client rectangle starts at 0,0, so its right edge is its width. A window from 100 to 740
  // with a client 624 wide gives 740 - 624 - 100 = 16, and the new outer width is 656.
  const LONG frameWidth = window.right - client.right - window.left;
  const LONG frameHeight = window.bottom - client.bottom - window.top;

  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  // The frame enters the position halved twice, as the window has always been placed.
  SetWindowPos(m_hWnd, nullptr, (screenWidth - frameWidth / 2 - kClientWidth) / 2,
               (screenHeight - frameHeight / 2 - kClientHeight) / 2, frameWidth + kClientWidth,
               frameHeight + kClientHeight, SWP_NOZORDER);
  return TRUE;
}

LRESULT CALLBACK CWindow::WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_DESTROY:
      PostQuitMessage(0);
      break;
    case WM_SYSCOMMAND:
      // The whole command is compared: a close command with low-order bits set is left to the
      // default.
      if (wParam == SC_CLOSE) {
        // Returning here keeps the default handling from destroying the window; it stays until
        // Destroy is called.
        PostQuitMessage(0);
        return 0;
      }
      break;
    case WM_IME_NOTIFY:
      if (wParam == IMN_SETOPENSTATUS) {
        // Switches the input method off again whenever its open status changes. The context
        // obtained here must be released for the same window.
        HIMC hImc = ImmGetContext(hWnd);
        ImmSetOpenStatus(hImc, FALSE);
        ImmReleaseContext(hWnd, hImc);
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}
