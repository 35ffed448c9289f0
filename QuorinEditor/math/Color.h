// Float colours and their packed 0xAARRGGBB form.
#pragma once

#include <cstdint>

namespace Zint {

struct ColorF {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;
};

// Each channel: 255 at 1 and above, 0 at 0 and below, else the integer part of c x 255 + 0.5.
inline uint32_t ColorToArgb(const ColorF& c)
{
    auto channel = [](float v) -> uint32_t {
        if (v >= 1.0f)
            return 255;
        if (v <= 0.0f || v != v)   // NaN packs as 0
            return 0;
        return uint32_t(v * 255.0f + 0.5f);
    };
    return channel(c.a) << 24 | channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}

} // namespace Zint
