// The outdoor vision map on a generated level: a terrain box of 2048 by 2048 units with 400 box-shaped
// sun-shadow casters scattered over it and a slanted sun. Measures the map at 512^2 and 2048^2 cells (or
// the sides given) and prints cells per second and the time per cell against the smallest side, which
// shows how the work grows with the cell count. The computation runs on the calling thread: the World's
// ray queries share the World's scratch buffers, so the map has no worker-thread form.
// Usage: vision_map_bench [side ...]
#include "QuietOutput.h"
#include "World/Terrain/TerrainPart.h"
#include "World/Tools/LightSampling.h"
#include "World/World.h"
#include "World/WorldKinds.h"

#include "Kernel/OutputDevice.h"
#include "Kernel/Report.h"
#include "Visibility/QuadTree.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

using namespace Zint;

namespace {

constexpr float kLevelSize = 2048.0f;
constexpr int kCasters = 400;

using Quiet = Zint::Bench::QuietOutput;

// The entry of the ray with a box (t >= 0), or a negative value.
float RayBox(const Vector3& o, const Vector3& d, const Box3& b)
{
    float t0 = 0.0f, t1 = INFINITY;
    for (int k = 0; k < 3; ++k) {
        if (d[k] == 0.0f) {
            if (o[k] < b.min[k] || o[k] > b.max[k])
                return -1.0f;
            continue;
        }
        float a = (b.min[k] - o[k]) / d[k], c = (b.max[k] - o[k]) / d[k];
        if (a > c)
            std::swap(a, c);
        t0 = std::max(t0, a);
        t1 = std::min(t1, c);
        if (t0 > t1)
            return -1.0f;
    }
    return t0;
}

// A brush whose shape is its box; it casts sun shadows.
class BoxCaster : public ObjectClass, public IWorldBrush {
public:
    explicit BoxCaster(const Box3& box) : m_box(box)
    {
        m_entry.m_Key = 0;
        m_entry.m_VisMask = 1;
        m_entry.m_FlagMask = 1;
        m_entry.m_Owner = static_cast<ObjectClass*>(this);
        m_entry.m_WorldAABB = &m_box;
    }
    ~BoxCaster() override { RemoveFromQuadTree(); }
    uint32_t GetClassID() const override { return OBJ_CLASSID_BRUSH; }
    std::unique_ptr<ObjectClass> Clone() const override { return nullptr; }
    void GetAABB(Box3* out) const override { *out = m_box; }
    bool AddToQuadTree(QuadTree* tree) override { return tree && tree->AddData(&m_entry, 0); }
    void RemoveFromQuadTree() override
    {
        if (m_entry.m_Tree)
            m_entry.m_Tree->RemoveData(&m_entry);
    }
    bool HitTestBox(const Box3& box) override { return m_box.Intersects(box); }

    uint32_t GetBrushFlags() const override { return BRUSH_CAST_SUN_SHADOW; }
    uint32_t GetBrushOtherFlags() const override { return 0; }
    int GetCollisionSetCount() const override { return 2; }
    bool SetModel(const char*, int) override { return true; }
    void UpdateTransform() override {}
    void BuildCollision() override {}
    void UpdateShadowBox() override {}
    void SetCastSunShadow(bool) override {}
    bool RayIntersect(const Vector3& o, const Vector3& d, float length, Vector3* hit, int, Vector3* normal) override
    {
        const float t = RayBox(o, d, m_box);
        if (t < 0.0f || t > length)
            return false;
        *hit = o + d * t;
        if (normal)
            *normal = Vector3(0.0f, 1.0f, 0.0f);
        return true;
    }
    bool LightRayIntersect(const LightRay& ray, const Vector3& d, float reach, LightRayHit* hit) override
    {
        const float t = RayBox(ray.origin, d, m_box);
        if (t < 0.0f || t > reach || t >= hit->t)
            return false;
        hit->t = t;
        hit->point = ray.origin + d * t;
        return true;
    }

private:
    Box3 m_box;
    QuadTreeData m_entry;
};

class LevelParts : public IWorldParts {
public:
    std::unique_ptr<ITerrain> CreateTerrain() override { return CreateTerrainPart(); }
};

double SecondsFor(World& world, int side)
{
    const auto start = std::chrono::steady_clock::now();
    const std::vector<uint8_t> map = ComputeLightMap(world, side);
    const auto end = std::chrono::steady_clock::now();
    if (map.size() != size_t(side) * size_t(side)) {
        std::fprintf(stderr, "no map of side %d\n", side);
        std::exit(1);
    }
    return std::chrono::duration<double>(end - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    Quiet quiet;
    SetOutputDevice(&quiet);
    std::vector<int> sides;
    for (int i = 1; i < argc; ++i)
        sides.push_back(std::atoi(argv[i]));
    if (sides.empty())
        sides = {512, 2048};

    LevelParts parts;
    World world(&parts);
    world.RebuildQuadTree(kLevelSize, kLevelSize, -100.0f, 1200.0f, 160.0f);   // the default cell size
    const float h = kLevelSize / 2.0f;
    static_cast<TerrainPart&>(world.GetTerrain()).GetTerrain().m_Vertices = {{-h, 0.0f, -h}, {h, 40.0f, h}};
    Vector3 sun(0.4f, 0.8f, 0.3f);
    sun.Normalize();
    world.SetSunDirection(sun);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> where(-h, h), size(8.0f, 60.0f), height(20.0f, 120.0f);
    for (int i = 0; i < kCasters; ++i) {
        const Vector3 c(where(random), 0.0f, where(random));
        const float sx = size(random), sz = size(random), sy = height(random);
        auto caster = std::make_unique<BoxCaster>(Box3({c.x - sx, 0.0f, c.z - sz}, {c.x + sx, sy, c.z + sz}));
        if (world.AttachObject(caster.get()))
            caster.release();   // the World owns it now
    }

    std::printf("vision map, %d casters, one thread\n", kCasters);
    std::printf("%8s %12s %14s %16s\n", "side", "seconds", "cells/s", "time/cell ratio");
    double firstPerCell = 0.0;
    for (int side : sides) {
        const double seconds = SecondsFor(world, side);
        const double cells = double(side) * double(side);
        const double perCell = seconds / cells;
        if (firstPerCell == 0.0)
            firstPerCell = perCell;
        std::printf("%8d %12.2f %14.0f %16.2f\n", side, seconds, cells / seconds, perCell / firstPerCell);
    }
    SetOutputDevice(nullptr);
    return 0;
}
