/*
 * Allocates the lumel grid of a direction map and turns it into TGA pixels, which SaveTgaFile asks
 * for in runs through a callback.
 */
#include "Lightmaps/DirectionTexture.h"

#include "Lightmaps/TgaFile.h"

namespace Zint {

bool DirectionTexture::Create(int width, int height)
{
    // The old map goes first, so a refused size leaves 0 x 0 and no stale lumels. A size of 0 x 5
    // is accepted, keeps its extents and has null data.
    m_Directions.reset();
    m_Width = m_Height = 0;
    if (!ZINT_CHECK_TEXT(width >= 0 && height >= 0 && width <= kMaxExtent && height <= kMaxExtent,
                         "width>=0 && height>=0 && width<=kMaxExtent && height<=kMaxExtent"))
        return false;
    m_Width = width;
    m_Height = height;
    if (size_t(width) * size_t(height) != 0)
        m_Directions = std::make_unique<DirectionLumel[]>(size_t(width) * size_t(height));
    return true;
}

bool DirectionTexture::SaveTga(const char* path, bool withAlpha) const
{
    const DirectionLumel* data = m_Directions.get();
    return SaveTgaFile(path, m_Width, m_Height, withAlpha ? 32 : 24, [data, withAlpha](size_t first, size_t count, uint8_t* out) {
        const size_t stride = withAlpha ? 4 : 3;
        for (size_t i = first; i < first + count; ++i, out += stride) {
            const DirectionLumel& d = data[i];
            const float m0 = d.x * 0.5f + 0.5f, m1 = d.y * 0.5f + 0.5f, m2 = d.z * 0.5f + 0.5f;
            // Also a NaN counts as outside.
            const auto inside = [](float m) { return m >= 0.0f && m <= 1.0f; };
            // TGA stores blue, green, red, so x goes last: the direction (0, 0, 1) gives 0.5, 0.5,
            // 1 and the bytes 255, 127, 127.
            if (inside(m0) && inside(m1) && inside(m2)) {
                out[0] = uint8_t(int(m2 * 255.0f));
                out[1] = uint8_t(int(m1 * 255.0f));
                out[2] = uint8_t(int(m0 * 255.0f));
            } else {
                out[0] = out[1] = out[2] = 255;
            }
            // w takes no part in the range test, so a white lumel still gets its own alpha.
            if (withAlpha)
                out[3] = ChannelByte((d.w * 0.5f + 0.5f) * 255.0f);
        }
    });
}

} // namespace Zint
