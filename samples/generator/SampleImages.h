// Small pictures for the sample game, made in code: 24-bit bitmaps of a colour function, a hash
// noise and a brightness shift.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

namespace Zint {

// A 24-bit bitmap, rows bottom up; `colour(x, y)` gives 0xRRGGBB with y counted from the top.
template <class F>
std::string Bitmap(uint32_t size, F colour)
{
    std::string out;
    const auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(char(v >> (8 * i)));
    };
    const uint32_t row = (size * 3 + 3) & ~3u, pixels = row * size;
    out += "BM";
    for (uint32_t v : {54 + pixels, 0u, 54u, 40u, size, size, 1 | (24u << 16), 0u, pixels, 2835u, 2835u, 0u, 0u})
        u32(v);
    for (uint32_t y = size; y-- > 0;) {
        for (uint32_t x = 0; x < size; ++x) {
            const uint32_t c = colour(x, y);
            out += std::string{char(c & 0xFF), char(c >> 8 & 0xFF), char(c >> 16 & 0xFF)};
        }
        out.append(row - size * 3, '\0');
    }
    return out;
}

inline uint32_t Noise(uint32_t x, uint32_t y)
{
    uint32_t h = x * 374761393u + y * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

inline uint32_t Shade(uint32_t rgb, int delta)
{
    uint32_t out = 0;
    for (int s = 0; s < 24; s += 8) {
        const int v = std::clamp(int(rgb >> s & 0xFF) + delta, 0, 255);
        out |= uint32_t(v) << s;
    }
    return out;
}

} // namespace Zint
