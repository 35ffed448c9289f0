// Filters over a lightmap or a direction map of the map's layout: filling uncovered lumels from their
// covered neighbours, and blurring across covered lumels only. Lines (or columns) are independent in
// each step and run on the bake's threads.
#include "Lightmaps/BakeSeed.h"
#include "Lightmaps/DirectionTexture.h"
#include "Lightmaps/LightmapTexture.h"
#include "Lightmaps/LumelPositionMap.h"
#include "PhotonRender/Workers.h"

#include <algorithm>
#include <atomic>

namespace Zint {

namespace {

// Lumels one task of the filters takes at least.
constexpr int kMinTaskLumels = 4096;

// body(first, end) over runs of the lines [0, count), each line of lineLumels lumels, on the bake's
// threads.
template <class Body>
void ForLines(int count, int lineLumels, Body&& body)
{
    const int per = std::max(1, kMinTaskLumels / std::max(1, lineLumels));
    const int tasks = (count + per - 1) / per;
    photonkit::Workers workers(GetBakeThreads());
    workers.For(size_t(tasks), [&](size_t k) { body(int(k) * per, std::min(count, (int(k) + 1) * per)); });
}

} // namespace

std::vector<uint8_t> LumelPositionMap::Coverage(int width, int height) const
{
    std::vector<uint8_t> covered(size_t(width) * size_t(height), 0);
    const float invW = 1.0f / float(width), invH = 1.0f / float(height);
    // Whether a triangle covers a lumel does not depend on the cursor, only which one is found first.
    ForLines(height, width, [&](int first, int end) {
        LumelCursor cursor;
        for (int y = first; y < end; ++y)
            for (int x = 0; x < width; ++x)
                covered[size_t(x) + size_t(y) * size_t(width)] =
                    FindTriangle((float(x) + 0.5f) * invW, (float(y) + 0.5f) * invH, cursor) >= 0;
    });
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
        // A pass reads covered lumels and writes uncovered ones only.
        std::atomic<bool> filled{false};
        ForLines(height, width, [&](int first, int end) {
            for (int y = first; y < end; ++y)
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
                        filled.store(true, std::memory_order_relaxed);
                    }
                }
        });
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
    // Lines are independent of each other in the horizontal pass, columns in the vertical one.
    const auto filter = [&](int x, int y, bool horizontal) {
        const size_t i = at(x, y);
        if (!covered[i])
            return;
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
    };
    ForLines(height, width, [&](int first, int end) {
        for (int y = first; y < end; ++y)
            for (int x = 0; x < width; ++x)
                filter(x, y, true);
    });
    ForLines(width, height, [&](int first, int end) {
        for (int x = first; x < end; ++x)
            for (int y = 0; y < height; ++y)
                filter(x, y, false);
    });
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
