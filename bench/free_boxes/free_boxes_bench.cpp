// Free boxes of 2,000 waypoints on a generated level of 500 box brushes standing on a floor brush, from a
// fixed seed: boxes per second with the AI manager's brush tables (each box test asks the quadtree for the
// brushes its box overlaps), and the same tracing with each box test scanning every brush of the tables
// instead. Everything else both runs share: the box tests of one waypoint remember the ground under
// corners and the boxes they answered, and read ground probes from the quadtree cell under them. Prints
// both rates, their ratio (target: at least 10x) and how many boxes the two runs agree on; then the tables
// with every box test asking the World anew (the old path), which must give every box alike.
// Usage: free_boxes_bench [waypoints] [brushes]   (default 2000 and 500)
#include "QuietOutput.h"
#include "ScratchFolder.h"
#include "World/AI/Generators/AIGenerationManager.h"
#include "World/AI/WayPointObject.h"
#include "World/Brushes/Brush.h"
#include "World/World.h"

#include "Arkive/Arkive.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "MeshSystem/ZmfModelRef.h"
#include "MeshSystem/tests/ZmfTestWriter.h"
#include "Undo/UndoInterface.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Zint;
using namespace Zint::Test;
using Clock = std::chrono::steady_clock;

namespace {

class Parts : public IWorldParts {
public:
    std::unique_ptr<ObjectClass> CreateBrushObject() override { return CreateBrush(); }
    std::unique_ptr<IAIGenerationManager> CreateAIGenerationManager() override
    {
        return std::make_unique<AIGenerationManager>();
    }
};

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Every waypoint's box computed anew; the seconds it took.
double Generate(AIGenerationManager& manager, std::vector<WayPointObject*>& points, bool scanAll)
{
    for (WayPointObject* wp : points)
        wp->SetFreeBox(Box3());
    manager.m_ScanAllBrushes = scanAll;
    const auto t0 = Clock::now();
    manager.GenerateFreeBoxes(&points);
    const double seconds = Seconds(t0);
    manager.m_ScanAllBrushes = false;
    return seconds;
}

std::vector<Box3> Boxes(const std::vector<WayPointObject*>& points)
{
    std::vector<Box3> out;
    for (WayPointObject* wp : points)
        out.push_back(wp->GetFreeBox());
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    const int brushes = argc > 2 ? std::max(10, std::atoi(argv[2])) : 500;
    Bench::QuietOutput quiet;
    SetOutputDevice(&quiet);
    if (!VFS_IsInit())
        VFS_Init();
    Bench::ScratchFolder scratch(nullptr, "free-boxes");
    const std::filesystem::path dir = scratch.Path();
    std::filesystem::create_directories(dir / "Models");
    std::filesystem::create_directories(dir / "EditorModels");
    WriteFileBytes((dir / "Models" / "cube.zmf").string(), WriteZmf(SolidUnitCubeModel()));
    for (const char* m : {"WayPoint.zmf", "WayPortal.zmf", "FirePoint.zmf"})
        WriteFileBytes((dir / "EditorModels" / m).string(), WriteZmf(UnitCubeTopModel()));
    SetPathID("game", (dir.string() + "/").c_str());
    SetPathID("editor", (dir.string() + "/").c_str());
    g_gamedir.SetString((dir.string() + "/").c_str());
    g_modelsdir.SetString("Models/");

    Parts parts;
    auto world = std::make_unique<World>(&parts);
    const float half = 500.0f;
    world->RebuildQuadTree(1200.0f, 1200.0f, -100.0f, 100.0f, 50.0f);
    world->CreateBrush("game:Models/cube.zmf", {-half - 20, -1, -half - 20}, {2 * half + 40, 1, 2 * half + 40}, Quaternion(), 0);
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> at(-half + 10, half - 30), size(3.0f, 20.0f), height(10.0f, 40.0f);
    std::vector<Box3> solids;
    for (int i = 1; i < brushes; ++i) {
        const Vector3 min(at(rng), 0, at(rng)), extent(size(rng), height(rng), size(rng));
        world->CreateBrush("game:Models/cube.zmf", min, extent, Quaternion(), 0);
        solids.emplace_back(min, min + extent);
    }
    ObjectClass::EnableNameRegistration(false);
    std::vector<WayPointObject*> points;
    while (int(points.size()) < count) {
        const Vector3 p(at(rng), 0, at(rng));
        // Waypoints stand in the open, at least 3 units from any brush.
        const bool inside = std::any_of(solids.begin(), solids.end(), [&](const Box3& b) {
            return p.x > b.min.x - 3 && p.x < b.max.x + 3 && p.z > b.min.z - 3 && p.z < b.max.z + 3;
        });
        if (!inside)
            if (WayPointObject* wp = CreateWayPoint(*world, p, 0))
                points.push_back(wp);
    }

    AIGenerationManager& manager = *dynamic_cast<AIGenerationManager*>(&world->GetAIGenerationManager());
    manager.EnsureBrushesUpdated();
    Generate(manager, points, false);   // warms the caches of both runs
    const double tables = Generate(manager, points, false);
    const std::vector<Box3> tableBoxes = Boxes(points);
    const double scan = Generate(manager, points, true);
    const std::vector<Box3> scanBoxes = Boxes(points);
    // The old path: every box test asks the World anew.
    manager.m_RememberBoxTests = false;
    const double probing = Generate(manager, points, false);
    const std::vector<Box3> probingBoxes = Boxes(points);
    manager.m_RememberBoxTests = true;
    const auto equal = [&](const std::vector<Box3>& a, const std::vector<Box3>& b) {
        size_t same = 0;
        for (size_t i = 0; i < a.size(); ++i)
            same += a[i].min == b[i].min && a[i].max == b[i].max;
        return same;
    };
    const size_t same = equal(tableBoxes, scanBoxes), sameProbing = equal(tableBoxes, probingBoxes);

    const double tableRate = tables > 0 ? double(points.size()) / tables : 0.0;
    const double scanRate = scan > 0 ? double(points.size()) / scan : 0.0;
    std::printf("level 1000 x 1000: %zu brushes (%zu outside visibility areas), %zu waypoints, seed 77\n",
                GetWorldBrushes(*world).size(), manager.GetOutsideBrushes().size(), points.size());
    std::printf("| %-28s | %10s | %12s |\n", "case", "seconds", "boxes /s");
    std::printf("|---|---|---|\n");
    std::printf("| %-28s | %10.3f | %12.1f |\n", "brush tables (quadtree)", tables, tableRate);
    std::printf("| %-28s | %10.3f | %12.1f |\n", "scan of every brush", scan, scanRate);
    std::printf("| %-28s | %10.3f | %12.1f |\n", "tables, every test anew", probing,
                probing > 0 ? double(points.size()) / probing : 0.0);
    std::printf("ratio tables / scan: %.1fx (target at least 10x); equal boxes %zu of %zu\n",
                scanRate > 0 ? tableRate / scanRate : 0.0, same, points.size());
    std::printf("tables against every test anew: %.2fx; equal boxes %zu of %zu\n",
                probing > 0 && tables > 0 ? probing / tables : 0.0, sameProbing, points.size());

    ClearUndoHistory();
    world.reset();
    ZmfModelRef::ReleaseAll();
    SetPathID("editor", nullptr);
    return 0;
}
