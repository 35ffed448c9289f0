/*
 * Packs up to four characters of text into one 32-bit tag and unpacks it again: "AB" becomes
 * 0x41422020, which reads back as "AB" followed by two blanks.
 */
#include "Kernel/FourCC.h"

#include "Kernel/Report.h"

namespace Zint {

namespace {
bool IsAsciiAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
} // namespace

uint32_t StringToFourCC(const char* str)
{
    if (!ZINT_CHECK(str) || !*str)
        return 0;
    uint8_t bytes[4] = {' ', ' ', ' ', ' '};
    // A refused character leaves the blank already in its place, so later ones keep their
    // position: "A-B" packs as "A B ".
    for (int i = 0; i < 4 && str[i]; ++i)
        if (IsAsciiAlnum(str[i]))
            bytes[i] = uint8_t(str[i]);
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

char* FourCCToString(uint32_t value, char* buffer, int bufSize)
{
    if (!buffer)
        return buffer;
    if (!ZINT_CHECK(bufSize >= 5)) {
        if (bufSize > 0)
            buffer[0] = 0;
        return buffer;
    }
    if (value == 0) {
        buffer[0] = 0;
        return buffer;
    }
    for (int i = 0; i < 4; ++i)
        buffer[i] = char((value >> (24 - 8 * i)) & 0xFF);
    buffer[4] = 0;
    return buffer;
}

} // namespace Zint
