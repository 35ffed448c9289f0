// The terrain lightmap of the sample terrain (sunlight with its shadows; the lightmap's 1024 x 1024
// lumels spread over the terrain's 600 units, as the sample level maps it) with the fixed bake seed,
// on 1 thread and on N (8 unless given), through GenerateTerrainLightmap. Prints the wall time of
// each, the lumels per second, where the time of each went by bake phase (with the cores each phase kept
// busy), and the ratio of the two times, after one untimed bake (the allocator keeps freed memory).
// Both bakes must write the same bytes: a hash of the file written is printed for each.
// Usage: terrain_lightmap_bench [threads]
#include "BakePhaseReport.h"
#include "ScratchFolder.h"

#include "SampleLevel.h"

#include "Arkive/Arkive.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/OutputDevice.h"
#include "Kernel/TaskProgress.h"
#include "Lightmaps/BakeSeed.h"
#include "Lightmaps/LightmapSettings.h"
#include "Lightmaps/TerrainLightmapBake.h"
#include "World/Brushes/Brush.h"
#include "World/LightmapDesc.h"
#include "World/Terrain/Render/TerrainDraw.h"
#include "World/Terrain/Render/TerrainEnvironment.h"
#include "World/Terrain/TerrainPart.h"
#include "World/World.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <ctime>
#include <memory>
#include <string>

using namespace Zint;

namespace {

constexpr int kSize = 1024;

class Quiet : public OutputDevice {
public:
    void Output(const char*) override {}
};

class Parts : public IWorldParts {
public:
    std::unique_ptr<ITerrain> CreateTerrain() override { return CreateTerrainPart(); }
    std::unique_ptr<ObjectClass> CreateBrushObject() override { return CreateBrush(); }
};

struct Result {
    uint64_t hash = 0;
    double seconds = 0;
    double cpu = 0;
    BakePhaseTimes phases;
};

Result BakeOnce(World& world, const std::string& folder, int threads)
{
    SetBakeThreads(threads);
    HeadlessTaskProgress progress;
    std::string name;
    Result r;
    AttachBakePhaseTimes(&r.phases);
    const std::clock_t cpu = std::clock();
    const auto start = std::chrono::steady_clock::now();
    GenerateTerrainLightmap(world, folder, name, world.GetTerrainLightmap(), progress);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.cpu = double(std::clock() - cpu) / CLOCKS_PER_SEC;
    AttachBakePhaseTimes(nullptr);
    if (name.empty()) {
        std::fprintf(stderr, "terrain_lightmap_bench: nothing written\n");
        std::exit(1);
    }
    r.hash = Bench::HashFolder(folder);
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    const int threads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
    Quiet quiet;
    SetOutputDevice(&quiet);
    if (!VFS_IsInit())
        VFS_Init();
    Bench::ScratchFolder scratch(nullptr, "terrain-lightmap");
    const std::string folder = scratch.Path().string() + "/";
    Result one, many;
    {
        Parts parts;
        World world(&parts);
        world.RebuildQuadTree(2048.0f, 2048.0f, -100.0f, 400.0f, 64.0f);
        auto* part = dynamic_cast<TerrainPart*>(&world.GetTerrain());
        if (!part)
            return 1;
        AddSampleTerrain(part->GetTerrain());
        world.SetSunDirection(Vector3{0.45f, 0.8f, -0.4f});
        RegisterTerrainRenderPath();
        if (TerrainEnvironment* environment = GetWorldTerrainEnvironment()) {
            const float size = 600.0f, offset = 0.5f;
            environment->SetLightmapMapping(&size, &size, &offset, &offset);
        }
        LightmapDesc& desc = world.GetTerrainLightmap();
        desc.SetName("BenchTerrain");
        desc.m_Width = desc.m_Height = kSize;
        GetRenderSettings().IndirectIllum = false;   // as the command bakes it
        l_bakeseed.SetInt(1);
        // The allocator keeps freed memory and one untimed bake runs first: on a virtual machine the first
        // touch of fresh pages costs more than much of the work, and only the first bake of a session pays it.
        BakeOnce(world, folder, threads);
        one = BakeOnce(world, folder, 1);
        many = BakeOnce(world, folder, threads);
        UnregisterTerrainRenderPath();
    }
    SetOutputDevice(nullptr);
    const double lumels = double(kSize) * kSize;
    std::printf("1 thread   %8.2f s  %.0f lumels/s  file %016llx\n", one.seconds, lumels / one.seconds,
                (unsigned long long)one.hash);
    std::printf("%d threads %8.2f s  %.0f lumels/s  file %016llx\n", threads, many.seconds, lumels / many.seconds,
                (unsigned long long)many.hash);
    if (one.hash != many.hash)
        std::printf("the bakes wrote different files\n");
    char label[32];
    std::snprintf(label, sizeof(label), "%d threads", threads);
    Bench::PrintBakePhases("1 thread", one.phases, one.seconds, one.cpu);
    Bench::PrintBakePhases(label, many.phases, many.seconds, many.cpu);
    std::printf("speed-up %.2fx at %d threads (target 6x on 8 cores)\n", one.seconds / many.seconds, threads);
    return 0;
}
