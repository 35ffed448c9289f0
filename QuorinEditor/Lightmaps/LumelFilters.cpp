// Filters over a lightmap or a direction map of the map's layout: filling uncovered lumels from their
// covered neighbours, and blurring across covered lumels only.
#include "Lightmaps/DirectionTexture.h"
#include "Lightmaps/LightmapTexture.h"
#include "Lightmaps/LumelPositionMap.h"

namespace Zint {

std::vector<uint8_t> LumelPositionMap::Coverage(int width, int height) const
{
    std::vector<uint8_t> covered(size_t(width) * size_t(height), 0);
    LumelCursor cursor;
    const float invW = 1.0f / float(width), invH = 1.0f / float(height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            covered[size_t(x) + size_t(y) * size_t(width)] =
                FindTriangle((float(x) + 0.5f) * invW, (float(y) + 0.5f) * invH, cursor) >= 0;
    return covered;
}

template <class Lumel>
void LumelPositionMap::DilateLumels(Lumel* data, int width, int height, int passes) const
{
    if (passes <= 0 || !data || width <= 0 || height <= 0)
        return;
    std::vector<uint8_t> covered = Coverage(width, height);
    std::vector<uint8_t> next;
    for (int pass = 0; pass < passes; ++pass) {
        next = covered;
        bool filled = false;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const size_t i = size_t(x) + size_t(y) * size_t(width);
                if (covered[i])
                    continue;
                Lumel sum{};
                int count = 0;
                for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, height - 1); ++ny)
                    for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, width - 1); ++nx) {
                        const size_t j = size_t(nx) + size_t(ny) * size_t(width);
                        if (j != i && covered[j]) {
                            sum += data[j];
                            ++count;
                        }
                    }
                if (count > 0) {
                    data[i] = sum * (1.0f / float(count));
                    next[i] = 1;
                    filled = true;
                }
            }
        if (!filled)
            break;   // nothing left that a further pass could reach
        covered.swap(next);
    }
}

template <class Lumel>
void LumelPositionMap::BlurLumels(Lumel* data, int width, int height) const
{
    if (!data || width <= 0 || height <= 0)
        return;
    static constexpr float kWeights[7] = {1.0f, 6.0f, 15.0f, 20.0f, 15.0f, 6.0f, 1.0f};
    const std::vector<uint8_t> covered = Coverage(width, height);
    const auto at = [width](int x, int y) { return size_t(x) + size_t(y) * size_t(width); };
    // Along one axis, written back at once: the lumels before it on that axis are already filtered.
    const auto pass = [&](bool horizontal) {
        for (int x = 0; x < width; ++x)
            for (int y = 0; y < height; ++y) {
                const size_t i = at(x, y);
                if (!covered[i])
                    continue;
                const Lumel centre = data[i];
                Lumel sum{};
                float weights = 0.0f;
                for (int o = -3; o <= 3; ++o) {
                    const int sx = horizontal ? x + o : x, sy = horizontal ? y : y + o;
                    if (sx < 0 || sy < 0 || sx >= width || sy >= height)
                        continue;
                    const size_t j = at(sx, sy);
                    sum += (covered[j] ? data[j] : centre) * kWeights[o + 3];
                    weights += kWeights[o + 3];
                }
                data[i] = sum * (1.0f / weights);
            }
    };
    pass(true);
    pass(false);
}

void LumelPositionMap::Dilate(LightmapTexture& texture, int passes) const
{
    DilateLumels(texture.GetData(), texture.GetWidth(), texture.GetHeight(), passes);
}

void LumelPositionMap::Dilate(DirectionTexture& texture, int passes) const
{
    DilateLumels(texture.GetData(), texture.GetWidth(), texture.GetHeight(), passes);
}

void LumelPositionMap::Blur(LightmapTexture& texture) const
{
    BlurLumels(texture.GetData(), texture.GetWidth(), texture.GetHeight());
}

void LumelPositionMap::Blur(DirectionTexture& texture) const
{
    BlurLumels(texture.GetData(), texture.GetWidth(), texture.GetHeight());
}

} // namespace Zint
