// Our stand-in for the Windows API on Linux, as the program sees it: the types, constants and calls
// that the program's code uses, and the types their declarations need, grouped by the Windows
// library they come from, with the platform's names and meaning. What only the layer and its tests
// use is in Win32Internal.h.
#pragma once

#include <cstdint>
#include <pthread.h>

// ---- Base types -------------------------------------------------------------------------------

#define WINAPI
#define CALLBACK
#define TRUE 1
#define FALSE 0
// Pastes the u prefix onto a literal, giving char16_t text to match WCHAR; wchar_t is four bytes
// on Linux. It works on literals only, not on variables.
#define TEXT(s) u##s

using BOOL = int;
using UINT = unsigned int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using HRESULT = std::int32_t;
using ATOM = WORD;
using WCHAR = char16_t;  // the Windows wide character is UTF-16
using LPSTR = char*;
using LPCSTR = const char*;
using LPCWSTR = const WCHAR*;
using LPVOID = void*;
using LPDWORD = DWORD*;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// Handles are distinct pointer types, as with the platform's STRICT headers.
#define TDS_DECLARE_HANDLE(name) \
  struct name##__;               \
  using name = name##__*
// Each handle points to its own incomplete struct, so passing an HWND where an HMENU is expected
// does not compile.
TDS_DECLARE_HANDLE(HWND);
TDS_DECLARE_HANDLE(HINSTANCE);
TDS_DECLARE_HANDLE(HICON);
TDS_DECLARE_HANDLE(HCURSOR);
TDS_DECLARE_HANDLE(HBRUSH);
TDS_DECLARE_HANDLE(HMENU);
TDS_DECLARE_HANDLE(HIMC);
#undef TDS_DECLARE_HANDLE
using HGDIOBJ = void*;

// Only the sign decides: zero and positive codes are successes, while 0x887800B4 turns negative as
// a 32-bit HRESULT and counts as a failure.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
using IID = GUID;
using REFIID = const IID&;
using LPCGUID = const GUID*;
extern const GUID GUID_NULL;

// The program asks for other interfaces and gives its references back; it never adds one.
struct IUnknown {
  // Windows has AddRef between these two calls, so the order of virtual functions here matches the
  // platform in source only, not in binary.
  virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
  virtual ULONG Release() = 0;

 protected:
  // Protected, so that deleting through an interface pointer does not compile.
  ~IUnknown() = default;  // objects go away through Release
};
using LPUNKNOWN = IUnknown*;

// The right and bottom edges lie just outside the rectangle, so the width is right - left with
// nothing added.
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using LPRECT = RECT*;

struct POINT {
  LONG x;
  LONG y;
};

// ---- kernel32 ---------------------------------------------------------------------------------

// A recursive lock: the owning thread may enter again, and leaves as often as it entered.
struct CRITICAL_SECTION {
  // A pthread mutex is usable only at the address where it was initialised, so this struct must
  // not be copied or moved while in use.
  pthread_mutex_t mutex;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
void InitializeCriticalSection(LPCRITICAL_SECTION cs);
void DeleteCriticalSection(LPCRITICAL_SECTION cs);
void EnterCriticalSection(LPCRITICAL_SECTION cs);
void LeaveCriticalSection(LPCRITICAL_SECTION cs);

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  // Sits between month and day, so a positional initialiser must include it.
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;
void GetLocalTime(LPSYSTEMTIME time);

// FALSE also when there is no such file; DbgLogOpen then creates an empty log through its fopen
// with "w".
BOOL DeleteFileA(LPCSTR path);
void Sleep(DWORD milliseconds);

// ---- user32 -----------------------------------------------------------------------------------

using WNDPROC = LRESULT(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);

// Resource numbers in place of names: the platform's predefined icon and cursor.
#define IDI_APPLICATION reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(32512))
// The same number as IDI_APPLICATION; the call it is given to, LoadCursorW or LoadIconW, tells
// them apart.
#define IDC_ARROW reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(32512))

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_BYTEALIGNCLIENT 0x1000

#define WS_POPUP 0x80000000u
// Two bits, so a test for a caption must compare against the whole mask rather than check for
// nonzero.
#define WS_CAPTION 0x00C00000u
#define WS_SYSMENU 0x00080000u
#define WS_MINIMIZEBOX 0x00020000u

#define WM_DESTROY 0x0002
#define WM_QUIT 0x0012
#define WM_SYSCOMMAND 0x0112
#define WM_IME_NOTIFY 0x0282

#define SC_CLOSE 0xF060

#define PM_REMOVE 0x0001

#define SW_SHOW 5

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1

#define SWP_NOZORDER 0x0004

#define MB_OK 0x00000000u

#define VK_ESCAPE 0x1B

// Becomes 0xFFFFFFFF, which stays clear of the real mode numbers counted up from zero.
#define ENUM_CURRENT_SETTINGS static_cast<DWORD>(-1)

struct WNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
using LPMSG = MSG*;

// The display-mode record, with the members that the current-settings query fills.
struct DEVMODEW {
  WORD dmSize;
  WORD dmDriverExtra;
  DWORD dmFields;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  DWORD dmDisplayFrequency;
};

ATOM RegisterClassW(const WNDCLASSW* wndClass);
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param);
BOOL DestroyWindow(HWND hWnd);
BOOL ShowWindow(HWND hWnd, int cmdShow);
BOOL GetWindowRect(HWND hWnd, LPRECT rect);
BOOL GetClientRect(HWND hWnd, LPRECT rect);
BOOL SetWindowPos(HWND hWnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
int GetSystemMetrics(int index);
BOOL EnumDisplaySettingsW(LPCWSTR deviceName, DWORD modeNum, DEVMODEW* devMode);
HWND GetDesktopWindow();
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
LRESULT DefWindowProcW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
BOOL PeekMessageW(LPMSG msg, HWND hWnd, UINT filterMin, UINT filterMax, UINT removeMsg);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
BOOL GetKeyboardState(BYTE* keyState);

// The program's entry, called by our process entry with its result as the exit code.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE prevInstance, LPSTR cmdLine, int showCmd);

// ---- gdi32 ------------------------------------------------------------------------------------

#define WHITE_BRUSH 0
HGDIOBJ GetStockObject(int object);

// ---- ole32 ------------------------------------------------------------------------------------

HRESULT CoInitialize(LPVOID reserved);
void CoUninitialize();

// ---- imm32 ------------------------------------------------------------------------------------

#define IMN_SETOPENSTATUS 0x0008
HIMC ImmGetContext(HWND hWnd);
BOOL ImmSetOpenStatus(HIMC imc, BOOL open);
BOOL ImmReleaseContext(HWND hWnd, HIMC imc);

// ---- dsound -----------------------------------------------------------------------------------

#pragma pack(push, 1)
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};
#pragma pack(pop)
using LPWAVEFORMATEX = WAVEFORMATEX*;
using LPCWAVEFORMATEX = const WAVEFORMATEX*;
#define WAVE_FORMAT_PCM 1
#define WAVE_FORMAT_IEEE_FLOAT 3
#define WAVE_FORMAT_EXTENSIBLE 0xFFFE

struct DSCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwMinSecondarySampleRate;
  DWORD dwMaxSecondarySampleRate;
  DWORD dwPrimaryBuffers;
  DWORD dwMaxHwMixingAllBuffers;
  DWORD dwMaxHwMixingStaticBuffers;
  DWORD dwMaxHwMixingStreamingBuffers;
  DWORD dwFreeHwMixingAllBuffers;
  DWORD dwFreeHwMixingStaticBuffers;
  DWORD dwFreeHwMixingStreamingBuffers;
  DWORD dwMaxHw3DAllBuffers;
  DWORD dwMaxHw3DStaticBuffers;
  DWORD dwMaxHw3DStreamingBuffers;
  DWORD dwFreeHw3DAllBuffers;
  DWORD dwFreeHw3DStaticBuffers;
  DWORD dwFreeHw3DStreamingBuffers;
  DWORD dwTotalHwMemBytes;
  DWORD dwFreeHwMemBytes;
  DWORD dwMaxContigFreeHwMemBytes;
  DWORD dwUnlockTransferRateHwBuffers;
  DWORD dwPlayCpuOverheadSwBuffers;
  DWORD dwReserved1;
  DWORD dwReserved2;
};
using LPDSCAPS = DSCAPS*;

struct DSBCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwUnlockTransferRate;
  DWORD dwPlayCpuOverhead;
};

struct DSBUFFERDESC {
  // The caller sets this to the size of the struct before the call, as DirectSound's other records
  // also require.
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwReserved;
  // Null for a primary buffer, whose format is set afterwards through SetFormat; dwBufferBytes is
  // then zero.
  LPWAVEFORMATEX lpwfxFormat;
  GUID guid3DAlgorithm;
};
using LPCDSBUFFERDESC = const DSBUFFERDESC*;

// The level at which DirectSound lets a program set the primary buffer's format.
#define DSSCL_PRIORITY 2

#define DSBCAPS_PRIMARYBUFFER 0x00000001
#define DSBCAPS_STATIC 0x00000002
#define DSBCAPS_LOCSOFTWARE 0x00000008
#define DSBCAPS_CTRL3D 0x00000010
#define DSBCAPS_CTRLFREQUENCY 0x00000020
#define DSBCAPS_CTRLPAN 0x00000040
#define DSBCAPS_CTRLVOLUME 0x00000080
#define DSBCAPS_GLOBALFOCUS 0x00008000
#define DSBCAPS_GETCURRENTPOSITION2 0x00010000
#define DSBCAPS_LOCDEFER 0x00040000

#define DSBPLAY_LOOPING 0x00000001

#define DSERR_BUFFERTOOSMALL static_cast<HRESULT>(0x887800B4)

// A sound buffer, with the calls the program makes on it.
struct IDirectSoundBuffer : IUnknown {
  virtual HRESULT GetFrequency(LPDWORD frequency) = 0;
  virtual HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* audioPtr1, LPDWORD audioBytes1,
                       LPVOID* audioPtr2, LPDWORD audioBytes2, DWORD flags) = 0;
  virtual HRESULT Play(DWORD reserved1, DWORD priority, DWORD flags) = 0;
  virtual HRESULT SetCurrentPosition(DWORD newPosition) = 0;
  virtual HRESULT SetFormat(LPCWAVEFORMATEX format) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Unlock(LPVOID audioPtr1, DWORD audioBytes1, LPVOID audioPtr2,
                         DWORD audioBytes2) = 0;

 protected:
  ~IDirectSoundBuffer() = default;
};
using LPDIRECTSOUNDBUFFER = IDirectSoundBuffer*;

// Adds no calls. It is obtained by QueryInterface with IID_IDirectSoundBuffer8 on a buffer from
// CreateSoundBuffer, and holds a reference of its own to release.
struct IDirectSoundBuffer8 : IDirectSoundBuffer {
 protected:
  ~IDirectSoundBuffer8() = default;
};
using LPDIRECTSOUNDBUFFER8 = IDirectSoundBuffer8*;

struct IDirectSound8 : IUnknown {
  virtual HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* buffer,
                                    LPUNKNOWN outer) = 0;
  virtual HRESULT GetCaps(LPDSCAPS caps) = 0;
  virtual HRESULT SetCooperativeLevel(HWND hWnd, DWORD level) = 0;

 protected:
  ~IDirectSound8() = default;
};
using LPDIRECTSOUND8 = IDirectSound8*;

extern const IID IID_IDirectSoundBuffer8;

// A null device selects the default one. On success the caller owns the reference in ds8 and gives
// it back with Release.
HRESULT WINAPI DirectSoundCreate8(LPCGUID device, LPDIRECTSOUND8* ds8, LPUNKNOWN outer);
