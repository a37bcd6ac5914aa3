// The Windows API beyond what the program uses, as our layer and its tests see it: the messages and
// calls that the layer's services exchange, the results its DirectSound gives, the COM identities.
#pragma once

#include "linux/Win32.h"

// ---- Base types -------------------------------------------------------------------------------

#define S_OK static_cast<HRESULT>(0)
#define S_FALSE static_cast<HRESULT>(1)
// Failure codes have the top bit set, so as a signed 32-bit HRESULT they are negative, while
// S_FALSE is 1 and still counts as success: test the sign, not equality with S_OK.
#define E_NOTIMPL static_cast<HRESULT>(0x80004001)
#define E_NOINTERFACE static_cast<HRESULT>(0x80004002)
#define E_POINTER static_cast<HRESULT>(0x80004003)
#define E_FAIL static_cast<HRESULT>(0x80004005)
#define E_OUTOFMEMORY static_cast<HRESULT>(0x8007000E)
#define E_INVALIDARG static_cast<HRESULT>(0x80070057)

// Compares by value, field by field, so two copies of one identifier at different addresses match.
inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
extern const IID IID_IUnknown;

// ---- user32 -----------------------------------------------------------------------------------

#define WS_VISIBLE 0x10000000u
#define WS_THICKFRAME 0x00040000u

#define WM_CREATE 0x0001
#define WM_CLOSE 0x0010
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
// Keys pressed with Alt held arrive as the SYS messages: Alt+F4 is WM_SYSKEYDOWN with VK_F4, not
// WM_KEYDOWN.
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106

// Windows uses the low four bits of WM_SYSCOMMAND's wParam itself, so mask with 0xFFF0 before
// comparing.
#define SC_MINIMIZE 0xF020

// Zero, so it cannot be tested with &; it means PM_REMOVE is absent.
#define PM_NOREMOVE 0x0000

#define SW_HIDE 0
#define SW_SHOWDEFAULT 10

#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002

#define IDOK 1

#define VK_F4 0x73

#define DM_BITSPERPEL 0x00040000
#define DM_PELSWIDTH 0x00080000
#define DM_PELSHEIGHT 0x00100000

// What WM_CREATE's lParam points at: the creation parameters, lpCreateParams first.
struct CREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  // Height comes before width, and y before x; positional initialisers must follow this order.
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
};

BOOL PostMessageW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Returns the window procedure's result, so it waits for it; PostMessageW only queues, and
// anything its lParam points at must outlive the call.
LRESULT SendMessageW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

// ---- imm32 ------------------------------------------------------------------------------------

BOOL ImmGetOpenStatus(HIMC imc);

// ---- dsound -----------------------------------------------------------------------------------

using LPDSBCAPS = DSBCAPS*;

#define DSSCL_NORMAL 1
// Levels, not flags: 3 & 1 is nonzero, so compare whole values.
#define DSSCL_EXCLUSIVE 3
#define DSSCL_WRITEPRIMARY 4

#define DSBCAPS_LOCHARDWARE 0x00000004
#define DSBCAPS_CTRLFX 0x00000200

#define DSBSTATUS_PLAYING 0x00000001
// A looping buffer reports both bits, 0x5, so test each with &.
#define DSBSTATUS_LOOPING 0x00000004

#define DSBSIZE_MIN 4
#define DSBSIZE_MAX 0x0FFFFFFF

#define DS_OK S_OK
#define DSERR_CONTROLUNAVAIL static_cast<HRESULT>(0x8878001E)
// An alias of the COM code: a switch listing both names has duplicate cases and does not compile.
#define DSERR_INVALIDPARAM E_INVALIDARG
#define DSERR_INVALIDCALL static_cast<HRESULT>(0x88780032)
#define DSERR_GENERIC E_FAIL
#define DSERR_PRIOLEVELNEEDED static_cast<HRESULT>(0x88780046)
#define DSERR_OUTOFMEMORY E_OUTOFMEMORY
#define DSERR_BADFORMAT static_cast<HRESULT>(0x88780064)
#define DSERR_UNSUPPORTED E_NOTIMPL
#define DSERR_NODRIVER static_cast<HRESULT>(0x88780078)

extern const IID IID_IDirectSound8;
extern const IID IID_IDirectSoundBuffer;
