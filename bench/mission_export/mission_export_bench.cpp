// The mission export of a generated level of 10,000 brushes and 10,000 entities (no lightmaps, so
// nothing is packed) against saving the same level as a level project (.qlp), the floor of writing
// the level at all. Prints the best of the repeats of both and their ratio (target: within 2x).
// Usage: mission_export_bench [brushes] [entities] [repeats]
#include "QuietOutput.h"
#include "GameExport/Mission/MissionExport.h"
#include "World/Brushes/Brush.h"
#include "World/Objects/EntityKinds.h"
#include "World/Objects/EntityObject.h"
#include "World/World.h"

#include "Arkive/Arkive.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/OutputDevice.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "MeshSystem/ZmfModelRef.h"
#include "MeshSystem/tests/ZmfTestWriter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

using namespace Zint;
using namespace Zint::Test;
using Clock = std::chrono::steady_clock;

namespace {

using Quiet = Zint::Bench::QuietOutput;

// The world gets its brushes and its chunk owners through this object, which has no state of its
// own. The brush chunk owner is the one owner it supplies.
class Parts : public IWorldParts {
public:
    std::unique_ptr<ObjectClass> CreateBrushObject() override { return CreateBrush(); }
    std::vector<std::unique_ptr<ILevelChunkOwner>> CreateChunkOwners(World& world) override
    {
        std::vector<std::unique_ptr<ILevelChunkOwner>> owners;
        owners.push_back(CreateBrushChunkOwner(world));
        return owners;
    }
};

// The clock is steady, so a change of the system time during a run cannot bend a measurement.
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

} // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is no number, and the lower limit raises that to 1: "abc" runs
    // with 1 brush, not with the default 10000.
    const int brushes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const int entities = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10000;
    const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    Quiet quiet;
    SetOutputDevice(&quiet);
    if (!VFS_IsInit())
        VFS_Init();
    // The process id keeps the folders of two runs at the same time apart.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("mission_export_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "Models");
    std::filesystem::create_directories(dir / "Levels");
    WriteFileBytes((dir / "Models" / "cube.zmf").string(), WriteZmf(SolidUnitCubeModel()));
    // The brushes name their model through this alias, so it has to point at the scratch folder
    // before the first CreateBrush.
    SetPathID("game", (dir.string() + "/").c_str());
    g_gamedir.SetString((dir.string() + "/").c_str());
    RegisterEntityKinds();

    // Declared before the world, which holds its address, so that it outlives the world.
    Parts parts;
    auto world = std::make_unique<World>(&parts);
    world->RebuildQuadTree(4000.0f, 4000.0f, -100.0f, 100.0f, 50.0f);
    world->SetMissionName("Bench");
    // Rows of 100 brushes, 30 units apart. Brush 250 has column 50 and row 2 and stands at x = 0,
    // z = -1440.
    for (int i = 0; i < brushes; ++i)
        world->CreateBrush("game:Models/cube.zmf", {float(i % 100) * 30.0f - 1500.0f, 0, float(i / 100) * 30.0f - 1500.0f},
                           {4, 4, 4}, Quaternion(), 0);
    for (int i = 0; i < entities; ++i) {
        std::unique_ptr<ObjectClass> made = CreateObject(OBJ_CLASSID_ENTITY, 0);
        // The cast gives null for a null object as well as for one of another kind, so the one
        // test below covers both.
        auto* entity = dynamic_cast<EntityObject*>(made.get());
        if (!entity)
            return std::fprintf(stderr, "no entity kind\n"), 1;
        entity->SetTemplatePath("Soldiers\\Guard");
        // The same grid as the brushes, shifted by 10 units in x and z.
        const Vector3 at(float(i % 100) * 30.0f - 1490.0f, 0, float(i / 100) * 30.0f - 1490.0f);
        entity->SetTransform(&at, nullptr, nullptr);
        // release gives up the ownership here; the object now belongs to the world.
        world->AttachObject(made.release());
    }

    const std::string project = (dir / "bench.qlp").string();
    // Start values above any real time, so the first repeat replaces them.
    double save = 1e9, exported = 1e9;
    for (int r = 0; r < repeats; ++r) {
        auto t = Clock::now();
        if (!world->SaveProject(project.c_str()))
            return std::fprintf(stderr, "the level did not save\n"), 1;
        save = std::min(save, Seconds(t));
        t = Clock::now();
        // The call takes no path: the mission lands in the game folder under Levels, in a folder
        // with the mission's name, where its size is read below.
        if (!ExportToGame(*world))
            return std::fprintf(stderr, "the mission did not export\n"), 1;
        exported = std::min(exported, Seconds(t));
    }
    // file_size throws when the file does not exist, so a missing output ends the run instead of
    // printing 0 bytes.
    const auto size = [](const std::filesystem::path& p) { return (long long)std::filesystem::file_size(p); };
    std::printf("level: %d brushes, %d entities, best of %d\n", brushes, entities, repeats);
    std::printf("%-28s %10s %12s\n", "", "seconds", "bytes");
    std::printf("%-28s %10.4f %12lld\n", "save as .qlp (floor)", save, size(project));
    std::printf("%-28s %10.4f %12lld\n", "export .QWD + .meta", exported,
                size(dir / "Levels/Bench/Bench.QWD") + size(dir / "Levels/Bench/Bench.QWD.meta"));
    std::printf("ratio export / save: %.2f (target: within 2x)\n", exported / save);

    // The world goes before the models its brushes use, and both go before the folder is removed.
    world.reset();
    ZmfModelRef::ReleaseAll();
    std::filesystem::remove_all(dir);
    return 0;
}
