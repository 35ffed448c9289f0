// Picture files written by hand for the tests: uncompressed 32-bit Targa (top-left origin) and
// 24-bit Windows bitmaps (bottom-up rows).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zint::Test {

// Pixels are ARGB, row by row from the top.
inline std::string TgaBytes(int width, int height, const std::vector<uint32_t>& argb)
{
    std::string b(18, '\0');
    b[2] = 2;   // true colour, uncompressed
    b[12] = char(width & 0xFF);
    b[13] = char(width >> 8);
    b[14] = char(height & 0xFF);
    b[15] = char(height >> 8);
    b[16] = 32;
    b[17] = 0x28;   // 8 alpha bits, top-left origin
    for (uint32_t p : argb)
        for (int shift : {0, 8, 16, 24})
            b.push_back(char((p >> shift) & 0xFF));
    return b;
}

inline std::string BmpBytes(int width, int height, const std::vector<uint32_t>& argb)
{
    const int row = (width * 3 + 3) & ~3;
    const uint32_t size = uint32_t(54 + row * height);
    std::string b;
    auto u16 = [&](uint32_t v) { b.push_back(char(v & 0xFF)); b.push_back(char(v >> 8)); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
    b += "BM";
    u32(size);
    u32(0);
    u32(54);
    u32(40);
    u32(uint32_t(width));
    u32(uint32_t(height));
    u16(1);
    u16(24);
    u32(0);
    u32(uint32_t(row * height));
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t p = argb[size_t(y * width + x)];
            b.push_back(char(p & 0xFF));
            b.push_back(char((p >> 8) & 0xFF));
            b.push_back(char((p >> 16) & 0xFF));
        }
        b.append(size_t(row - width * 3), '\0');
    }
    return b;
}

} // namespace Zint::Test
