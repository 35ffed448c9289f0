// The waypoint network builder over a generated level against a brute-force linker that runs the same
// link test (reach, raised segment, agent box sweep) on every pair of one network within the distance.
// The level: a floor brush with rows of wall blocks, waypoints on a grid 4 apart in bands of one network
// each. Prints both times and their ratio, and agent box tests per second.
// Usage: link_networks_bench [waypoints]   (default 5000)
#include "QuietOutput.h"
#include "World/AI/Generators/AIGenerationManager.h"
#include "World/AI/WayPointObject.h"
#include "World/Brushes/Brush.h"
#include "World/World.h"

#include "Arkive/Arkive.h"
#include "Kernel/OutputDevice.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "MeshSystem/ZmfModelRef.h"
#include "MeshSystem/tests/ZmfTestWriter.h"
#include "Undo/UndoInterface.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

using namespace Zint;
using namespace Zint::Test;
using Clock = std::chrono::steady_clock;

namespace {

using Quiet = Zint::Bench::QuietOutput;

class Parts : public IWorldParts {
public:
    std::unique_ptr<ObjectClass> CreateBrushObject() override { return CreateBrush(); }
    std::unique_ptr<IAIGenerationManager> CreateAIGenerationManager() override
    {
        return std::make_unique<AIGenerationManager>();
    }
};

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(100, std::atoi(argv[1])) : 5000;
    Quiet quiet;
    SetOutputDevice(&quiet);
    if (!VFS_IsInit())
        VFS_Init();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("link_networks_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "EditorModels");
    WriteFileBytes((dir / "cube.zmf").string(), WriteZmf(SolidUnitCubeModel()));
    for (const char* m : {"WayPoint.zmf", "WayPortal.zmf"})
        WriteFileBytes((dir / "EditorModels" / m).string(), WriteZmf(UnitCubeTopModel()));
    SetPathID("game", (dir.string() + "/").c_str());
    SetPathID("editor", (dir.string() + "/").c_str());

    Parts parts;
    auto world = std::make_unique<World>(&parts);
    const int columns = 100, rows = (count + columns - 1) / columns;
    const float spacing = 4.0f, width = columns * spacing, depth = rows * spacing;
    world->RebuildQuadTree(width + 200.0f, depth + 200.0f, -100.0f, 100.0f, 50.0f);
    const Vector3 origin(-width * 0.5f, 0.0f, -depth * 0.5f);
    world->CreateBrush("game:cube.zmf", origin - Vector3(20, 1, 20), {width + 40, 1, depth + 40}, Quaternion(), 0);
    // Wall blocks between every tenth column, gaps every few rows.
    for (int c = 10; c < columns; c += 10)
        for (float z = 0; z < depth; z += 40.0f)
            world->CreateBrush("game:cube.zmf", origin + Vector3(c * spacing - 1.0f, 0, z), {2, 20, 28}, Quaternion(), 0);
    std::vector<WayPointObject*> points;
    for (int i = 0; i < count; ++i) {
        const int r = i / columns, c = i % columns;
        const int group = r / 10;   // bands of ten rows
        points.push_back(CreateWayPoint(*world, origin + Vector3(c * spacing + 2.0f, 0, r * spacing + 2.0f), group));
    }
    AIGenerationManager& manager = *dynamic_cast<AIGenerationManager*>(&world->GetAIGenerationManager());
    manager.EnsureBrushesUpdated();
    const float distance = 30.0f;

    // Brute force: every pair of one network within the distance, with the same link test.
    auto t0 = Clock::now();
    long bruteLinks = 0;
    for (size_t i = 0; i < points.size(); ++i)
        for (size_t j = i + 1; j < points.size(); ++j) {
            WayPointObject* a = points[i];
            WayPointObject* b = points[j];
            if (a->GetGroupID() != b->GetGroupID())
                continue;
            Vector3 pa, pb;
            a->GetPosition(&pa);
            b->GetPosition(&pb);
            if ((pb - pa).GetLength() >= distance)
                continue;
            if (manager.IsWithinLinkReach(a, b, distance) && !IsSweepBlocked(pa, pb, kLinkBoxHalfWidth))
                ++bruteLinks;
        }
    const double brute = Seconds(t0);

    manager.m_PointDistance = manager.m_PortalDistance = distance;
    t0 = Clock::now();
    manager.BuildWaypointNetworks(-2, false, false, 35.0f, true, &points);
    const double built = Seconds(t0);
    long links = 0;
    for (WayPointObject* wp : points)
        links += long(wp->GetLinks().size());

    manager.EnsureBrushesUpdated();
    t0 = Clock::now();
    long boxes = 0, standable = 0;
    while (Seconds(t0) < 0.5) {
        for (int k = 0; k < 1000; ++k) {
            Vector3 p;
            points[size_t(boxes) % points.size()]->GetPosition(&p);
            standable += IsBoxStandable(LinkAgentBox(p, kLinkBoxHalfWidth));
            ++boxes;
        }
    }
    const double boxSeconds = Seconds(t0);

    std::printf("waypoints %d, distance %.0f, angle step 35, sweep on\n", count, distance);
    std::printf("brute force   %8.3f s  (%ld pairs pass)\n", brute, bruteLinks);
    std::printf("network build %8.3f s  (%ld link entries)\n", built, links);
    std::printf("ratio         %8.1fx\n", built > 0 ? brute / built : 0.0);
    std::printf("IsBoxStandable %.0f tests/s (%ld of %ld standable)\n", double(boxes) / boxSeconds, standable, boxes);

    ClearUndoHistory();
    world.reset();
    ZmfModelRef::ReleaseAll();
    std::filesystem::remove_all(dir);
    return 0;
}
