// Window records and the placement calls over them.
#include "Platform/win32/WindowRecord.h"

#include <unordered_set>

namespace Zint::Win32 {
namespace {

// Built on first use, so it is ready even for a record made during static initialisation. It holds
// bare addresses; ownership stays with the WindowRecordPtr.
std::unordered_set<const WindowRecord*>& LiveWindows()
{
    static std::unordered_set<const WindowRecord*> live;
    return live;
}

LONG g_screenWidth = 1920;
LONG g_screenHeight = 1080;

WindowRecord* Live(HWND hwnd)
{
    // Looks up the address without reading through it, so a handle whose record was deleted can
    // still be tested. The window calls below go through this before they touch a record.
    return hwnd && LiveWindows().count(hwnd) ? hwnd : nullptr;
}

// The frame around the client area that a style adds.
RECT FrameOf(DWORD style)
{
    RECT frame{};
    LONG side = 0;
    if (style & (WS_BORDER | WS_DLGFRAME))
        side += kWindowBorder;
    if (style & WS_THICKFRAME)
        side += kWindowSizingFrame;
    frame.left = frame.right = frame.bottom = side;
    // WS_CAPTION is WS_BORDER and WS_DLGFRAME together in Win32, so both bits must be set: with
    // one alone the window gets a border but no caption.
    frame.top = side + ((style & WS_CAPTION) == WS_CAPTION ? kWindowCaption : 0);
    return frame;
}

void UpdateClient(WindowRecord& w)
{
    RECT f = FrameOf(w.style);
    LONG cw = (w.window.right - w.window.left) - f.left - f.right;
    LONG ch = (w.window.bottom - w.window.top) - f.top - f.bottom;
    // A window smaller than its frame has an empty client area: 10 wide with 8 on each side gives
    // -6, kept as 0.
    w.clientWidth = cw > 0 ? cw : 0;
    w.clientHeight = ch > 0 ? ch : 0;
}

} // namespace

void WindowRecordDeleter::operator()(WindowRecord* w) const
{
    // The address leaves the set before the memory is freed, so Live stops accepting the handle
    // first.
    LiveWindows().erase(w);
    delete w;
}

WindowRecordPtr CreateWindowRecord(DWORD style, const RECT& window)
{
    WindowRecordPtr w(new WindowRecord);
    w->style = style;
    w->window = window;
    w->visible = (style & WS_VISIBLE) != 0;
    UpdateClient(*w);
    LiveWindows().insert(w.get());
    return w;
}

bool IsWindowRecord(HWND hwnd)
{
    return Live(hwnd) != nullptr;
}

void SetScreenSize(LONG width, LONG height)
{
    g_screenWidth = width;
    g_screenHeight = height;
}

} // namespace Zint::Win32

using Zint::Win32::Live;

BOOL SetRect(RECT* rect, int left, int top, int right, int bottom)
{
    if (!rect)
        return FALSE;
    *rect = RECT{left, top, right, bottom};
    return TRUE;
}

BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu)
{
    if (!rect)
        return FALSE;
    // The reverse of UpdateClient: a client size grown here comes back from it unchanged when
    // `menu` is false. A menu adds one more caption height at the top, which UpdateClient does not
    // subtract.
    RECT f = Zint::Win32::FrameOf(style);
    rect->left -= f.left;
    rect->top -= f.top + (menu ? kWindowCaption : 0);
    rect->right += f.right;
    rect->bottom += f.bottom;
    return TRUE;
}

LONG GetWindowLongA(HWND hwnd, int index)
{
    Zint::Win32::WindowRecord* w = Live(hwnd);
    if (!w)
        return 0;
    if (index == GWL_STYLE)
        return static_cast<LONG>(w->style);
    if (index == GWL_EXSTYLE)
        return static_cast<LONG>(w->exStyle);
    return 0;
}

LONG SetWindowLongA(HWND hwnd, int index, LONG value)
{
    // A return of 0 can mean a dead handle, an index other than the two styles, or an old value of
    // 0.
    Zint::Win32::WindowRecord* w = Live(hwnd);
    if (!w)
        return 0;
    DWORD* field = index == GWL_STYLE ? &w->style : index == GWL_EXSTYLE ? &w->exStyle : nullptr;
    if (!field)
        return 0;
    LONG old = static_cast<LONG>(*field);
    *field = static_cast<DWORD>(value);
    if (index == GWL_STYLE) {
        // The new style decides visibility again, overriding an earlier SWP_SHOWWINDOW or
        // SWP_HIDEWINDOW, and its frame changes the client size while the window rectangle stays.
        w->visible = (w->style & WS_VISIBLE) != 0;
        Zint::Win32::UpdateClient(*w);
    }
    return old;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL)
{
    Zint::Win32::WindowRecord* w = Live(hwnd);
    if (!w)
        return FALSE;
    w->window = RECT{x, y, x + (width > 0 ? width : 0), y + (height > 0 ? height : 0)};
    Zint::Win32::UpdateClient(*w);
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect)
{
    Zint::Win32::WindowRecord* w = Live(hwnd);
    if (!w || !rect)
        return FALSE;
    *rect = RECT{0, 0, w->clientWidth, w->clientHeight};
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect)
{
    Zint::Win32::WindowRecord* w = Live(hwnd);
    if (!w || !rect)
        return FALSE;
    *rect = w->window;
    return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    Zint::Win32::WindowRecord* w = Live(hwnd);
    if (!w)
        return FALSE;
    if (!(flags & SWP_NOZORDER)) {
        // Only these two values have an effect; another `insertAfter` leaves the record as it is,
        // since no order among windows is kept here.
        if (insertAfter == HWND_TOPMOST)
            w->topmost = true;
        else if (insertAfter == HWND_NOTOPMOST)
            w->topmost = false;
    }
    LONG width = w->window.right - w->window.left;
    LONG height = w->window.bottom - w->window.top;
    if (!(flags & SWP_NOSIZE)) {
        width = cx > 0 ? cx : 0;
        height = cy > 0 ? cy : 0;
    }
    LONG left = (flags & SWP_NOMOVE) ? w->window.left : x;
    LONG top = (flags & SWP_NOMOVE) ? w->window.top : y;
    w->window = RECT{left, top, left + width, top + height};
    Zint::Win32::UpdateClient(*w);
    // Checked in this order, hiding wins when both flags are set. They change only `visible`, not
    // the WS_VISIBLE bit in the style.
    if (flags & SWP_SHOWWINDOW)
        w->visible = true;
    if (flags & SWP_HIDEWINDOW)
        w->visible = false;
    return TRUE;
}

BOOL IsWindow(HWND hwnd)
{
    return Live(hwnd) ? TRUE : FALSE;
}

int GetSystemMetrics(int index)
{
    if (index == SM_CXSCREEN)
        return Zint::Win32::g_screenWidth;
    if (index == SM_CYSCREEN)
        return Zint::Win32::g_screenHeight;
    if (index == SM_CXDRAG || index == SM_CYDRAG)
        return 4;
    return 0;
}
