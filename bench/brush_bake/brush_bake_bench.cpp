// The full brush bake of a small level of real brushes (a floor, four walls and six crates, each with
// lightmap coordinates, lit by the sun and two point lights, default settings but the photon counts)
// with the fixed bake seed, on 1 thread and on N (8 unless given), through GenerateBrushLightmaps.
// Prints the wall time of each, the photons stored and the primary, photon and shadow rays per second
// beside it, where the time of each went by bake phase (with the cores each phase kept busy), and the
// ratio of the two times, after one untimed bake (the allocator keeps freed memory). Both bakes must
// write the same bytes: a hash of the files written is printed for each.
// Usage: brush_bake_bench [threads]
#include "AtlasCube.h"
#include "BakePhaseReport.h"
#include "ScratchFolder.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/OutputDevice.h"
#include "Kernel/PathAlias.h"
#include "Kernel/TaskProgress.h"
#include "Lightmaps/BakeSeed.h"
#include "Lightmaps/BrushBake.h"
#include "Lightmaps/LightmapBake.h"
#include "Lightmaps/LightmapFiles.h"
#include "Lightmaps/LightmapSettings.h"
#include "MeshSystem/ZmfModelRef.h"
#include "MeshSystem/tests/ZmfTestWriter.h"
#include "Platform/win32/HostFile.h"
#include "World/Brushes/Brush.h"
#include "World/LightmapDesc.h"
#include "World/Objects/Lights/PointLightObject.h"
#include "World/Terrain/TerrainPart.h"
#include "World/World.h"
#include "Arkive/Arkive.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

using namespace Zint;

namespace {

class Quiet : public OutputDevice {
public:
    void Output(const char*) override {}
};

class Parts : public IWorldParts {
public:
    std::unique_ptr<ITerrain> CreateTerrain() override { return CreateTerrainPart(); }
    std::unique_ptr<ObjectClass> CreateBrushObject() override { return CreateBrush(); }
    std::vector<std::unique_ptr<ILevelChunkOwner>> CreateChunkOwners(World& world) override
    {
        std::vector<std::unique_ptr<ILevelChunkOwner>> owners;
        owners.push_back(CreateBrushChunkOwner(world));
        return owners;
    }
};

struct Result {
    uint64_t hash = 0;
    double seconds = 0;
    double cpu = 0;
    BakePhaseTimes phases;
    std::string values[TaskProgress::kRows];
};

Result BakeOnce(const std::string& folder, const std::string& files, int threads)
{
    Parts parts;
    World world(&parts);
    world.RebuildQuadTree(1000.0f, 1000.0f, -100.0f, 200.0f, 32.0f);
    world.SetMissionName("Bench");
    int next = 0;
    auto place = [&](const Vector3& at, const Vector3& scale, int lumels) {
        WorldBrush* brush = AsBrush(world.CreateBrush("bench:cube.zmf", at, scale, Quaternion(), 0));
        if (!brush)
            std::exit(1);
        brush->SetFlag1(WBF_RECV_LIGHTMAP | WBF_CAST_LIGHTMAP, true);
        brush->SetFlag1(WBF_NO_GI, false);
        const std::string name = "Brush" + std::to_string(next++);
        brush->SetName(name.c_str());
        LightmapDesc* desc = world.GetOrCreateLightmap(name.c_str());
        desc->m_Width = desc->m_Height = lumels;
        brush->AddLightmapDesc(desc);
        brush->SetCurrentLightmap(0);
    };
    place({0, -1, 0}, {40, 1, 40}, 128);
    place({0, 0, 0}, {40, 8, 1}, 64);
    place({0, 0, 39}, {40, 8, 1}, 64);
    place({0, 0, 1}, {1, 8, 38}, 64);
    place({39, 0, 1}, {1, 8, 38}, 64);
    for (int i = 0; i < 6; ++i)
        place({6.0f + float(i % 3) * 10.0f, 0, 8.0f + float(i / 3) * 16.0f}, {3, 3, 3}, 32);
    for (const Vector3& at : {Vector3{12, 6, 12}, Vector3{28, 6, 26}}) {
        auto light = std::make_unique<PointLightObject>();
        light->SetRadius(40.0f);
        light->SetPosition(&at);
        light->SetLightFlag(LIGHT_ENABLED | LIGHT_LIGHTMAPPED | LIGHT_LIGHTMAP_SHADOW, true);
        light->SetLightFlag(LIGHT_LIGHT_AREA_ONLY | LIGHT_GI_AREA_ONLY, false);
        light->m_PhotonsCount = 100000;
        world.AttachObject(light.get());
        light.release();
    }
    GetLightmapSettings().SunPhotons = 100000;
    l_bakeseed.SetInt(1);
    SetBakeThreads(threads);
    LightmapBakeList list = CollectBakeList(world, false);
    HeadlessTaskProgress progress;
    Result r;
    AttachBakePhaseTimes(&r.phases);
    const std::clock_t cpu = std::clock();
    const auto start = std::chrono::steady_clock::now();
    GenerateBrushLightmaps(world, progress, list, folder);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.cpu = double(std::clock() - cpu) / CLOCKS_PER_SEC;
    AttachBakePhaseTimes(nullptr);
    for (int i = 0; i < TaskProgress::kRows; ++i)
        r.values[i] = progress.m_Values[i];
    r.hash = Bench::HashFolder(files);
    return r;
}

void Print(const char* what, const Result& r)
{
    auto perSecond = [&](int row) { return std::atof(r.values[row - 1].c_str()) / r.seconds; };
    std::printf("%-10s %8.2f s  photons %s  primary rays/s %.0f  photon rays/s %.0f  shadow rays/s %.0f"
                "  files %016llx\n",
                what, r.seconds, r.values[9].c_str(), perSecond(7), perSecond(8), perSecond(9),
                (unsigned long long)r.hash);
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
    Bench::ScratchFolder scratch(nullptr, "brush-bake");
    const std::string dir = scratch.Path().string() + "/";
    SetPathID("bench", dir.c_str());
    SetPathID("editor", dir.c_str());
    if (!Test::WriteFileBytes(dir + "cube.zmf", Test::WriteZmf(Bench::AtlasCube())))
        return 1;
    std::filesystem::create_directories(dir + "Lightmaps/Bench");
    const std::string folder = dir + "Lightmaps\\Bench\\";
    // The allocator keeps freed memory and one untimed bake runs first: on a virtual machine the first
    // touch of fresh pages costs more than much of the work, and only the first bake of a session pays it.
    BakeOnce(folder, dir + "Lightmaps", threads);
    const Result one = BakeOnce(folder, dir + "Lightmaps", 1);
    const Result many = BakeOnce(folder, dir + "Lightmaps", threads);
    ZmfModelRef::ReleaseAll();
    SetOutputDevice(nullptr);
    Print("1 thread", one);
    char label[32];
    std::snprintf(label, sizeof(label), "%d threads", threads);
    Print(label, many);
    Bench::PrintBakePhases("1 thread", one.phases, one.seconds, one.cpu);
    Bench::PrintBakePhases(label, many.phases, many.seconds, many.cpu);
    if (one.hash != many.hash)
        std::printf("the bakes wrote different files\n");
    std::printf("speed-up %.2fx at %d threads (target 6x on 8 cores)\n", one.seconds / many.seconds, threads);
    return 0;
}
