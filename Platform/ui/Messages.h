/*
 * Gives the window layer its Win32 message numbers, show commands and notification codes as typed
 * constants, so handlers and senders agree on the values without the system headers.
 */
#pragma once
// Message numbers and notification codes of the window layer; the numbers are the ones callers
// and stored scripts already use.
#include <cstdint>

namespace Zint {

inline constexpr uint32_t WM_NULL = 0x0000;
inline constexpr uint32_t WM_CREATE = 0x0001;
inline constexpr uint32_t WM_DESTROY = 0x0002;
inline constexpr uint32_t WM_MOVE = 0x0003;
inline constexpr uint32_t WM_SIZE = 0x0005;
inline constexpr uint32_t WM_ACTIVATE = 0x0006;
inline constexpr uint32_t WM_SETFOCUS = 0x0007;
inline constexpr uint32_t WM_KILLFOCUS = 0x0008;
inline constexpr uint32_t WM_ENABLE = 0x000A;
inline constexpr uint32_t WM_SETTEXT = 0x000C;
inline constexpr uint32_t WM_PAINT = 0x000F;
inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_QUIT = 0x0012;
inline constexpr uint32_t WM_ERASEBKGND = 0x0014;
inline constexpr uint32_t WM_SHOWWINDOW = 0x0018;
inline constexpr uint32_t WM_SETCURSOR = 0x0020;
inline constexpr uint32_t WM_NOTIFY = 0x004E;
inline constexpr uint32_t WM_NCDESTROY = 0x0082;
inline constexpr uint32_t WM_KEYDOWN = 0x0100;
inline constexpr uint32_t WM_KEYUP = 0x0101;
inline constexpr uint32_t WM_CHAR = 0x0102;
inline constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
inline constexpr uint32_t WM_SYSKEYUP = 0x0105;
inline constexpr uint32_t WM_INITDIALOG = 0x0110;
inline constexpr uint32_t WM_HSCROLL = 0x0114;
inline constexpr uint32_t WM_VSCROLL = 0x0115;
// The list is not in strict numeric order here: the scroll messages above have higher numbers.
// Search the whole block for a value before adding one.
inline constexpr uint32_t WM_COMMAND = 0x0111;
inline constexpr uint32_t WM_TIMER = 0x0113;
// Mouse positions are packed as signed 16-bit halves: MakeLParam(-5, 10) is 0x000AFFFB, which
// PointFromLParam turns back into (-5, 10), while LoWord would give 65531 for x.
inline constexpr uint32_t WM_MOUSEMOVE = 0x0200;
inline constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr uint32_t WM_LBUTTONUP = 0x0202;
inline constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
inline constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
inline constexpr uint32_t WM_RBUTTONUP = 0x0205;
inline constexpr uint32_t WM_RBUTTONDBLCLK = 0x0206;
inline constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
inline constexpr uint32_t WM_MBUTTONUP = 0x0208;
inline constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
inline constexpr uint32_t WM_CAPTURECHANGED = 0x0215;
inline constexpr uint32_t WM_DROPFILES = 0x0233;
inline constexpr uint32_t WM_USER = 0x0400;
inline constexpr uint32_t WM_APP = 0x8000;

// Size kinds of WM_SIZE and activation states of WM_ACTIVATE.
inline constexpr uint32_t SIZE_RESTORED = 0;
inline constexpr uint32_t SIZE_MINIMIZED = 1;
inline constexpr uint32_t SIZE_MAXIMIZED = 2;
inline constexpr uint32_t WA_INACTIVE = 0;
// Both active states are non-zero, so comparing with WA_INACTIVE covers activation with and
// without a click.
inline constexpr uint32_t WA_ACTIVE = 1;
inline constexpr uint32_t WA_CLICKACTIVE = 2;

// Show commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_RESTORE = 9;

// Control notifications (the high word of a WM_COMMAND's first parameter).
inline constexpr uint32_t BN_CLICKED = 0;
// Codes are unique only within one kind of control: 1 is a selection change for combo boxes and
// list boxes alike, so a handler must go by the control id as well. A menu command posted by
// Menu::TrackPopupMenu has 0 here, the same as BN_CLICKED.
inline constexpr uint32_t CBN_SELCHANGE = 1;
inline constexpr uint32_t CBN_DBLCLK = 2;
inline constexpr uint32_t CBN_SETFOCUS = 3;
inline constexpr uint32_t CBN_KILLFOCUS = 4;
inline constexpr uint32_t CBN_EDITCHANGE = 5;
inline constexpr uint32_t CBN_DROPDOWN = 7;
inline constexpr uint32_t CBN_CLOSEUP = 8;
inline constexpr uint32_t LBN_SELCHANGE = 1;
inline constexpr uint32_t LBN_DBLCLK = 2;
inline constexpr uint32_t EN_SETFOCUS = 0x0100;
inline constexpr uint32_t EN_KILLFOCUS = 0x0200;
// For an edit with id 5 the packed parameter is MakeWParam(5, EN_CHANGE) = 0x03000005; HiWord
// gives back 0x0300 and LoWord the 5.
inline constexpr uint32_t EN_CHANGE = 0x0300;
// Notifications sent through WM_NOTIFY (negative codes).
inline constexpr int32_t TCN_SELCHANGE = -551;
// These are signed and must be compared as int32_t; a negative code would not survive the 16-bit
// half of a WM_COMMAND parameter.
inline constexpr int32_t TCN_SELCHANGING = -552;
inline constexpr int32_t UDN_DELTAPOS = -722;

// List and combo results.
inline constexpr int CB_ERR = -1;
// Valid positions start at 0, so -1 cannot be mistaken for one; test for it before converting a
// result to an unsigned index.
inline constexpr int LB_ERR = -1;

} // namespace Zint
