// The grass vision map (256 x 256 pixels, 64 sight lines, head 2.5, one blur pass) of a 256 by 256 area
// on flat terrain with 5,000 grass plants, against the same sight lines tested against every plant one by
// one (brute force, on every step-th pixel of each row and column): pixels per second and their ratio
// (target: at least 20x), and whether both give the same pixels. Then the smart waypoint generation of the
// area-fill benchmark's area (1000 by 1000, 200 obstacle brushes, 2000 plants, seed 1234) with door and
// fire points on: waypoints created per second.
// Usage: grass_vision_bench [brute-force pixel step] [generated points]   (default 16 and 1500)
#include "QuietOutput.h"
#include "ScratchFolder.h"
#include "World/AI/AIAreaObject.h"
#include "World/AI/Generators/AIGenerationManager.h"
#include "World/AI/Generators/GeneratorRandom.h"
#include "World/AI/Generators/SmartGenerator.h"
#include "World/AI/Generators/VisionLevel.h"
#include "World/AI/WayPointObject.h"
#include "World/Brushes/Brush.h"
#include "World/Terrain/TerrainPart.h"
#include "World/Vegetation/Vegetation.h"
#include "World/World.h"

#include "Arkive/Arkive.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "Kernel/VScript.h"
#include "Kernel/VScriptSave.h"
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

// The factories decide which concrete types the world holds, and the dynamic_casts below rely on
// them. The world is given this object's address, so each function declares the parts before the
// world and destroys the world first.
class Parts : public IWorldParts {
public:
    std::unique_ptr<ObjectClass> CreateBrushObject() override { return CreateBrush(); }
    std::unique_ptr<IVegetation> CreateVegetation() override { return CreateVegetationPart(); }
    std::unique_ptr<ITerrain> CreateTerrain() override { return CreateTerrainPart(); }
    std::unique_ptr<IAIGenerationManager> CreateAIGenerationManager() override
    {
        return std::make_unique<AIGenerationManager>();
    }
};

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// A flat terrain at height 0 over min..max on both axes, in quads of the spacing.
void FlatTerrain(Terrain& t, float min, float max, float spacing)
{
    // Quads per side; a side has one vertex more. From -64 to 320 in steps of 4 this is 96 quads
    // and 97 x 97 vertices.
    const int n = int((max - min) / spacing);
    for (int r = 0; r <= n; ++r)
        for (int c = 0; c <= n; ++c) {
            const float x = min + float(c) * spacing, z = min + float(r) * spacing;
            // The vertex arrays are parallel: each grid point appends one entry to each, so an
            // index in a face picks matching position, normal, colour and texture coordinate.
            t.m_Vertices.push_back({x, 0.0f, z});
            t.m_Normals.push_back({0.0f, 1.0f, 0.0f});
            t.m_Colors.push_back(0xFF808080u);
            t.m_TexChannels[0].push_back({x * 0.05f, z * 0.05f});
        }
    t.m_NumTexChannels = 1;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            // Corners of one quad: a, its neighbour b along x, and d and e one row further along
            // z. With n = 96, row 1 and column 2 give a = 99, b = 100, d = 196, e = 197. The two
            // triangles share the edge from b to d.
            const uint32_t a = uint32_t(r * (n + 1) + c), b = a + 1, d = a + uint32_t(n + 1), e = d + 1;
            t.m_Faces.push_back({a, b, d, 0});
            t.m_Faces.push_back({b, e, d, 0});
        }
    // The calls that finish the terrain come after the vertex and face lists are complete.
    t.AllocateWorkArrays();
    t.SelectVertexFormat();
    t.RebuildQuadTree();
}

// One fire-point class that fits beside walls (sectors in degrees).
void LoadCoverClass()
{
    // The class is built as a script tree, turned into bytes and parsed again, because the class
    // list loads from a parsed VScript. If the parse fails, no class is loaded.
    VScriptSave root;
    root.InitRoot();
    VScriptSave* block = root.AddBlock("FirePoint", "Cover:COVR");
    block->AddKey("Pistol")->AddBool(false);
    block->AddKey("MachineGun")->AddBool(false);
    VScriptSave* editor = block->AddBlock("Editor");
    editor->AddKey("GenerateFirePoint")->AddBool(true);
    // Passes the address of x as an array of three floats, so Vector3 must keep x, y and z next to
    // each other.
    const auto vec = [&](const char* key, const Vector3& v) { editor->AddKey(key)->AddFloats(&v.x, 3); };
    vec("GeneratorOffset", {0, 0, 0});
    vec("GeneratorFireSector", {-10, 10, 0});
    vec("GeneratorHideSector", {-30, 30, 0});
    vec("GeneratorFireOffset", {0, 3, -7});
    vec("GeneratorHideOffset", {0, 3, 0});
    vec("GeneratorPointOffset", {0.5f, 0, -0.25f});
    editor->AddKey("GeneratorFireTraceDistance")->AddFloat(30.0f);
    editor->AddKey("GeneratorHideTraceDistance")->AddFloat(10.0f);
    editor->AddKey("GeneratorFirePersentLevel")->AddFloat(90.0f);
    editor->AddKey("GeneratorHidePersentLevel")->AddFloat(90.0f);
    const std::string bytes = root.ToBytes();
    VScript parsed;
    if (parsed.ReadBytes(bytes.data(), bytes.size(), "classes"))
        GetFirePointClasses().Load(parsed);
}

// Times the whole map once, then the same sampled points twice, first through the normal plant
// query and then with the scan of all plants switched on. Only the switch differs between the last
// two, so their results can be compared value by value.
void GrassVision(int step)
{
    Parts parts;
    auto world = std::make_unique<World>(&parts);
    world->RebuildQuadTree(400.0f, 400.0f, -100.0f, 100.0f, 50.0f);
    // The ground reaches 64 units past the mapped area on each side, so pixels on the border do
    // not lie at the terrain's edge.
    FlatTerrain(dynamic_cast<TerrainPart*>(&world->GetTerrain())->GetTerrain(), -64.0f, 320.0f, 4.0f);
    auto* vegetation = dynamic_cast<Vegetation*>(&world->GetVegetation());
    vegetation->CreateTree(800.0f, 800.0f, -100.0f, 100.0f, 16);
    VegetationObject* plant = vegetation->AddObject(vegetation->AddCategory("Grass"), "Models/cube.zmf");
    plant->m_Flags |= VEG_GRASS_LAYER;
    // A fixed seed gives repeated runs of one build the same plants.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> at(0.0f, 256.0f), size(0.5f, 2.0f);
    for (int i = 0; i < 5000; ++i)
        vegetation->CreateInstance(plant, {at(rng), 0, at(rng)}, size(rng), Quaternion(0, 0, 0, 1));

    // 256 pixels over 256 units make one pixel per unit, so the sampling loop below can use pixel
    // indices as world coordinates.
    constexpr int kSide = 256, kLines = 64;
    constexpr float kHead = 2.5f;
    const Box3 box(Vector3(0, 0, 0), Vector3(256, 10, 256));
    std::vector<float> map(size_t(kSide) * kSide, 0.0f);
    auto t0 = Clock::now();
    GenerateVisionLevel(box, map.data(), kSide, kLines, kHead, 1);
    const double mapSeconds = Seconds(t0);

    // The pixels' ground points, as the map takes them.
    std::vector<Vector3> samples;
    // The step applies on both axes, so the samples shrink with its square: step 16 leaves 16 x 16
    // = 256 of 65,536 pixels.
    for (int i = 0; i < kSide; i += step)
        for (int j = 0; j < kSide; j += step) {
            // The probe starts at height 100, well above the flat ground at 0. Points where it
            // finds no ground are dropped, so there may be fewer samples than grid positions.
            Vector3 p(float(i), 100.0f, float(j));
            if (ProbeGround(p))
                samples.push_back(p);
        }
    std::vector<float> fast, brute;
    t0 = Clock::now();
    for (const Vector3& p : samples)
        fast.push_back(TraceVegetationVisibility(p, kLines, kHead));
    const double fastSeconds = Seconds(t0);
    // This setting lasts beyond the call, so it is switched back off after the timed loop;
    // otherwise later queries would scan all plants too.
    SetVisionScanAllPlants(true);
    t0 = Clock::now();
    for (const Vector3& p : samples)
        brute.push_back(TraceVegetationVisibility(p, kLines, kHead));
    const double bruteSeconds = Seconds(t0);
    SetVisionScanAllPlants(false);
    size_t same = 0;
    // Compares the floats exactly, with no tolerance, and adds 1 per match. A difference shows in
    // the printed count but does not stop the run.
    for (size_t k = 0; k < samples.size(); ++k)
        same += fast[k] == brute[k];

    // Rates put the full map and the smaller sample on one scale: 65,536 pixels in 2 seconds are
    // 32,768 per second. The map's rate also carries its blur pass, and it is this rate that the
    // printed ratio uses.
    const double mapRate = double(kSide) * kSide / mapSeconds;
    const double fastRate = double(samples.size()) / fastSeconds;
    const double bruteRate = double(samples.size()) / bruteSeconds;
    std::printf("grass vision: %dx%d map over 256 x 256, %d sight lines, %d plants; brute force on %zu pixels\n", kSide,
                kSide, kLines, vegetation->GetNumInstances(), samples.size());
    std::printf("| %-34s | %10s | %12s |\n", "case", "seconds", "pixels /s");
    std::printf("|---|---|---|\n");
    std::printf("| %-34s | %10.3f | %12.1f |\n", "GenerateVisionLevel (whole map)", mapSeconds, mapRate);
    std::printf("| %-34s | %10.3f | %12.1f |\n", "plant query (sampled pixels)", fastSeconds, fastRate);
    std::printf("| %-34s | %10.3f | %12.1f |\n", "every plant (sampled pixels)", bruteSeconds, bruteRate);
    std::printf("ratio map / brute force: %.1fx (target at least 20x); equal sampled pixels %zu of %zu\n",
                mapRate / bruteRate, same, samples.size());
    // The undo history is emptied while the world still exists, so no recorded step outlives the
    // objects it concerns.
    ClearUndoHistory();
    world.reset();
}

// Builds a world of its own with brushes as ground and obstacles, instead of a terrain, and times
// one generation call. Building the scene and loading the fire-point class stay outside the
// measured time.
void SmartGeneration(int points)
{
    Parts parts;
    auto world = std::make_unique<World>(&parts);
    world->RebuildQuadTree(1200.0f, 1200.0f, -100.0f, 100.0f, 50.0f);
    auto* vegetation = dynamic_cast<Vegetation*>(&world->GetVegetation());
    vegetation->CreateTree(1200.0f, 1200.0f, -100.0f, 100.0f, 16);
    VegetationObject* plant = vegetation->AddObject(vegetation->AddCategory("Blocks"), "Models/cube.zmf");
    plant->m_Flags |= VEG_PHYS_COLLIDE;
    const float half = 500.0f;
    // The floor brush starts at -520 with a scale of 1040, which carries it 20 units past the area
    // on each side. It starts at height -1 and is 1 high, so its top is at 0, where obstacles and
    // plants stand.
    world->CreateBrush("game:Models/cube.zmf", {-half - 20, -1, -half - 20}, {2 * half + 40, 1, 2 * half + 40}, Quaternion(), 0);
    std::mt19937 rng(77);
    // Positions run from -490 to 470 and sizes up to 20, so an obstacle starting at 470 ends at
    // 490 at most, still inside the border at 500.
    std::uniform_real_distribution<float> at(-half + 10, half - 30), size(3.0f, 20.0f);
    for (int i = 0; i < 200; ++i)
        world->CreateBrush("game:Models/cube.zmf", {at(rng), 0, at(rng)}, {size(rng), 10, size(rng)}, Quaternion(), 0);
    // Plants share the obstacles' position range and are not checked against them, so some may
    // stand inside a brush.
    for (int i = 0; i < 2000; ++i)
        vegetation->CreateInstance(plant, {at(rng), 0, at(rng)}, 1.5f, Quaternion(0, 0, 0, 1));
    auto made = std::make_unique<AIAreaObject>();
    const Vector3 corners[] = {{-half, 0, -half}, {half, 0, -half}, {half, 0, half}, {-half, 0, half}};
    made->SetPoints(corners, 4, true);
    made->SetName("AIArea01");
    made->m_VegRadius = 2.0f;
    // The plain pointer is taken before release() empties the unique_ptr, because the generator
    // call still needs the area.
    AIAreaObject* area = made.get();
    world->AttachObject(made.release());
    LoadCoverClass();

    SmartGenerationOptions options;
    options.IncludeVegetation = true;
    // The automatic count is off, so the number asked for is the one from the command line.
    options.AutoGenerationNumber = false;
    options.Number = points;
    options.GenerateDoorWaypoint = true;
    options.GenerateFirePoint = true;
    // Seeded right before the call, so that earlier random draws cannot change the generated
    // result.
    SeedGeneratorRandom(1234);
    std::vector<WayPointObject*> created;
    const auto t0 = Clock::now();
    const bool done = GenerateSmartWaypoints(area, options, &created);
    const double seconds = Seconds(t0);
    // These are plain pointers to waypoints, so they are read here, before the world is destroyed
    // below.
    size_t fire = 0;
    for (WayPointObject* wp : created)
        fire += wp->IsFirePoint();
    std::printf("\nsmart generation: area 1000 x 1000, 200 brushes, 2000 plants, %d points asked, doors and fire points on\n",
                points);
    std::printf("%s: %zu waypoints (%zu fire points) in %.3f s, %.1f waypoints/s\n", done ? "done" : "FAILED",
                created.size(), fire, seconds, seconds > 0 ? double(created.size()) / seconds : 0.0);
    ClearUndoHistory();
    world.reset();
    // The fire-point classes are reached through a global accessor and do not go away with the
    // world, so they are cleared separately.
    GetFirePointClasses().Clear();
}

} // namespace

int main(int argc, char** argv)
{
    // A step of 0 would never advance the sampling loops, so bad text, which reads as 0, becomes
    // 1. At the upper limit of 256 only pixel (0, 0) is sampled.
    const int step = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 256) : 16;
    const int points = argc > 2 ? std::max(10, std::atoi(argv[2])) : 1500;
    Bench::QuietOutput quiet;
    SetOutputDevice(&quiet);
    if (!VFS_IsInit())
        VFS_Init();
    Bench::ScratchFolder scratch(nullptr, "grass-vision");
    const std::filesystem::path dir = scratch.Path();
    std::filesystem::create_directories(dir / "Models");
    std::filesystem::create_directories(dir / "EditorModels");
    // The models must be on disk before the scenes name them: game:Models/cube.zmf is this file
    // once the path below is set.
    WriteFileBytes((dir / "Models" / "cube.zmf").string(), WriteZmf(SolidUnitCubeModel()));
    for (const char* m : {"WayPoint.zmf", "WayPortal.zmf", "FirePoint.zmf"})
        WriteFileBytes((dir / "EditorModels" / m).string(), WriteZmf(UnitCubeTopModel()));
    // Both path names lead to the same scratch folder; the slash is added because the folder's own
    // path is not written with one.
    SetPathID("game", (dir.string() + "/").c_str());
    SetPathID("editor", (dir.string() + "/").c_str());
    g_gamedir.SetString((dir.string() + "/").c_str());
    g_modelsdir.SetString("Models/");

    GrassVision(step);
    SmartGeneration(points);
    // Model references are released only after both functions have destroyed their worlds.
    ZmfModelRef::ReleaseAll();
    SetPathID("editor", nullptr);
    return 0;
}
