#include "SampleLevel.h"
#include "EditorModels.h"
#include "SampleEffectObject.h"
#include "SampleGame.h"
#include "SampleModels.h"
#include "SampleSounds.h"
#include "SampleTextures.h"

#include "World/Brushes/Brush.h"
#include "World/LevelFiles.h"
#include "World/LightmapDesc.h"
#include "World/Objects/Lights/EnvCubeMap.h"
#include "World/RenderView.h"
#include "World/AI/AIAreaObject.h"
#include "World/AI/Generators/AIGenerationManager.h"
#include "World/AI/Generators/GeneratorRandom.h"
#include "World/AI/Generators/SmartGenerator.h"
#include "World/AI/WayPointObject.h"
#include "World/AI/AIKinds.h"
#include "World/Objects/ActorObject.h"
#include "World/Objects/Effects/EffectKinds.h"
#include "World/Objects/Lights/LightKinds.h"
#include "World/Objects/TagPoints/TagPointKinds.h"
#include "World/Objects/TagPoints/TagPointObject.h"
#include "World/Objects/Triggers/TriggerKinds.h"
#include "World/Terrain/TerrainPart.h"
#include "World/World.h"

#include "Arkive/Arkive.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Kernel/VScript.h"
#include "Kernel/OutputDevice.h"
#include "Kernel/Report.h"
#include "MeshSystem/ZmfModelRef.h"
#include "Undo/UndoInterface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Zint {

namespace {

// A cube of a blue sky above a green ground, each face a flat colour, with its mip chain.
EnvCube SampleSkyCube(uint32_t faceSize)
{
    // Faces +X, -X, +Y, -Y, +Z, -Z.
    constexpr uint32_t kColours[6] = {0xFF8FB8D8u, 0xFF8FB8D8u, 0xFF6FA0E0u, 0xFF4A6B35u, 0xFF8FB8D8u, 0xFF8FB8D8u};
    EnvCube cube;
    cube.faceSize = faceSize;
    cube.format = ENV_FORMAT_DXT1;
    for (int f = 0; f < 6; ++f)
        cube.levels[f].push_back(EnvImage{faceSize, faceSize, std::vector<uint32_t>(size_t(faceSize) * faceSize, kColours[f])});
    BuildEnvMipChain(cube);
    return cube;
}

// The World's messages go to the generator's output.
class PrintDevice : public OutputDevice {
public:
    void Output(const char* text) override { std::printf("%s\n", text); }
};

// The World of the sample level has the editor's terrain record and brushes.
class SampleParts : public IWorldParts {
public:
    std::unique_ptr<ITerrain> CreateTerrain() override { return CreateTerrainPart(); }
    std::unique_ptr<ObjectClass> CreateBrushObject() override { return CreateBrush(); }
    // The editor's AI generation manager: the waypoints keep clear of solid brushes and get linked.
    std::unique_ptr<IAIGenerationManager> CreateAIGenerationManager() override
    {
        return std::make_unique<AIGenerationManager>();
    }
    // The editor's views, so that the axis views store their axes and extents.
    std::unique_ptr<IRenderView> CreateView() override { return std::make_unique<RenderView>(); }
    std::vector<std::unique_ptr<ILevelChunkOwner>> CreateChunkOwners(World& world) override
    {
        std::vector<std::unique_ptr<ILevelChunkOwner>> owners;
        owners.push_back(CreateBrushChunkOwner(world));
        return owners;
    }
};

// The height of the sample terrain's ground at (x, z).
float SampleGroundHeight(float x, float z)
{
    return 12.0f * std::sin(x * 0.012f) * std::cos(z * 0.015f) + 6.0f * std::sin((x + z) * 0.02f) - 8.0f;
}

// The highest ground under the rectangle around (x, z), sampled every 5 units.
float HighestGround(float x, float z, float halfX, float halfZ)
{
    float top = -1e9f;
    for (float dx = -halfX; dx <= halfX; dx += 5.0f)
        for (float dz = -halfZ; dz <= halfZ; dz += 5.0f)
            top = std::max(top, SampleGroundHeight(x + dx, z + dz));
    return top;
}

// The sample models as memory files under the names brushes load them by, for as long as the
// generator needs them (they live in the game's archive).
class ModelMemoryFiles {
public:
    ModelMemoryFiles()
    {
        if (!VFS_IsInit())
            VFS_Init();
        for (const char* model : {kSampleSlabModel, kSampleColumnModel, kSampleCrateModel}) {
            Entry& e = m_Entries.emplace_back();
            e.name = std::string(g_gamedir.GetString()) + g_modelsdir.GetString() + model;
            e.bytes = SampleModelFile(model);
            e.added = VFS_AddMemoryFile(e.name.c_str(), e.bytes.data(), int(e.bytes.size())) == 1;
        }
    }
    ~ModelMemoryFiles()
    {
        for (const Entry& e : m_Entries)
            if (e.added)
                VFS_RemoveMemoryFile(e.name.c_str(), 0);
    }
    ModelMemoryFiles(const ModelMemoryFiles&) = delete;
    ModelMemoryFiles& operator=(const ModelMemoryFiles&) = delete;

private:
    struct Entry {
        std::string name, bytes;
        bool added = false;   // a file of that name was there before: it stays
    };
    std::vector<Entry> m_Entries;
};

// The centre of the stone slab the sample's objects stand on.
constexpr float kSlabX = 20.0f, kSlabZ = 40.0f;
// Crate03 stands in the left room of the AI area, which lies behind the perspective view's camera.
constexpr float kCrate03X = -248.0f, kCrate03Z = -225.0f;

// Places the slab on the ground and the columns and crates on the slab; those cast shadows, the slab
// only receives them. The slab takes the level's lightmap "Ground", the columns "Walls01" and "Walls02"
// (a lightmap of its own each, as a bake writes one file for each).
bool PlaceSampleBrushes(World& world, std::string& error)
{
    LayerRecord* main = world.GetLayer(world.FindLayer("Main"));
    auto place = [&](const char* model, const char* name, const Vector3& at, float yaw, bool casts,
                     const char* lightmap = nullptr) -> bool {
        const Quaternion rotation = Quaternion::FromAxisAngle(yaw, Vector3{0.0f, 1.0f, 0.0f});
        auto* brush = AsBrush(world.CreateBrush(model, at, Vector3{1.0f, 1.0f, 1.0f}, rotation, 0));
        if (!brush || !brush->GetModel()) {
            error = std::string("cannot place ") + model;
            return false;
        }
        brush->SetName(name);
        brush->SetLayer(main);
        brush->SetCastShadowMap(casts);
        brush->UpdateShadowBox();
        brush->SetCastSunShadow(casts);
        brush->SetFlag1(WBF_CAST_LIGHTMAP, casts);
        if (lightmap) {
            brush->AddLightmapDesc(world.GetOrCreateLightmap(lightmap));
            brush->SetCurrentLightmap(0);
            brush->SetFlag1(WBF_RECV_LIGHTMAP, true);
        }
        return true;
    };
    const float top = HighestGround(kSlabX, kSlabZ, 80.0f, 60.0f) + 1.0f;
    return place(kSampleSlabModel, "Slab01", Vector3{kSlabX, top, kSlabZ}, 0.0f, false, "Ground") &&
           place(kSampleColumnModel, "Column01", Vector3{0.0f, top, 55.0f}, 0.0f, true, "Walls01") &&
           place(kSampleColumnModel, "Column02", Vector3{75.0f, top, 85.0f}, 0.0f, true, "Walls02") &&
           place(kSampleCrateModel, "Crate01", Vector3{55.0f, top, 30.0f}, 0.3f, true) &&
           place(kSampleCrateModel, "Crate02", Vector3{25.0f, top, 15.0f}, -0.5f, true) &&
           place(kSampleCrateModel, "Crate03",
                 Vector3{kCrate03X, HighestGround(kCrate03X, kCrate03Z, 10.0f, 10.0f), kCrate03Z}, 0.0f, true);
}

// A column in the right room of the AI area, beside the neck: a solid taller than an agent, which the
// waypoints keep clear of (Crate03 stands in the left room).
bool PlaceSampleAIObstacle(World& world, std::string& error)
{
    const float x = -190.0f, z = -240.0f;
    const Vector3 at{x, HighestGround(x, z, 10.0f, 10.0f), z};
    auto* brush = AsBrush(world.CreateBrush(kSampleColumnModel, at, Vector3{1.0f, 1.0f, 1.0f}, Quaternion(), 0));
    if (!brush || !brush->GetModel() || brush->GetCollisionSetCount() < 2) {
        error = "cannot place the AI area's column";
        return false;
    }
    brush->SetName("Column03");
    brush->SetLayer(world.GetLayer(world.FindLayer("Main")));
    brush->SetCastShadowMap(true);
    brush->UpdateShadowBox();
    brush->SetCastSunShadow(true);
    brush->SetFlag1(WBF_CAST_LIGHTMAP, true);
    return true;
}

// The terrain's texture layers (grass, rock, sand) and its two materials: the meadow of grass over
// sand, and the rock of the hilltops over grass (a face's second layer shows where its vertices' alpha
// is painted down).
void AddSampleTerrainLayers(Terrain& t)
{
    for (const char* name : {kSampleGrassLayer, kSampleRockLayer, kSampleSandLayer}) {
        auto layer = std::make_unique<TerrainTexture>();
        layer->TextureName = name;
        t.m_Textures.push_back(std::move(layer));
    }
    t.m_Materials.resize(2);
    t.m_Materials[0].SetName("Meadow");
    t.m_Materials[0].Layers[0] = t.m_Textures[0].get();
    t.m_Materials[0].Layers[1] = t.m_Textures[2].get();
    t.m_Materials[1].SetName("Rock");
    t.m_Materials[1].Layers[0] = t.m_Textures[1].get();
    t.m_Materials[1].Layers[1] = t.m_Textures[0].get();
}

} // namespace

// A small terrain: 24 x 24 quads of 25 units around the origin, low hills, coloured from grass green
// in the hollows to earth brown on the tops, the meadow's layers on the low faces and the rock's on
// the high ones.
void AddSampleTerrain(Terrain& t)
{
    constexpr int kQuads = 24;
    constexpr float kSpacing = 25.0f, kOrigin = -300.0f;
    const auto height = SampleGroundHeight;
    for (int r = 0; r <= kQuads; ++r)
        for (int c = 0; c <= kQuads; ++c) {
            const float x = kOrigin + float(c) * kSpacing, z = kOrigin + float(r) * kSpacing;
            const float y = height(x, z);
            t.m_Vertices.push_back({x, y, z});
            // The normal from the height differences of the neighbours.
            Vector3 n{height(x - 1.0f, z) - height(x + 1.0f, z), 2.0f, height(x, z - 1.0f) - height(x, z + 1.0f)};
            n.Normalize();
            t.m_Normals.push_back(n);
            const float k = std::fmin(std::fmax((y + 26.0f) / 46.0f, 0.0f), 1.0f);
            const auto mix = [k](int a, int b) { return uint32_t(float(a) + (float(b) - float(a)) * k) & 0xFF; };
            t.m_Colors.push_back(0xFF000000u | mix(70, 150) << 16 | mix(140, 110) << 8 | mix(60, 70));
            t.m_TexChannels[0].push_back({float(c) / 4.0f, float(r) / 4.0f});
        }
    t.m_NumTexChannels = 1;
    for (int r = 0; r < kQuads; ++r)
        for (int c = 0; c < kQuads; ++c) {
            const uint32_t a = uint32_t(r * (kQuads + 1) + c), b = a + 1;
            const uint32_t d = a + uint32_t(kQuads + 1), e = d + 1;
            // Wound so that the terrain's face normal, (v2 - v0) x (v1 - v0), points up; the faces of
            // the hilltops are rock.
            const float top = std::max({t.m_Vertices[a].y, t.m_Vertices[b].y, t.m_Vertices[d].y, t.m_Vertices[e].y});
            const uint32_t material = top > 6.0f ? 1 : 0;
            t.m_Faces.push_back({a, b, d, material});
            t.m_Faces.push_back({b, e, d, material});
        }
    AddSampleTerrainLayers(t);
    t.AllocateWorkArrays();
    t.SelectVertexFormat();
    t.RebuildQuadTree();
}

namespace {

// One object of every kind the editor draws with its editor model, in a row along the front of the slab
// (the lights are placed on their own): a player spawn, an AI anchor, a helper and a geometry helper,
// a waypoint and a trigger, each on the "Main" layer (the sound is "Hum01", the effect the camp fire).
bool PlaceSampleMarkers(World& world, std::string& error)
{
    RegisterTagPointKinds();
    RegisterEffectKinds();   // the helper kinds
    RegisterAIKinds();
    RegisterTriggerKinds();
    LayerRecord* main = world.GetLayer(world.FindLayer("Main"));
    const float top = HighestGround(kSlabX, kSlabZ, 80.0f, 60.0f) + 1.0f;
    const struct {
        uint32_t classId, kind;
        const char* name;
        float x, z;
    } kMarkers[] = {
        {OBJ_CLASSID_TAGPOINT, TAGPOINT_CLASSID_PLAYERSPAWN, "Spawn01", -45.0f, -5.0f},
        {OBJ_CLASSID_TAGPOINT, TAGPOINT_CLASSID_AIANCHOR, "Anchor01", -25.0f, -10.0f},
        {OBJ_CLASSID_TAGPOINT, TAGPOINT_CLASSID_HELPER, "Helper01", -5.0f, -12.0f},
        {OBJ_CLASSID_TAGPOINT, TAGPOINT_CLASSID_GEOMHELPER, "GeomHelper01", 10.0f, -14.0f},
        {OBJ_CLASSID_WAYPOINT, 0, "WayPoint01", -50.0f, 20.0f},
        {OBJ_CLASSID_TRIGGER, 0, "Trigger01", 80.0f, -5.0f},
    };
    for (const auto& m : kMarkers) {
        std::unique_ptr<ObjectClass> object = CreateObject(m.classId, m.kind);
        if (!object) {
            error = std::string("no kind for ") + m.name;
            return false;
        }
        if (!object->LoadEditorModel()) {
            error = std::string("no editor model for ") + m.name;
            return false;
        }
        const Vector3 at{m.x, top, m.z};
        object->SetName(m.name);
        object->SetLayer(main);
        object->SetPosition(&at);
        ObjectClass* raw = object.get();
        if (!world.AttachObject(raw)) {
            error = std::string(m.name) + " refused by the World";
            return false;
        }
        object.release();   // the World's list owns it
    }
    return true;
}

// The guard "Guard01" of the template "Actor\\Guard" (the sample game's actor template), standing
// behind the anchor on the "Main" layer.
bool PlaceSampleActor(World& world, std::string& error)
{
    auto actor = std::make_unique<ActorObject>();
    actor->SetName("Guard01");
    actor->SetTemplatePath("Actor\\Guard");
    actor->SetLayer(world.GetLayer(world.FindLayer("Main")));
    const Vector3 at{-15.0f, HighestGround(-15.0f, 20.0f, 4.0f, 4.0f) + 1.0f, 20.0f};
    actor->SetPosition(&at);
    if (!world.AttachObject(actor.get())) {
        error = "Guard01 refused by the World";
        return false;
    }
    actor.release();   // the World's list owns it
    return true;
}

// The AI area over open ground: two rooms joined by a neck 2 wide and 10 long (its door), Crate03
// in the left room; every point on the ground.
bool PlaceSampleAIArea(World& world, AIAreaObject*& placed, std::string& error)
{
    const float xz[][2] = {
        {-275, -275}, {-221, -275}, {-221, -175}, {-275, -175},   // left room
        {-211, -275}, {-155, -275}, {-155, -175}, {-211, -175},   // right room
        {-221, -226}, {-211, -226}, {-211, -224}, {-221, -224},   // the neck
    };
    std::vector<Vector3> points;
    for (const auto& p : xz)
        points.push_back({p[0], SampleGroundHeight(p[0], p[1]) + 0.5f, p[1]});
    const AIAreaTriangle triangles[] = {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}, {8, 9, 10}, {8, 10, 11}};
    auto area = std::make_unique<AIAreaObject>();
    area->SetName("AIArea01");
    area->SetLayer(world.GetLayer(world.FindLayer("Main")));
    if (!area->SetGeometry(points.data(), int(points.size()), triangles, int(std::size(triangles))) ||
        !world.AttachObject(area.get())) {
        error = "AI area refused by the World";
        return false;
    }
    placed = area.release();   // the World's list owns it
    return true;
}

// The editor's models (waypoints, tag points, lights, sounds, effects) as memory files under the names
// the objects load them by, while the sample's objects are made: each object then takes the box its
// model gives, as one the editor makes does.
class EditorModelMemoryFiles {
public:
    EditorModelMemoryFiles()
    {
        for (const auto& [file, bytes] : EditorModelFiles()) {
            Entry& e = m_Entries.emplace_back();
            e.name = ResolvePath(("editor:EditorModels\\" + file).c_str());
            e.bytes = bytes;
            e.added = VFS_AddMemoryFile(e.name.c_str(), e.bytes.data(), int(e.bytes.size())) == 1;
        }
    }
    ~EditorModelMemoryFiles()
    {
        for (const Entry& e : m_Entries)
            if (e.added)
                VFS_RemoveMemoryFile(e.name.c_str(), 0);
    }
    EditorModelMemoryFiles(const EditorModelMemoryFiles&) = delete;
    EditorModelMemoryFiles& operator=(const EditorModelMemoryFiles&) = delete;

private:
    struct Entry {
        std::string name, bytes;
        bool added = false;
    };
    std::vector<Entry> m_Entries;
};

// The seed the sample's waypoints are generated with.
constexpr uint32_t kSampleAISeed = 1234;

// Fills the area as "GenerateWaypoints" does, with door and fire points, under the sample game's
// fire-point classes; the process's classes and undo history are as they were afterwards.
bool FillSampleAIArea(AIAreaObject& area, std::string& error)
{
    const FirePointClasses saved = GetFirePointClasses();
    const std::string anchors = SampleAnchorsFile();
    VScript classes;
    if (!classes.ReadBytes(anchors.data(), anchors.size(), "anchors")) {
        error = "cannot read the sample's fire-point classes";
        return false;
    }
    GetFirePointClasses().Load(classes);
    SmartGenerationOptions options;
    options.GenerateDoorWaypoint = true;
    options.GenerateFirePoint = true;
    SeedGeneratorRandom(kSampleAISeed);
    std::vector<WayPointObject*> created;
    const bool ok = GenerateSmartWaypoints(&area, options, &created);
    ClearUndoHistory();   // its record holds nothing out of the World
    GetFirePointClasses() = saved;
    if (!ok || created.empty()) {
        error = "the sample's AI area got no waypoints";
        return false;
    }
    return true;
}

// Puts the waypoints over the area on the ground, links them as "GenerateLinks" does by default (reach
// 60, portals with portals and with local networks, 35 degree sectors, the sweep box test) and traces
// their free boxes. Refused when nothing is linked or the network test finds a link through a solid.
bool LinkSampleAIArea(World& world, AIAreaObject& area, std::string& error)
{
    auto* manager = dynamic_cast<AIGenerationManager*>(&world.GetAIGenerationManager());
    Box3 box;
    area.GetAABB(&box);
    std::vector<WayPointObject*> points;
    for (WayPointObject* wp : GetWorldWayPoints(world)) {
        Vector3 p;
        wp->GetPosition(&p);
        if (p.x >= box.min.x && p.x <= box.max.x && p.z >= box.min.z && p.z <= box.max.z)
            points.push_back(wp);
    }
    if (!manager || points.empty()) {
        error = "the sample's AI area has no waypoints to link";
        return false;
    }
    manager->ProjectWaypointsToGround(&points);
    std::sort(points.begin(), points.end());
    manager->SetLinkDistances(60.0f, 60.0f);
    manager->BuildWaypointNetworks(-2, true, true, 35.0f, true, &points);
    manager->GenerateFreeBoxes(&points);
    ClearUndoHistory();   // the records hold nothing out of the World
    size_t links = 0, unlinked = 0;
    for (WayPointObject* wp : points) {
        links += wp->GetLinkTargets().size();
        unlinked += wp->GetLinkTargets().empty();
    }
    std::vector<WayPointPair> incorrect;
    manager->FindIncorrectLinks(incorrect, nullptr);
    if (links == 0 || !incorrect.empty()) {
        error = "the sample's waypoints got " + std::to_string(links / 2) + " links, " +
                std::to_string(incorrect.size()) + " of them through a solid";
        for (const WayPointPair& pair : incorrect)
            error += std::string(" ") + pair.first->GetName() + "-" + pair.second->GetName();
        return false;
    }
    std::printf("Sample AI area: %zu waypoints, %zu links, %zu waypoints without a link\n", points.size(), links / 2,
                unlinked);
    return true;
}

} // namespace

bool WriteSampleLevel(const std::string& path, std::string& error,
                      const std::function<bool(World&, std::string&)>& beforeSave)
{
    PrintDevice device;
    OutputDevice* previous = GetOutputDevice();
    SetOutputDevice(&device);
    struct Restore {
        OutputDevice* device;
        ~Restore() { SetOutputDevice(device); }
    } restore{previous};
    SampleParts parts;
    World world(&parts);
    EditorModelMemoryFiles editorModels;
    world.SetMissionName("Sample");
    if (!world.RebuildQuadTree(2048.0f, 2048.0f, -100.0f, 400.0f, 64.0f)) {
        error = "quad tree refused";
        return false;
    }
    world.AddLayer("Main");
    world.AddLayer("Lights")->SetFlags(LAYER_NO_LIGHTMAPS);
    world.AddLayer("Blockout")->SetFlags(LAYER_HIDDEN | LAYER_NOT_EXPORTED);

    // Small lightmaps, so that the sample bakes quickly.
    LightmapDesc* ground = world.GetOrCreateLightmap("Ground");
    ground->m_Width = ground->m_Height = 128;
    ground->m_Ambient = 0x01203040;
    for (const char* name : {"Walls01", "Walls02"})
        world.GetOrCreateLightmap(name)->m_Width = world.GetOrCreateLightmap(name)->m_Height = 64;

    const float sun[3] = {1.0f, 0.9f, 0.75f};
    world.SetSunColors(sun, nullptr, nullptr);
    world.SetSunMultiplier(1.5f);
    // Towards the sun: high on the right of the perspective view, so the columns' shadows fall across
    // the slab in sight.
    world.SetSunDirection(Vector3{0.45f, 0.8f, -0.4f});

    // The level opens in the perspective view, which looks over the terrain at the lights.
    world.FindView("Top")->GetCamera()->SetPosition(Vector3{0.0f, 800.0f, 0.0f});
    world.SetActiveViewByName("Perspective");
    {
        // Turned to the slab by the lamp.
        Camera* camera = world.FindView("Perspective")->GetCamera();
        const Vector3 eye{-100.0f, 65.0f, -130.0f};
        Vector3 forward = Vector3{20.0f, 0.0f, 40.0f} - eye;
        forward.Normalize();
        Vector3 right = Vector3{0.0f, 1.0f, 0.0f}.Cross(forward);
        right.Normalize();
        camera->SetPosition(eye);
        camera->SetAxes(right, forward.Cross(right), forward);
    }

    PostFilterSettings& post = world.GetPostFilter();
    post.glowEnabled = true;
    post.ssaoEnabled = true;
    post.lookupTexture.Assign(kSampleColourTable);

    LevelFileData& files = world.GetLevelFiles();
    files.m_Sky.enabled = true;
    files.m_Sky.fog = 0.3f;
    files.m_Sky.topTexture.Assign(kSampleSkyTop);
    files.m_Sky.frontBackTexture.Assign(kSampleSkyFrontBack);
    files.m_Sky.leftRightTexture.Assign(kSampleSkyLeftRight);
    files.m_Ocean.SetU32(OceanParams::OCEAN_ENABLED, 1);
    files.m_Ocean.SetFloat(1, 0.8f);   // wave amplitude

    // The placed lights: a point light, a projector looking straight down and the default environment
    // sample, on the "Lights" layer.
    RegisterLightKinds();
    LayerRecord* lightsLayer = world.GetLayer(world.FindLayer("Lights"));
    auto place = [&](uint32_t kind, const char* name, const Vector3& at) -> LightObject* {
        std::unique_ptr<LightObject> light = LightObject::Create(kind);
        if (!light->LoadEditorModel())
            return nullptr;
        light->SetName(name);
        light->SetLayer(lightsLayer);
        light->SetPosition(&at);
        LightObject* raw = light.get();
        if (!world.AttachObject(raw))
            return nullptr;
        light.release();   // the World's list owns it
        return raw;
    };
    auto* lamp = static_cast<PointLightObject*>(place(LIGHT_POINT, "Lamp01", Vector3{40.0f, 20.0f, 60.0f}));
    auto* spot = static_cast<ProjectorLightObject*>(place(LIGHT_PROJECTOR, "Spot01", Vector3{0.0f, 120.0f, 0.0f}));
    auto* sample = static_cast<EnvSampleObject*>(place(LIGHT_ENV_SAMPLE, "EnvHall", Vector3{0.0f, 30.0f, 0.0f}));
    if (!lamp || !spot || !sample) {
        error = "lights refused by the World";
        return false;
    }
    lamp->SetColor(0xFFFFD8A0u);
    lamp->m_Radius = 200.0f;
    lamp->m_Multiplier = 1.5f;
    lamp->SetLightFlag(LIGHT_CAST_SHADOWS, true);
    // Baked into the lightmaps with its shadows and a shadow mask of its own, wherever it reaches.
    lamp->SetLightFlag(LIGHT_LIGHTMAPPED | LIGHT_LIGHTMAP_SHADOW | LIGHT_USE_SHADOW_MASK, true);
    lamp->SetLightFlag(LIGHT_LIGHT_AREA_ONLY | LIGHT_GI_AREA_ONLY, false);
    lamp->m_PhotonsCount = 20000;
    spot->SetColor(0xFFA0C0FFu);
    const Vector3 down{0.0f, -1.0f, 0.0f};
    spot->SetAxisZ(&down);
    spot->m_Multiplier = 2.0f;
    sample->SetFaceSize(1);
    sample->SetDefaultUse(true);
    // The radius and the axis set above shape the boxes, as the light pages' edits do.
    for (LightObject* light : {static_cast<LightObject*>(lamp), static_cast<LightObject*>(spot),
                               static_cast<LightObject*>(sample)})
        light->UpdateBounds();

    if (auto* terrain = dynamic_cast<TerrainPart*>(&world.GetTerrain()))
        AddSampleTerrain(terrain->GetTerrain());

    // The brushes load their models while they are placed; the models are released with the World.
    {
        ModelMemoryFiles models;
        if (!PlaceSampleBrushes(world, error) || !PlaceSampleAIObstacle(world, error))
            return false;
    }
    // The camp fire burns on the ground between the camera and the slab.
    const Vector3 fire{-30.0f, SampleGroundHeight(-30.0f, -45.0f), -45.0f};
    if (!PlaceSampleEffect(world, world.GetLayer(world.FindLayer("Main")), fire)) {
        error = "effect object refused by the World";
        return false;
    }
    if (!PlaceSampleMarkers(world, error) || !PlaceSampleActor(world, error))
        return false;
    AIAreaObject* area = nullptr;
    if (!PlaceSampleAIArea(world, area, error) || !FillSampleAIArea(*area, error) ||
        !LinkSampleAIArea(world, *area, error))
        return false;

    if (!PlaceSampleSound(world, error))
        return false;

    if (beforeSave && !beforeSave(world, error))
        return false;
    if (!world.SaveProject(path.c_str())) {
        error = "cannot write " + path;
        return false;
    }
    // The environment sample's cube map beside the level, as "Render Environment Samples" leaves it.
    const size_t slash = path.find_last_of("/\\");
    const std::string cubePath = (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/" +
                                 sample->GetName() + ".dds";
    if (!SaveEnvCubeDds(SampleSkyCube(EnvFaceSizeOfIndex(1)), cubePath)) {
        error = "cannot write " + cubePath;
        return false;
    }
    return true;
}

} // namespace Zint
