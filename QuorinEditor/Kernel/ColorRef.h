// Colours as the property grid's colour rows and the system colours hold them (0x00BBGGRR) against the
// 0xAARRGGBB of the objects and the render server.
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

} // namespace Zint
