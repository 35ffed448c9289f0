/*
 * Samples a square grid over the water brushes' bounds, stores a signed depth for each cell and
 * packs the result into a TGA image in memory. GenerateOceanHeightField drives the run: it keeps
 * the brushes of the list, measures their box, lets the generator trace, and then hands out the
 * texture, the box and the saved file. The generator sees the level only through the two tracer
 * calls, one that finds the water surface and one that finds the geometry around it. BuildTga
 * reads the heights that Generate leaves behind, so Generate has to come first.
 */
#include "World/Terrain/Render/OceanHeightField.h"

#include "Kernel/Report.h"
#include "Platform/win32/SafeSave.h"
#include "RenderSystem/Texture.h"
#include "World/ObjectClass.h"
#include "World/World.h"
#include "World/WorldKinds.h"
#include "Kernel/TaskProgress.h"
#include "World/LevelTask.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace Zint {

namespace {

// A 3 x 3 smoothing kernel in row order. The weights add up to 16, the divisor Generate uses, so a
// change here must change that divisor too.
constexpr float kWeights[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};

// The water brushes are the task's objects: those deleted meanwhile are passed over.
class WorldOceanTracer final : public IOceanTracer {
public:
    // Both references are kept, so the world and the task must outlive the tracer.
    WorldOceanTracer(World& world, const LevelTask& water) : m_World(world), m_Water(water) {}

    bool TraceWater(const Vector3& start, const Vector3& end, Vector3* hit) override
    {
        // RayIntersect takes a direction and a length, so the segment is split into a unit vector
        // and its former length.
        Vector3 direction = end - start;
        const float length = direction.NormalizeGetLength();
        for (size_t i = 0; i < m_Water.GetNumObjects(); ++i)
            if (auto* brush = m_Water.Get<IWorldBrush>(i))
                if (brush->RayIntersect(start, direction, length, hit, 0, nullptr))
                    return true;
        return false;
    }
    bool TraceWorld(const Vector3& start, const Vector3& end, Vector3* hit) override
    {
        // The water brushes are left out of the query for its length.
        for (size_t i = 0; i < m_Water.GetNumObjects(); ++i)
            if (auto* brush = m_Water.Get<IWorldBrush>(i))
                brush->SetCollidable(false);
        const bool found = m_World.SegmentQuery(start, end, hit, 0xFFFFFFFF, true, false, 0);
        // No return may come between the two loops, or the water brushes would stay out of later
        // queries.
        for (size_t i = 0; i < m_Water.GetNumObjects(); ++i)
            if (auto* brush = m_Water.Get<IWorldBrush>(i))
                brush->SetCollidable(true);
        return found;
    }

private:
    World& m_World;
    const LevelTask& m_Water;
};

} // namespace

OceanHeightFieldGenerator::OceanHeightFieldGenerator(IOceanTracer& tracer, const Box3& waterBox, int size,
                                                     float heightScale)
    : m_Tracer(tracer), m_Box(waterBox), m_TextureSize(size), m_HeightScale(heightScale)
{
}

// Traces down and up from the water height h at p and returns the weighted distance to the nearer
// hit, positive for geometry below the surface. With h = 10, w = 2, a floor at 4 and a ceiling at
// 12, a is 12 and b is -4, so -4 is returned. Without a hit either way the result is infinity,
// which BuildTga later clamps to full depth.
float OceanHeightFieldGenerator::SampleValue(const Vector3& p, float h, float w)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    const Vector3 up{0.0f, h, 0.0f};
    Vector3 hit;
    float a = inf, b = inf;
    if (m_Tracer.TraceWorld(p + up, p - up * 500.0f, &hit))
        a = w * (h - hit.y);
    // The upward segment is tried again with its ends swapped when the first direction finds
    // nothing.
    if (m_Tracer.TraceWorld(p + up, p + up * 500.0f, &hit) || m_Tracer.TraceWorld(p + up * 500.0f, p + up, &hit))
        b = w * (h - hit.y);
    return std::fabs(b) < std::fabs(a) ? b : a;
}

bool OceanHeightFieldGenerator::Generate(TaskProgress* dialog)
{
    const int n = m_TextureSize;
    if (n <= 0 || n > kMaxTextureSize) {
        LogPrint("WARNING: Height field size %d outside 1 to %d", n, kMaxTextureSize);
        return false;
    }
    if (dialog) {
        dialog->SetStatusText("Generating Height field...");
        dialog->SetProgress(0.0f);
    }
    m_Heights.assign(size_t(n) * size_t(n), 0.0f);
    m_TraceSteps = 0;
    const float dx = (m_Box.max.x - m_Box.min.x) / float(n), dz = (m_Box.max.z - m_Box.min.z) / float(n);
    // A flat or empty box has no cells; the index bound ends the walk where the float steps would not.
    if (!(dx > 0.0f) || !(dz > 0.0f))
        return true;
    int done = 0;
    char text[64];
    int i = 0;
    // Rounding in the float steps can give one more column than n. The bound lets index n be
    // traced, but the test before the store keeps it out of the array.
    for (float x = m_Box.min.x; x < m_Box.max.x && i <= n; x += dx, ++i) {
        int j = 0;
        for (float z = m_Box.min.z; z < m_Box.max.z && j <= n; z += dz, ++j) {
            ++m_TraceSteps;
            float value = 0.0f;
            Vector3 water;
            // Water is looked for between heights 500 and -500 only; a cell without any keeps the
            // value 0.
            if (m_Tracer.TraceWater({x, 500.0f, z}, {x, -500.0f, z}, &water)) {
                m_TraceSteps += 9;
                const float h = water.y;
                float sum = 0.0f;
                for (int s = 0; s < 9; ++s) {
                    // The nine samples lie half a cell apart around the cell's point. For s = 5
                    // the offsets are +1 and 0, so the sample sits half a cell further along x and
                    // has weight 2.
                    const Vector3 p{x + float(s % 3 - 1) * dx * 0.5f, 0.0f, z + float(s / 3 - 1) * dz * 0.5f};
                    sum += SampleValue(p, h, kWeights[s]);
                }
                value = sum / 16.0f;
            }
            if (i < n && j < n) {
                m_Heights[size_t(i) * size_t(n) + size_t(j)] = value;
                ++done;
            }
            // Stopping leaves the heights partly filled, so they must not be used after a false
            // result.
            if (dialog && dialog->IsStopped())
                return false;
        }
        if (dialog) {
            dialog->SetProgress(float(done) / float(n * n) * 100.0f);
            dialog->SetLabel(1, "Resolution:");
            std::snprintf(text, sizeof(text), "%dx%d", n, n);
            dialog->SetValue(1, text);
            dialog->SetLabel(2, "Trace Steps:");
            std::snprintf(text, sizeof(text), "%d", m_TraceSteps);
            dialog->SetValue(2, text);
        }
    }
    return true;
}

// Writes the header of an uncompressed 32-bit image, sizes low byte first, and then one pixel per
// height. The heights are stored with x as the outer index, so an image row runs along z.
std::vector<uint8_t> OceanHeightFieldGenerator::BuildTga() const
{
    const int n = m_TextureSize;
    std::vector<uint8_t> image(18, 0);
    image[2] = 2;
    image[12] = uint8_t(n & 0xFF);
    image[13] = uint8_t(n >> 8);
    image[14] = uint8_t(n & 0xFF);
    image[15] = uint8_t(n >> 8);
    image[16] = 32;
    image[17] = 0x20;
    image.reserve(18 + m_Heights.size() * 4);
    for (float height : m_Heights) {
        // The division can give NaN for 0 / 0 and infinity for a cell with no geometry; both have
        // to be dealt with before the cast to a byte.
        float v = height / m_HeightScale;
        if (std::isnan(v))
            v = 0.0f;
        v = v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v;
        // Maps -1 to 1 onto 0 to 255. A height of 50 at scale 100 gives 0.5, then 191; a height of
        // 0 gives 127.
        const uint8_t alpha = uint8_t((v * 0.5f + 0.5f) * 255.0f);
        image.insert(image.end(), {0, 0, 0, alpha});
    }
    return image;
}

// The box starts inside out, so the first brush added sets all its sides. With no brushes it stays
// so, which makes the cell size negative and lets Generate end with all heights zero.
Box3 ComputeWaterBounds(const std::vector<ObjectClass*>& waterBrushes)
{
    Box3 box;
    box.min = {10000000.0f, 10000000.0f, 10000000.0f};
    box.max = {-10000000.0f, -10000000.0f, -10000000.0f};
    for (ObjectClass* brush : waterBrushes) {
        Box3 b;
        brush->GetAABB(&b);
        box.AddBox(b);
    }
    return box;
}

bool GenerateOceanHeightField(World& world, const std::vector<ObjectClass*>& brushes, int size, float heightScale,
                              const char* fileName, TaskProgress* dialog, Texture** texture, Box3* worldBox)
{
    std::vector<ObjectClass*> water;
    for (ObjectClass* object : brushes)
        if (object && dynamic_cast<IWorldBrush*>(object))
            water.push_back(object);
    LevelTask task(dialog);
    // The tracer reads the brushes back through the task and not through this list, because the
    // progress window may let the editor delete some during the run.
    task.HoldAll(water);
    WorldOceanTracer tracer(world, task);
    const Box3 box = ComputeWaterBounds(water);
    OceanHeightFieldGenerator generator(tracer, box, size, heightScale);
    if (!generator.Generate(dialog))
        return false;
    const std::vector<uint8_t> image = generator.BuildTga();
    if (texture) {
        auto made = std::make_unique<Texture2D>();
        // The unique pointer still owns the texture here, so a refused load frees it and leaves
        // the caller's pointer untouched.
        if (!made->LoadFromMemory(image.data(), uint32_t(image.size()), true, false, 0, 1))
            return false;
        *texture = made.release();
    }
    if (worldBox)
        *worldBox = box;
    if (fileName && *fileName && !SafeSaveBytes(fileName, image.data(), image.size())) {
        LogPrint("WARNING: Failed to save height field <%s>%s", fileName, SaveErrorSuffix().c_str());
        return false;
    }
    return true;
}

} // namespace Zint
