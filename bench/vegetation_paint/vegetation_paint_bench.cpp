// One paint stroke 1 km long (10000 units, a stamp every 10 units, brush radius 20) over a generated
// terrain of about a million faces that already holds 100k instances of another plant, per placed
// instance, against the vegetation quadtree's own insert of the same instances (the floor: the
// least a placed instance costs). Prints the ratio; the target is at most 3x. Then the same stroke in
// the plain order (every try casts its ray, then asks the quadtree) and with the straight-down rays
// taken through the terrain's quad tree, both of which must place the same instances.
// Usage: vegetation_paint_bench [repeats] [paint | plain]; either word runs only the timed stroke (for
// profilers), "plain" in the plain order.
#include "GridTerrain.h"
#include "ScratchFolder.h"

#include "Arkive/Arkive.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "MeshSystem/tests/ZmfTestWriter.h"
#include "World/Terrain/TerrainPart.h"
#include "World/Vegetation/Vegetation.h"
#include "World/Vegetation/VegetationPaint.h"
#include "World/Vegetation/VegetationQuadTree.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace Zint;
using namespace Zint::Bench;

namespace {

constexpr int kHeld = 100000;
constexpr float kStrokeLength = 10000.0f, kStep = 10.0f, kRadius = 20.0f;

// The stroke's stamp centres: rows across the terrain, back and forth, until the length is walked.
std::vector<Vector3> StrokePoints()
{
    const float half = 0.45f * kGridColumns * kGridSpacing;
    std::vector<Vector3> points;
    float x = -half, z = -half, dir = 1.0f;
    for (float walked = 0.0f; walked < kStrokeLength; walked += kStep) {
        points.push_back({x, GridHeight(x, z), z});
        x += dir * kStep;
        if (x > half || x < -half) {
            dir = -dir;
            x += dir * kStep;
            z += 4.0f * kRadius;
        }
    }
    return points;
}

// The terrain with its straight-down rays taken through the quad tree (the interface's default), as
// before the column grid: the stroke must place exactly the same instances over it.
class TreeRays : public ITerrain {
public:
    explicit TreeRays(Terrain& t) : m_T(t) {}
    bool IsValid() const override { return m_T.IsValid(); }
    void Clear() override {}
    void SetBackgroundColor(uint32_t) override {}
    uint32_t GetBackgroundColor() const override { return 0; }
    bool RayCast(const Vector3& o, const Vector3& d, Vector3* hit, Vector3* normal) override
    {
        return m_T.RayCast(o, d, hit, normal);
    }
    bool SegmentCast(const Vector3& s, const Vector3& e, Vector3* hit) override { return m_T.SegmentCast(s, e, hit); }
    bool RayCastNearest(const Vector3&, const Vector3&, float*, Vector3*, float*, float*) override { return false; }
    bool RayCastWithTexture(const LightRay&, float, LightRayHit*) override { return false; }

private:
    Terrain& m_T;
};

struct Placement {
    Vector3 position;
    float scale;
    Quaternion rotation;
    bool operator==(const Placement& o) const
    {
        return position == o.position && scale == o.scale && rotation.x == o.rotation.x &&
               rotation.y == o.rotation.y && rotation.z == o.rotation.z && rotation.w == o.rotation.w;
    }
};

std::vector<Placement> Placements(const std::vector<Vegetation::Instance*>& made)
{
    std::vector<Placement> out;
    for (const Vegetation::Instance* i : made)
        out.push_back({i->GetPosition(), i->GetScale(), i->GetRotation()});
    return out;
}

size_t CountAlike(const std::vector<Placement>& a, const std::vector<Placement>& b)
{
    size_t same = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        same += a[i] == b[i];
    return same;
}

// One stroke from the seed; the seconds it took and what it placed, taken out of the level again.
double Stroke(Vegetation& veg, ITerrain& terrain, VegetationObject* paint, const std::vector<Vector3>& stroke,
              float objectRadius, std::vector<Placement>* placed)
{
    SeedVegetationRandom(1234);
    std::vector<Vegetation::Instance*> made;
    const auto t0 = Clock::now();
    for (const Vector3& centre : stroke)
        PaintVegetation(veg, terrain, paint, centre, kRadius, objectRadius, &made);
    const double seconds = Seconds(t0);
    *placed = Placements(made);
    for (Vegetation::Instance* i : made) {
        veg.RemoveInstance(i);
        veg.ReleaseInstance(i);
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string only = argc > 2 ? argv[2] : "";
    const bool paintOnly = only == "paint" || only == "plain";
    g_VegetationPaintGathered = only != "plain";
    Bench::QuietOutput silent;
    SetOutputDevice(&silent);
    ScratchFolder scratch(nullptr, "vegetation-paint");
    if (!VFS_IsInit())
        VFS_Init();
    SetPathID("game", (scratch.Path().string() + "/").c_str());
    const std::string model = (scratch.Path() / "plant.zmf").string();
    {
        const std::vector<uint8_t> bytes = Test::WriteZmf(Test::UnitCubeTopModel());
        std::ofstream(model, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    TerrainPart ground;
    MakeGridTerrain(ground.GetTerrain(), false);
    const float width = kGridColumns * kGridSpacing, length = kGridRows * kGridSpacing;
    Vegetation veg;
    veg.CreateTree(width, length, -100.0f, 100.0f, 128);
    VegetationCategory* category = veg.AddCategory("Bench");
    VegetationObject* held = veg.AddObject(category, model.c_str());
    VegetationObject* paint = veg.AddObject(category, model.c_str());
    if (!held || !paint || !paint->GetModel0()) {
        std::fprintf(stderr, "the plant model did not load\n");
        return 1;
    }
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> px(-0.5f * width, 0.5f * width), pz(-0.5f * length, 0.5f * length);
    for (int n = 0; n < kHeld; ++n) {
        const float x = px(rng), z = pz(rng);
        veg.CreateInstance(held, Vector3(x, GridHeight(x, z), z), 1.0f, Quaternion());
    }
    paint->m_PaintDensity = 4.0f;
    const std::vector<Vector3> stroke = StrokePoints();
    const float objectRadius = GetPaintObjectRadius(*paint);

    double paintSeconds = 1e30, insertSeconds = 1e30;
    size_t placed = 0;
    std::vector<Placement> painted;
    for (int r = 0; r < repeats; ++r) {
        SeedVegetationRandom(1234);
        std::vector<Vegetation::Instance*> made;
        auto t0 = Clock::now();
        for (const Vector3& centre : stroke)
            PaintVegetation(veg, ground, paint, centre, kRadius, objectRadius, &made);
        paintSeconds = std::min(paintSeconds, Seconds(t0));
        placed = made.size();
        painted = Placements(made);
        // The floor: the same instances out of the tree and inserted again.
        VegetationQuadTree& tree = veg.GetQuadTree();
        for (Vegetation::Instance* i : made)
            tree.RemoveInstance(i);
        t0 = Clock::now();
        for (Vegetation::Instance* i : made)
            tree.AddInstance(i);
        insertSeconds = std::min(insertSeconds, Seconds(t0));
        for (Vegetation::Instance* i : made) {
            veg.RemoveInstance(i);
            veg.ReleaseInstance(i);
        }
    }
    // The same stroke in the plain order, and with the rays through the quad tree.
    std::vector<Placement> plainPainted, treePainted;
    double plainSeconds = 0.0, treeSeconds = 0.0;
    if (!paintOnly) {
        g_VegetationPaintGathered = false;
        plainSeconds = Stroke(veg, ground, paint, stroke, objectRadius, &plainPainted);
        g_VegetationPaintGathered = true;
        TreeRays tree(ground.GetTerrain());
        treeSeconds = Stroke(veg, tree, paint, stroke, objectRadius, &treePainted);
    }
    if (placed == 0) {
        std::fprintf(stderr, "the stroke placed nothing\n");
        return 1;
    }
    const double perPlaced = paintSeconds / double(placed) * 1e6, perInsert = insertSeconds / double(placed) * 1e6;
    std::printf("terrain: %zu faces; %d instances held; stroke: %zu stamps of radius %.0f over %.0f units, %zu placed\n",
                ground.GetTerrain().m_Faces.size(), kHeld, stroke.size(), double(kRadius), double(kStrokeLength), placed);
    std::printf("| %-40s | %14s |\n", "case", "us per instance");
    std::printf("|---|---|\n");
    std::printf("| %-40s | %14.3f |\n", "paint stroke (PaintVegetation)", perPlaced);
    std::printf("| %-40s | %14.3f |\n", "quadtree insert (floor)", perInsert);
    if (!paintOnly) {
        std::printf("| %-40s | %14.3f |\n", "paint stroke, plain order", plainSeconds / double(placed) * 1e6);
        std::printf("| %-40s | %14.3f |\n", "paint stroke, rays through the tree", treeSeconds / double(placed) * 1e6);
    }
    std::printf("ratio paint / insert: %.2fx (target at most 3x)\n", perPlaced / perInsert);
    if (!paintOnly) {
        std::printf("placed alike in the plain order: %zu of %zu (%zu placed there)\n",
                    CountAlike(painted, plainPainted), placed, plainPainted.size());
        std::printf("placed alike with the rays through the tree: %zu of %zu (%zu placed there)\n",
                    CountAlike(painted, treePainted), placed, treePainted.size());
    }
    return 0;
}
