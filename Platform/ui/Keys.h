/*
 * Holds three separate sets of constants, with the values Win32 uses: key numbers, mouse-message
 * flags and accelerator flags. Key numbers name one key each and are compared, while the two flag
 * sets are bits to be ORed. The sets overlap in value, so a number has meaning only within its own
 * set.
 */
#pragma once
// Virtual-key and mouse-key numbers as callers, accelerator tables and key scripts give them.
#include <cstdint>

namespace Zint {

inline constexpr uint32_t VK_LBUTTON = 0x01;
inline constexpr uint32_t VK_RBUTTON = 0x02;
inline constexpr uint32_t VK_MBUTTON = 0x04;
inline constexpr uint32_t VK_BACK = 0x08;
inline constexpr uint32_t VK_TAB = 0x09;
inline constexpr uint32_t VK_RETURN = 0x0D;
inline constexpr uint32_t VK_SHIFT = 0x10;
inline constexpr uint32_t VK_CONTROL = 0x11;
// The Alt key.
inline constexpr uint32_t VK_MENU = 0x12;
inline constexpr uint32_t VK_PAUSE = 0x13;
inline constexpr uint32_t VK_CAPITAL = 0x14;
inline constexpr uint32_t VK_ESCAPE = 0x1B;
inline constexpr uint32_t VK_SPACE = 0x20;
// Page Up; VK_NEXT is Page Down.
inline constexpr uint32_t VK_PRIOR = 0x21;
inline constexpr uint32_t VK_NEXT = 0x22;
inline constexpr uint32_t VK_END = 0x23;
inline constexpr uint32_t VK_HOME = 0x24;
inline constexpr uint32_t VK_LEFT = 0x25;
inline constexpr uint32_t VK_UP = 0x26;
inline constexpr uint32_t VK_RIGHT = 0x27;
inline constexpr uint32_t VK_DOWN = 0x28;
inline constexpr uint32_t VK_INSERT = 0x2D;
inline constexpr uint32_t VK_DELETE = 0x2E;
inline constexpr uint32_t VK_APPS = 0x5D; // the context-menu key
// '0'..'9' and 'A'..'Z' are their ASCII codes.
inline constexpr uint32_t VK_NUMPAD0 = 0x60;
// The keypad operators are distinct from the main-block keys: keypad plus is 0x6B, while the key
// written "=" is 0xBB.
inline constexpr uint32_t VK_MULTIPLY = 0x6A;
inline constexpr uint32_t VK_ADD = 0x6B;
inline constexpr uint32_t VK_SUBTRACT = 0x6D;
inline constexpr uint32_t VK_DECIMAL = 0x6E;
inline constexpr uint32_t VK_DIVIDE = 0x6F;
inline constexpr uint32_t VK_F1 = 0x70; // VK_F1 + n - 1 is Fn, up to F24
inline constexpr uint32_t VK_NUMLOCK = 0x90;
inline constexpr uint32_t VK_SCROLL = 0x91;
inline constexpr uint32_t VK_OEM_1 = 0xBA;      // ;
inline constexpr uint32_t VK_OEM_PLUS = 0xBB;   // =
inline constexpr uint32_t VK_OEM_COMMA = 0xBC;
inline constexpr uint32_t VK_OEM_MINUS = 0xBD;
inline constexpr uint32_t VK_OEM_PERIOD = 0xBE;
inline constexpr uint32_t VK_OEM_2 = 0xBF;      // /
inline constexpr uint32_t VK_OEM_3 = 0xC0;      // `
inline constexpr uint32_t VK_OEM_4 = 0xDB;      // [
inline constexpr uint32_t VK_OEM_5 = 0xDC;      // backslash
inline constexpr uint32_t VK_OEM_6 = 0xDD;      // ]
inline constexpr uint32_t VK_OEM_7 = 0xDE;      // '

// Mouse-key flags of mouse messages.
inline constexpr uint32_t MK_LBUTTON = 0x0001;
// These differ from the VK_ button numbers: VK_MBUTTON is 0x04, which as a mouse flag means
// MK_SHIFT.
inline constexpr uint32_t MK_RBUTTON = 0x0002;
inline constexpr uint32_t MK_SHIFT = 0x0004;
inline constexpr uint32_t MK_CONTROL = 0x0008;
inline constexpr uint32_t MK_MBUTTON = 0x0010;

// Accelerator entry flags.
inline constexpr uint8_t FVIRTKEY = 0x01;
// Shift and Control have the same values as MK_SHIFT and MK_CONTROL, but FALT equals MK_MBUTTON.
// Chord modifiers passed as mouse flags would therefore turn Alt into a held middle button.
inline constexpr uint8_t FSHIFT = 0x04;
inline constexpr uint8_t FCONTROL = 0x08;
inline constexpr uint8_t FALT = 0x10;

} // namespace Zint
