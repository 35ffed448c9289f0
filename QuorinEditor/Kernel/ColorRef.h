// Colours as the property grid's colour rows and the system colours hold them (0x00BBGGRR) against the
// 0xAARRGGBB of the objects and the render server, and against float colours (red, green, blue, alpha).
#pragma once

#include <cstdint>

namespace Zint {

constexpr uint32_t ColorRefToArgb(uint32_t colorRef, uint8_t alpha = 0xFF)
{
    const uint32_t r = colorRef & 0xFF, g = (colorRef >> 8) & 0xFF, b = (colorRef >> 16) & 0xFF;
    return uint32_t(alpha) << 24 | r << 16 | g << 8 | b;
}

constexpr uint32_t ArgbToColorRef(uint32_t argb)
{
    const uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    return b << 16 | g << 8 | r;
}

// A float colour as 0x00BBGGRR, each channel cut to 0..255 with rounding.
inline uint32_t PackColorRef(const float* c)
{
    uint32_t out = 0;
    for (int i = 0; i < 3; ++i) {
        const float v = c[i];
        const uint32_t b = v >= 1.0f ? 255u : (v > 0.0f ? uint32_t(v * 255.0f + 0.5f) : 0u);
        out |= b << (8 * i);
    }
    return out;
}

// The channels of 0x00BBGGRR into four floats, alpha 1.
inline void UnpackColorRef(uint32_t packed, float* c)
{
    for (int i = 0; i < 3; ++i)
        c[i] = float((packed >> (8 * i)) & 0xFF) / 255.0f;
    c[3] = 1.0f;
}

} // namespace Zint
