// Windows as records: a window is a style, a window rectangle on the screen, a client size and a frame
// buffer that presents write into. Whoever shows windows (the UI layer, a test) creates the record,
// keeps its client size current and destroys it; the calls below read and change it as Win32 would.
#pragma once

#include "Platform/win32/Win32Types.h"

#include <memory>
#include <vector>

inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;   // border and title bar
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_DLGFRAME = 0x00400000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
inline constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;

inline const HWND HWND_TOP = nullptr;
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(static_cast<intptr_t>(-2));

inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;

inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
// How far the pointer moves with a button down before a drag begins.
inline constexpr int SM_CXDRAG = 68;
inline constexpr int SM_CYDRAG = 69;

// Frame sizes that AdjustWindowRect adds, by style.
inline constexpr LONG kWindowBorder = 1;     // WS_BORDER or WS_DLGFRAME, each side
inline constexpr LONG kWindowSizingFrame = 4; // WS_THICKFRAME, each side, on top of the border
inline constexpr LONG kWindowCaption = 20;   // title bar of WS_CAPTION

namespace Zint::Win32 {

struct WindowRecord {
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT window{};        // screen coordinates
    LONG clientWidth = 0; // the client area as the window shows it
    LONG clientHeight = 0;
    bool topmost = false;
    bool visible = false;
    // What the last present showed: 32-bit ARGB pixels, frameWidth x frameHeight, rows top first.
    std::vector<uint32_t> frame;
    LONG frameWidth = 0;
    LONG frameHeight = 0;
    uint64_t presents = 0;
};

struct WindowRecordDeleter {
    void operator()(WindowRecord* w) const;
};
using WindowRecordPtr = std::unique_ptr<WindowRecord, WindowRecordDeleter>;

// A new window of the given style and screen rectangle; its client size follows from the style.
WindowRecordPtr CreateWindowRecord(DWORD style, const RECT& window);
// True while the handle names a live record.
bool IsWindowRecord(HWND hwnd);

// The screen (the desktop of the display); 1920 x 1080 until set.
void SetScreenSize(LONG width, LONG height);

} // namespace Zint::Win32

BOOL SetRect(RECT* rect, int left, int top, int right, int bottom);
BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu);
LONG GetWindowLongA(HWND hwnd, int index);
LONG SetWindowLongA(HWND hwnd, int index, LONG value);
inline LONG GetWindowLong(HWND hwnd, int index) { return GetWindowLongA(hwnd, index); }
inline LONG SetWindowLong(HWND hwnd, int index, LONG value) { return SetWindowLongA(hwnd, index, value); }
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL GetWindowRect(HWND hwnd, RECT* rect);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL IsWindow(HWND hwnd);
int GetSystemMetrics(int index);
