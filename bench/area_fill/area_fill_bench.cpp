// The area-fill generator over an area of 1000 by 1000 with 200 obstacle brushes and 2000 plants, from
// a fixed seed: points placed per second with the potential field's quadtrees, and the same fill with
// every query summing every source instead. Prints both rates and their ratio (the trees should win
// by at least 10x).
// Usage: area_fill_bench [points]   (default 1500; both fills place at most this many)
#include "QuietOutput.h"
#include "World/AI/AIAreaObject.h"
#include "World/AI/Generators/AIGenerationManager.h"
#include "World/AI/Generators/AreaObstacles.h"
#include "World/AI/Generators/GeneratorRandom.h"
#include "World/AI/Generators/PointGenerators.h"
#include "World/Brushes/Brush.h"
#include "World/Vegetation/Vegetation.h"
#include "World/World.h"

#include "Arkive/Arkive.h"
#include "Kernel/OutputDevice.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "MeshSystem/ZmfModelRef.h"
#include "MeshSystem/tests/ZmfTestWriter.h"
#include "Undo/UndoInterface.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

using namespace Zint;
using namespace Zint::Test;
using Clock = std::chrono::steady_clock;

namespace {

using Quiet = Zint::Bench::QuietOutput;

// The world asks this factory for its parts, and the main function later casts the vegetation and
// the generation manager back to the concrete classes made here.
class Parts : public IWorldParts {
public:
    std::unique_ptr<ObjectClass> CreateBrushObject() override { return CreateBrush(); }
    std::unique_ptr<IVegetation> CreateVegetation() override { return CreateVegetationPart(); }
    std::unique_ptr<IAIGenerationManager> CreateAIGenerationManager() override
    {
        return std::make_unique<AIGenerationManager>();
    }
};

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// points is what the fill really placed, which can be below the requested count, so rates are
// computed from it.
struct Run {
    size_t points = 0;
    double seconds = 0.0;
};

// Runs one fill from the same random seed whichever search is used, so the two calls differ only
// in scanAll.
Run Fill(const AreaObstacles& obstacles, const SmartGenerationOptions& options, int count, bool scanAll)
{
    // The random state is shared outside the generator, so it is reset here. Otherwise the second
    // fill would carry on from where the first one stopped.
    SeedGeneratorRandom(1234);
    Generator generator(obstacles, {}, options);
    generator.GetField().m_ScanAllSources = scanAll;
    std::vector<Vector3> out;
    // The clock starts after the generator is built, so only Generate is measured.
    const auto t0 = Clock::now();
    generator.Generate(nullptr, count, out);
    return {out.size(), Seconds(t0)};
}

} // namespace

int main(int argc, char** argv)
{
    // At least 10 points are requested. An argument of 3, or one that is not a number and parses
    // as 0, also becomes 10.
    const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1500;
    Quiet quiet;
    SetOutputDevice(&quiet);
    if (!VFS_IsInit())
        VFS_Init();
    // The process id in the name keeps two benchmarks running at once out of each other's folder.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("area_fill_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "Models");
    WriteFileBytes((dir / "Models" / "cube.zmf").string(), WriteZmf(SolidUnitCubeModel()));
    // Brush paths below start with "game:", so this mapping has to exist before the first
    // CreateBrush.
    SetPathID("game", (dir.string() + "/").c_str());

    Parts parts;
    auto world = std::make_unique<World>(&parts);
    world->RebuildQuadTree(1200.0f, 1200.0f, -100.0f, 100.0f, 50.0f);
    auto* vegetation = dynamic_cast<Vegetation*>(&world->GetVegetation());
    vegetation->CreateTree(1200.0f, 1200.0f, -100.0f, 100.0f, 16);
    VegetationObject* plant = vegetation->AddObject(vegetation->AddCategory("Blocks"), "Models/cube.zmf");
    plant->m_Flags |= VEG_PHYS_COLLIDE;

    const float half = 500.0f;
    // The floor is 1040 on a side, 40 more than the area, and still fits the 1200 tree.
    world->CreateBrush("game:Models/cube.zmf", {-half - 20, -1, -half - 20}, {2 * half + 40, 1, 2 * half + 40}, Quaternion(), 0);
    std::mt19937 rng(77);
    // Positions stop at 470 and sizes at 20, so a brush that starts at its position ends by 490,
    // short of the area's edge at 500.
    std::uniform_real_distribution<float> at(-half + 10, half - 30), size(3.0f, 20.0f);
    for (int i = 0; i < 200; ++i)
        world->CreateBrush("game:Models/cube.zmf", {at(rng), 0, at(rng)}, {size(rng), 10, size(rng)}, Quaternion(), 0);
    for (int i = 0; i < 2000; ++i)
        vegetation->CreateInstance(plant, {at(rng), 0, at(rng)}, 1.5f, Quaternion(0, 0, 0, 1));

    auto made = std::make_unique<AIAreaObject>();
    const Vector3 corners[] = {{-half, 0, -half}, {half, 0, -half}, {half, 0, half}, {-half, 0, half}};
    made->SetPoints(corners, 4, true);
    made->SetName("AIArea01");
    made->m_VegRadius = 2.0f;
    // release() below empties made, so the raw pointer is taken first. It is used by Build and the
    // printout, and must not be used after world.reset().
    AIAreaObject* area = made.get();
    world->AttachObject(made.release());

    AIGenerationManager& manager = *dynamic_cast<AIGenerationManager*>(&world->GetAIGenerationManager());
    // This comes after the last brush is created and before Build, and its cost stays out of both
    // timings.
    manager.EnsureBrushesUpdated();
    SmartGenerationOptions options;
    options.IncludeVegetation = true;
    AreaObstacles obstacles;
    // The obstacles are built once and passed to both fills by const reference, so the setup is
    // shared and not timed.
    obstacles.Build(area, options);

    const Run trees = Fill(obstacles, options, count, false);
    const Run scan = Fill(obstacles, options, count, true);
    // A zero duration gives a rate of 0 instead of a division by zero, and the ratio below is
    // guarded in the same way.
    const double treeRate = trees.seconds > 0 ? double(trees.points) / trees.seconds : 0.0;
    const double scanRate = scan.seconds > 0 ? double(scan.points) / scan.seconds : 0.0;
    std::printf("area 1000 x 1000, %zu brushes, %zu plants, %zu segments, WpRadius %.0f, seed 1234\n",
                obstacles.m_Brushes.size(), obstacles.m_PlantPoints.size(), obstacles.m_Segments.size(),
                double(area->m_WpRadius));
    std::printf("quadtrees     %6zu points  %8.3f s  %10.1f points/s\n", trees.points, trees.seconds, treeRate);
    std::printf("scan of all   %6zu points  %8.3f s  %10.1f points/s\n", scan.points, scan.seconds, scanRate);
    // Above 1 the trees are faster: 1000 points/s against 50 prints 20.0x.
    std::printf("ratio         %8.1fx\n", scanRate > 0 ? treeRate / scanRate : 0.0);

    // The order matters for a maintainer: undo history first, then the world with its objects,
    // then the models, and last the folder the model file lies in.
    ClearUndoHistory();
    world.reset();
    ZmfModelRef::ReleaseAll();
    std::filesystem::remove_all(dir);
    return 0;
}
