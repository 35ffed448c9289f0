// Float colours and their packed 0xAARRGGBB form, and the hue, saturation and value of a colour.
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

// r, g and b on 0..255. Value: the largest channel (same scale); saturation: (max - min) / max, 0 when
// max is 0; hue in degrees, 0 <= hue < 360, a tie going to red, then green; -1 for a grey or black.
void RgbToHsv(float r, float g, float b, float& hue, float& saturation, float& value);
// Back to bytes: the hue taken modulo 360, each channel truncated, 255 at 256 and above, 0 below 0.
void HsvToRgb(float hue, float saturation, float value, uint8_t& r, uint8_t& g, uint8_t& b);

} // namespace Zint
