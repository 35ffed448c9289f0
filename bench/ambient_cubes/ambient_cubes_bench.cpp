// The ambient cubes of 50 selected crates on a floor lit by the sun and a point light (default
// settings but the photon counts, the default samples per axis, fixed seed) through
// BakeSelectedAmbientCubes, as "Calculate AmbientCube" bakes them after its dialog. Prints the wall
// time and the time per brush.
// Usage: ambient_cubes_bench [brushes, default 50]
#include "AtlasCube.h"
#include "ScratchFolder.h"

#include "Arkive/Arkive.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/OutputDevice.h"
#include "Kernel/PathAlias.h"
#include "Lightmaps/AmbientCubeBake.h"
#include "Lightmaps/BakeSeed.h"
#include "Lightmaps/LightmapSettings.h"
#include "MeshSystem/ZmfModelRef.h"
#include "MeshSystem/tests/ZmfTestWriter.h"
#include "Undo/UndoInterface.h"
#include "World/Brushes/Brush.h"
#include "World/Objects/Lights/PointLightObject.h"
#include "World/SelectionManager.h"
#include "World/Terrain/TerrainPart.h"
#include "World/World.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <sched.h>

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
};

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    Quiet quiet;
    SetOutputDevice(&quiet);
    if (!VFS_IsInit())
        VFS_Init();
    Bench::ScratchFolder scratch(nullptr, "ambient-cubes");
    const std::string dir = scratch.Path().string() + "/";
    SetPathID("bench", dir.c_str());
    if (!Test::WriteFileBytes(dir + "cube.zmf", Test::WriteZmf(Bench::AtlasCube())))
        return 1;
    double seconds = 0;
    {
        Parts parts;
        World world(&parts);
        world.RebuildQuadTree(1000.0f, 1000.0f, -100.0f, 200.0f, 32.0f);
        world.SetSunDirection(Vector3{0.45f, 0.8f, -0.4f});
        auto place = [&](const Vector3& at, const Vector3& scale) {
            WorldBrush* brush = AsBrush(world.CreateBrush("bench:cube.zmf", at, scale, Quaternion(), 0));
            if (!brush)
                std::exit(1);
            brush->SetFlag1(WBF_RECV_LIGHTMAP | WBF_CAST_LIGHTMAP, true);
            brush->SetFlag1(WBF_NO_GI, false);
            return brush;
        };
        // A floor of 10 crates a row, 8 units apart.
        const int rows = (count + 9) / 10;
        place({-4, -1, -4}, {84, 1, 8.0f * float(rows) + 4.0f});
        ISelectionManager& selection = world.GetSelectionManager();
        selection.Reset(true);
        for (int i = 0; i < count; ++i)
            selection.AppendObject(place({float(i % 10) * 8.0f, 0, float(i / 10) * 8.0f}, {3, 3, 3}));
        auto light = std::make_unique<PointLightObject>();
        const Vector3 at{40, 20, 4.0f * float(rows)};
        light->SetRadius(120.0f);
        light->SetPosition(&at);
        light->SetLightFlag(LIGHT_ENABLED | LIGHT_LIGHTMAPPED | LIGHT_LIGHTMAP_SHADOW, true);
        light->SetLightFlag(LIGHT_LIGHT_AREA_ONLY | LIGHT_GI_AREA_ONLY, false);
        light->m_PhotonsCount = 100000;
        world.AttachObject(light.get());
        light.release();
        GetLightmapSettings().SunPhotons = 100000;
        l_bakeseed.SetInt(1);
        const auto start = std::chrono::steady_clock::now();
        const bool baked = BakeSelectedAmbientCubes(world);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ClearUndoHistory();
        if (!baked)
            return 1;
    }
    ZmfModelRef::ReleaseAll();
    SetOutputDevice(nullptr);
    // The bake's default is every core the process may run on (its affinity), not every core there is.
    cpu_set_t allowed;
    const int usable = sched_getaffinity(0, sizeof(allowed), &allowed) == 0 ? CPU_COUNT(&allowed)
                                                                          : int(std::thread::hardware_concurrency());
    const int threads = GetBakeThreads() > 0 ? GetBakeThreads() : usable;
    std::printf("%d brushes, %d samples per axis, %d threads: %.2f s, %.1f ms per brush\n", count,
                GetLightmapSettings().AcubeSamples, threads, seconds, seconds * 1000.0 / count);
    return 0;
}
