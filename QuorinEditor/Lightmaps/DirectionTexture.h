// The direction map of a bumped lightmap: per lumel the direction the light mainly arrives from, in the
// lumel's tangent frame (x along the tangent, y the binormal, z the normal, each -1..1), and one
// further value the lumel renderer stores with it. Saved as an 8-bit TGA beside its lightmap, named
// after it with "_bump.tga" appended.
#pragma once

#include "Kernel/Report.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace Zint {

struct DirectionLumel {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;

    DirectionLumel operator+(const DirectionLumel& o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
    DirectionLumel operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    DirectionLumel& operator+=(const DirectionLumel& o) { return *this = *this + o; }
    bool operator==(const DirectionLumel&) const = default;
};
static_assert(sizeof(DirectionLumel) == 16);

// The name of the direction map of a lightmap file: the lightmap's name with "_bump.tga" appended.
inline constexpr const char* kDirectionMapSuffix = "_bump.tga";

class DirectionTexture {
public:
    // Largest side of a direction map.
    static constexpr int kMaxExtent = 16384;

    DirectionTexture() = default;
    DirectionTexture(const DirectionTexture&) = delete;
    DirectionTexture& operator=(const DirectionTexture&) = delete;

    // Every channel 0; no lumels when width x height is 0. A negative size or one above kMaxExtent is
    // reported and leaves the map empty (false).
    bool Create(int width, int height);

    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    DirectionLumel* GetData() { return m_Directions.get(); }
    const DirectionLumel* GetData() const { return m_Directions.get(); }

    // A lumel outside is reported and the nearest lumel written.
    void SetPixel(int x, int y, float c0, float c1, float c2, float c3)
    {
        ZINT_ASSERT(x >= 0 && x < m_Width);
        ZINT_ASSERT(y >= 0 && y < m_Height);
        if (!m_Directions)
            return;
        m_Directions[size_t(std::clamp(x, 0, m_Width - 1)) + size_t(std::clamp(y, 0, m_Height - 1)) * size_t(m_Width)] =
            DirectionLumel{c0, c1, c2, c3};
    }
    const DirectionLumel& GetPixel(int x, int y) const
    {
        return m_Directions[size_t(std::clamp(x, 0, m_Width - 1)) +
                            size_t(std::clamp(y, 0, m_Height - 1)) * size_t(m_Width)];
    }

    // An uncompressed TGA, 24 bits or 32 with the fourth value as alpha. Each direction channel c
    // becomes the truncation of (c / 2 + 1 / 2) x 255; a lumel with a channel outside -1..1 is white.
    // False when the file cannot be written; an old file then stays.
    bool SaveTga(const char* path, bool withAlpha) const;

private:
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    std::unique_ptr<DirectionLumel[]> m_Directions;
};

} // namespace Zint
