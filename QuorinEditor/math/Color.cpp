/*
 * Converts colours from RGB to hue in degrees, saturation and value, and back to bytes, so value
 * must run 0 to 255 on the way back.
 */
#include "math/Color.h"

#include <algorithm>
#include <cmath>

namespace Zint {

void RgbToHsv(float r, float g, float b, float& hue, float& saturation, float& value)
{
    const float hi = std::max({r, g, b}), lo = std::min({r, g, b}), range = hi - lo;
    value = hi;
    saturation = hi != 0.0f ? range / hi : 0.0f;
    // Greys leave here with hue -1, before the divisions by a zero range; HsvToRgb ignores hue at
    // zero saturation.
    if (hi == 0.0f || saturation == 0.0f) {
        hue = -1.0f;
        return;
    }
    float h;
    if (r == hi)
        h = (g - b) / range;
    else if (g == hi)
        h = (b - r) / range + 2.0f;
    else
        h = (r - g) / range + 4.0f;
    h *= 60.0f;
    // Only the red branch goes negative: (255, 0, 51) gives -12, hence 348.
    if (h < 0.0f)
        h += 360.0f;
    // Adding 360 to a tiny negative hue can round to 360 itself.
    if (h >= 360.0f)
        h -= 360.0f;
    hue = h;
}

namespace {

uint8_t ToByte(float c)
{
    if (!(c > 0.0f))   // also NaN
        return 0;
    return c >= 255.0f ? 255 : uint8_t(int(c));
}

} // namespace

void HsvToRgb(float hue, float saturation, float value, uint8_t& r, uint8_t& g, uint8_t& b)
{
    if (saturation == 0.0f) {
        r = g = b = ToByte(value);
        return;
    }
    // fmod of an infinity is NaN, which has no valid int conversion below.
    if (!std::isfinite(hue))
        hue = 0.0f;
    hue = std::fmod(hue, 360.0f);
    if (hue < 0.0f)
        hue += 360.0f;
    const float h = hue / 60.0f;
    int sector = int(std::floor(h));
    const float f = h - float(sector);
    if (sector >= 6)   // hue / 60 rounded up to 6
        sector = 0;
    // Hue 90, saturation 1, value 200: sector 1, f 0.5, q 100, giving (100, 200, 0).
    const float p = value * (1.0f - saturation), q = value * (1.0f - saturation * f),
                t = value * (1.0f - saturation * (1.0f - f));
    float rgb[3];
    switch (sector) {
    case 0: rgb[0] = value, rgb[1] = t, rgb[2] = p; break;
    case 1: rgb[0] = q, rgb[1] = value, rgb[2] = p; break;
    case 2: rgb[0] = p, rgb[1] = value, rgb[2] = t; break;
    case 3: rgb[0] = p, rgb[1] = q, rgb[2] = value; break;
    case 4: rgb[0] = t, rgb[1] = p, rgb[2] = value; break;
    default: rgb[0] = value, rgb[1] = p, rgb[2] = q; break;
    }
    r = ToByte(rgb[0]);
    g = ToByte(rgb[1]);
    b = ToByte(rgb[2]);
}

} // namespace Zint
