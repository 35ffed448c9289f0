// FourCC: four characters packed into a u32, the first in the most significant byte.
#pragma once

#include <cstdint>

namespace Zint {

// Missing characters and characters other than ASCII letters and digits become blanks; "" gives 0.
uint32_t StringToFourCC(const char* str);
// The four bytes, most significant first, and a terminator; 0 gives "". bufSize must be at least 5.
char* FourCCToString(uint32_t value, char* buffer, int bufSize);

// Compile-time form for constants: MakeFourCC("SMGR").
constexpr uint32_t MakeFourCC(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

} // namespace Zint
