// The mission export read back through the test reader: the chunk order, every list's count and
// records against what each object writes for itself, the objects of a layer without "Export Game"
// left out, the console form made from the side file; the world parameters; the level-data blocks;
// and failures that keep the old pair and the current directory.
#include "MissionFixture.h"

#include "GameExport/MetaConvert.h"
#include "Kernel/MemoryExporter.h"
#include "Kernel/Script.h"
#include "Platform/win32/HostSeam.h"
#include "World/AI/AIAreaObject.h"
#include "World/Objects/Effects/GeomHelperObject.h"
#include "World/Objects/Effects/HelperObject.h"
#include "World/Objects/EntityObject.h"
#include "World/Objects/Sound/SoundObject.h"
#include "World/Objects/Triggers/TriggerObject.h"
#include "World/Objects/Lights/LightObject.h"
#include "World/Objects/TagPoints/TagPointObject.h"
#include "World/AI/WayPointObject.h"
#include "World/LevelFiles.h"
#include "World/Objects/Effects/FlareObject.h"
#include "World/Objects/Effects/ParticleObject.h"
#include "World/Objects/Lights/ProjectorLightObject.h"
#include "Lightmaps/TgaFile.h"
#include "Platform/win32/WindowRecord.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/tests/RenderTestFixture.h"
#include "World/Brushes/Custom/CustomKinds.h"
#include "World/Visibility/tests/BoxVisArea.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

namespace Zint::Test {

namespace {

namespace fs = std::filesystem;

// What the object writes for itself, or nothing when its export refuses.
std::vector<uint8_t> RecordOf(ObjectClass* object)
{
    MemoryExporter memory;
    return object->ExportToGame(&memory) ? memory.GetBytes() : std::vector<uint8_t>();
}

std::vector<uint8_t> Tail(std::span<const uint8_t> payload, size_t size)
{
    size = std::min(size, payload.size());
    return {payload.end() - ptrdiff_t(size), payload.end()};
}

void WriteText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// An effect of the effects system as the mission export sees it: a name ID and a box.
class MissionTestEffect : public IEffectInstance {
public:
    void SetTransform(const Matrix& world) override { (void)world; }
    Box3 GetBoundingBox() const override { return Box3({-1, -1, -1}, {1, 1, 1}); }
    uint32_t GetNameId() const override { return MakeFourCC("FIRE"); }
    bool IsReloaded() const override { return false; }
    void Update(float time) override { (void)time; }
    void UpdateEmitters() override {}
    void AddToRender(IParticleRenderer* renderer) override { (void)renderer; }
};

// Effect files and textures known by name; a converted file is two typed values. Installed for
// the scope, taken away again at its end.
class MissionTestEffects : public IEffectsManager {
public:
    MissionTestEffects() { SetEffectsManager(this); }
    ~MissionTestEffects() override { SetEffectsManager(nullptr); }
    std::unique_ptr<IEffectInstance> GetEffect(const char* path, const Matrix& world) override
    {
        (void)world;
        return effects.count(path) ? std::make_unique<MissionTestEffect>() : nullptr;
    }
    bool ConvertEffectFile(const char* path, IExporter& exporter) override
    {
        if (!effects.count(path))
            return false;
        exporter.WriteUInt(0x46464543);
        exporter.WriteFloat(1.5f);
        return true;
    }
    bool LoadTexture(const char* name) override { return textures.count(name) != 0; }
    std::set<std::string> effects, textures;
};

// A render server on the software device for the textures of projector lights; the World goes
// before it, as its objects hold the server's textures.
class MissionRenderScope {
public:
    MissionRenderScope(std::unique_ptr<World>& world) : m_world(world)
    {
        D3D9::SetScenario(D3D9::DefaultScenario());
        m_window = Win32::CreateWindowRecord(WS_CHILD | WS_VISIBLE, RECT{0, 0, 320, 200});
        m_server = new RenderServer();
        RenderFilter filter;
        VideoMode mode{};
        m_ready = m_server->Initialize(&filter) &&
                  m_server->SetDisplayMode(&mode, m_window.get(), D3DCREATE_MIXED_VERTEXPROCESSING, RenderTest::kViewFlags);
    }
    ~MissionRenderScope()
    {
        m_world.reset();
        m_server->Release();
    }
    bool Ready() const { return m_ready; }

private:
    std::unique_ptr<World>& m_world;
    Win32::WindowRecordPtr m_window;
    RenderServer* m_server = nullptr;
    bool m_ready = false;
};


} // namespace

class MissionExportTest : public MissionTest {
protected:
    HelperObject* AddHelper(const char* purpose, uint32_t shape, const Vector3& at, const Vector3& size,
                            const char* custom2 = "")
    {
        auto* h = Add<HelperObject>(OBJ_CLASSID_TAGPOINT, TAGPOINT_CLASSID_HELPER, at);
        h->SetShape(shape);
        h->SetSize(size);
        h->SetCustom(0, purpose);
        h->SetCustom(1, custom2);
        return h;
    }
    AIAreaObject* AddArea(const char* name, std::vector<Vector3> points, bool path)
    {
        auto* area = Add<AIAreaObject>(OBJ_CLASSID_AIAREA, 0);
        area->SetName(name);
        EXPECT_TRUE(area->SetPoints(points.data(), int(points.size()), false));
        area->SetPath(path);
        return area;
    }
};

// One object of each exported kind and one of some kinds on the layer that is not exported: every
// list holds exactly what its objects write, in the frame's order, and the console form made from
// the side file reads to the same values. Projector lights, particles and flares have their texture
// or effect; one of each without it is left out of its list.
TEST_F(MissionExportTest, RoundTripWritesEveryKindInItsListAndLeavesOutTheHiddenLayer)
{
    MissionRenderScope render(world);
    ASSERT_TRUE(render.Ready());
    MissionTestEffects effects;
    effects.effects.insert(dir.string() + "/Fx/fire.zef");
    effects.textures.insert("game:flare.dds");
    ASSERT_TRUE(SaveTgaFile((dir / "spot.tga").c_str(), 8, 8, 32, [](size_t, size_t count, uint8_t* out) {
        std::fill(out, out + count * 4, uint8_t(0xC0));
    }));
    std::map<uint32_t, std::vector<ObjectClass*>> expected;   // list chunk -> exported objects
    const auto kept = [&](const char (&chunk)[5], ObjectClass* o) { expected[Qwd::Id(chunk)].push_back(o); };

    kept("BRSH", Place({10, 0, 0}));
    WorldBrush* modelless = Place({20, 0, 0}, {1, 1, 1}, "game:missing.zmf");
    Place({30, 0, 0})->SetLayer(hidden);
    kept("LITS", Add(OBJ_CLASSID_LIGHT, LIGHT_POINT, {0, 5, 0}));
    Add(OBJ_CLASSID_LIGHT, LIGHT_POINT, {0, 6, 0})->SetLayer(hidden);
    // Kinds whose export needs a loaded texture or effect: one with it, one without (refused).
    auto* projector = Add<ProjectorLightObject>(OBJ_CLASSID_LIGHT, LIGHT_PROJECTOR, {0, 7, 0});
    projector->SetTexture("game:spot.tga");
    ASSERT_NE(projector->GetTexture(), nullptr) << log.m_text;
    kept("PRJL", projector);
    auto* particle = Add<ParticleObject>(OBJ_CLASSID_EFFECT, EFFECT_PARTICLE, {4, 0, 4});
    particle->SetEffect((dir.string() + "/Fx/fire.zef").c_str());
    particle->SetParticleFlags(PARTICLE_EXPORT_LIB | PARTICLE_INDOOR_ONLY);
    ASSERT_NE(particle->GetInstance(), nullptr);
    kept("PTCL", particle);
    auto* flare = Add<FlareObject>(OBJ_CLASSID_EFFECT, EFFECT_FLARE, {5, 0, 5});
    ASSERT_TRUE(flare->SetTexture("game:flare.dds"));
    kept("FLAR", flare);
    const std::vector<ObjectClass*> refused = {Add(OBJ_CLASSID_LIGHT, LIGHT_PROJECTOR, {0, 7, 1}),
                                               Add(OBJ_CLASSID_EFFECT, EFFECT_PARTICLE, {4, 0, 5}),
                                               Add(OBJ_CLASSID_EFFECT, EFFECT_FLARE, {5, 0, 6})};
    for (ObjectClass* o : refused)
        kept(o->GetClassID() == OBJ_CLASSID_LIGHT ? "PRJL" : dynamic_cast<FlareObject*>(o) ? "FLAR" : "PTCL", o);
    Add(OBJ_CLASSID_EFFECT, EFFECT_FLARE, {5, 0, 7})->SetLayer(hidden);
    kept("ENVS", Add(OBJ_CLASSID_LIGHT, LIGHT_ENV_SAMPLE, {0, 8, 0}));
    kept("TAGP", Add(OBJ_CLASSID_TAGPOINT, TAGPOINT_CLASSID_PLAYERSPAWN, {1, 0, 1}));
    auto* ladder = Add<GeomHelperObject>(OBJ_CLASSID_TAGPOINT, TAGPOINT_CLASSID_GEOMHELPER, {2, 0, 2});
    ladder->SetType(GEOMHELPER_LADDER);
    kept("GHLP", ladder);
    auto* wall = Add<GeomHelperObject>(OBJ_CLASSID_TAGPOINT, TAGPOINT_CLASSID_GEOMHELPER, {3, 0, 3});
    wall->SetType(GEOMHELPER_WALL);
    kept("SWAL", wall);
    auto* sound = Add<SoundObject>(OBJ_CLASSID_SOUND, 0, {6, 0, 6});
    sound->SetSoundName(0, "sounds:wind.ogg");
    kept("SNDS", sound);
    auto* trigger = Add<TriggerObject>(OBJ_CLASSID_TRIGGER, 0, {7, 0, 7});
    trigger->SetName("Gate01");
    trigger->SetScriptPath("");
    kept("TRGR", trigger);
    auto* entity = Add<EntityObject>(OBJ_CLASSID_ENTITY, 0, {8, 0, 8});
    entity->SetTemplatePath("Soldiers\\Guard");
    kept("ENTY", entity);
    Add<EntityObject>(OBJ_CLASSID_ENTITY, 0, {9, 0, 9})->SetLayer(hidden);
    AddArea("Patrol", {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}}, true);
    AddArea("Yard", {{0, 0, 0}, {20, 0, 0}, {20, 0, 20}, {0, 0, 20}}, false);
    AddArea("Hidden path", {{0, 0, 0}, {5, 0, 0}}, true)->SetLayer(hidden);
    AddHelper("physics_water", HELPER_BOX, {0, -5, 0}, {10, 2, 10}, "ocean=TRUE,density=2");
    AddHelper("physics_water", HELPER_BOX, {0, -9, 0}, {1, 1, 1})->SetLayer(hidden);

    ASSERT_TRUE(ExportToGame(*world)) << log.m_text;
    EXPECT_TRUE(log.Has("WARNING: No model defined for brush <" + std::string(modelless->GetName()) + ">"));
    const Qwd::File file = Read();
    EXPECT_EQ(file.magic, kMissionMagic);
    EXPECT_EQ(file.version, kMissionVersion);

    // The frame's order; a kind list without exported objects is left out.
    const std::vector<std::string> order = {"PROP", "MISS", "ENVS", "BRSH", "ACLS", "AI  ", "TAGP", "GHLP", "SWAL",
                                            "ENTY", "TRGR", "SNDS", "ELIB", "PTCL", "FLAR", "LITS", "PRJL", "PATH",
                                            "AREA", "PHSC"};
    std::vector<size_t> positions;
    for (const std::string& name : Names(file)) {
        const auto at = std::find(order.begin(), order.end(), name);
        ASSERT_NE(at, order.end()) << "unexpected chunk " << name;
        positions.push_back(size_t(at - order.begin()));
    }
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()) &&
                std::adjacent_find(positions.begin(), positions.end()) == positions.end());
    const std::vector<std::string> names = Names(file);
    for (const char* always : {"PROP", "MISS", "ACLS", "AI  ", "PHSC", "ELIB", "PTCL", "FLAR", "PRJL"})
        EXPECT_TRUE(std::count(names.begin(), names.end(), always)) << always;

    for (const auto& [id, objects] : expected) {
        const Qwd::Chunk* chunk = Qwd::FindChunk(file, id);
        std::vector<uint8_t> records;
        int count = 0;
        for (ObjectClass* o : objects) {
            const std::vector<uint8_t> r = RecordOf(o);
            count += !r.empty();
            records.insert(records.end(), r.begin(), r.end());
        }
        ASSERT_GT(count, 0) << Qwd::ChunkName(id) << ": the fixture's object does not export\n" << log.m_text;
        ASSERT_NE(chunk, nullptr) << Qwd::ChunkName(id);
        Qwd::ListHead head;
        ASSERT_TRUE(Qwd::ReadListHead(*chunk, file.order, head));
        EXPECT_EQ(head.count, count) << Qwd::ChunkName(id);
        EXPECT_EQ(head.version, objects.front()->GetExportVersion()) << Qwd::ChunkName(id);
        EXPECT_EQ(Tail(chunk->payload, records.size()), records) << Qwd::ChunkName(id);
    }
    for (ObjectClass* o : refused)
        EXPECT_TRUE(RecordOf(o).empty());
    for (const uint32_t list : {Qwd::Id("PRJL"), Qwd::Id("PTCL"), Qwd::Id("FLAR")}) {
        Qwd::ListHead head;
        ASSERT_TRUE(Qwd::ReadListHead(*Qwd::FindChunk(file, list), file.order, head));
        EXPECT_EQ(head.count, 1) << Qwd::ChunkName(list);
    }
    // The effect library: one entry, the padded name, then the converted file.
    const Qwd::Chunk* elib = Qwd::FindChunk(file, Qwd::Id("ELIB"));
    ASSERT_NE(elib, nullptr);
    const std::vector<uint8_t> library(elib->payload.begin(), elib->payload.end());
    ASSERT_EQ(library.size(), 12u + 8 + 4 + 8 + 8);
    EXPECT_EQ(std::string(library.begin(), library.begin() + 4), "ZEFS");
    EXPECT_EQ(std::string(library.begin() + 12, library.begin() + 16), "ZEFX");
    EXPECT_EQ(library[20], 8u);
    EXPECT_EQ(std::string(library.begin() + 24, library.begin() + 32), std::string("fire\0\0\0\0", 8));

    // The brush list: count 1 (the brush without a model and the hidden one are not in it), the
    // light-switch count, then the one record.
    const Qwd::Chunk* brushes = Qwd::FindChunk(file, Qwd::Id("BRSH"));
    ASSERT_NE(brushes, nullptr);
    EXPECT_EQ(brushes->payload.size(), 12 + RecordOf(expected[Qwd::Id("BRSH")][0]).size());
    // The point light list: the effective count after its head.
    const Qwd::Chunk* lights = Qwd::FindChunk(file, Qwd::Id("LITS"));
    ASSERT_NE(lights, nullptr);
    EXPECT_EQ(lights->payload.size(), 12 + RecordOf(expected[Qwd::Id("LITS")][0]).size());

    Qwd::Paths paths, areas;
    ASSERT_TRUE(Qwd::ReadPaths(*Qwd::FindChunk(file, Qwd::Id("PATH")), file.order, true, paths));
    ASSERT_EQ(paths.paths.size(), 1u);
    EXPECT_EQ(paths.paths[0].name, "Patrol");
    EXPECT_EQ(paths.paths[0].numPoints, 3u);
    EXPECT_EQ(paths.points[3], 10.0f);
    ASSERT_TRUE(Qwd::ReadPaths(*Qwd::FindChunk(file, Qwd::Id("AREA")), file.order, false, areas));
    ASSERT_EQ(areas.paths.size(), 1u);
    EXPECT_EQ(areas.paths[0].numPoints, 4u);
    Qwd::Physics physics;
    ASSERT_TRUE(Qwd::ReadPhysics(*Qwd::FindChunk(file, Qwd::Id("PHSC")), file.order, physics));
    EXPECT_EQ(physics.version, 0x1001u);
    ASSERT_EQ(physics.water.size(), 1u);
    EXPECT_EQ(physics.water[0].flags, 1u);
    EXPECT_EQ(physics.water[0].density, 2.0f);
    EXPECT_EQ(physics.water[0].viscosity, 1.0f);
    EXPECT_EQ(physics.water[0].box[1], -7.0f);
    EXPECT_EQ(physics.water[0].box[4], -3.0f);
    Qwd::AIHelpers ai;
    ASSERT_TRUE(Qwd::ReadAIHelpers(*Qwd::FindChunk(file, Qwd::Id("AI  ")), file.order, ai));
    EXPECT_EQ(ai.version, 0x1005u);
    EXPECT_EQ(ai.quadBox[0], -500.0f);
    EXPECT_EQ(ai.quadBox[1], -1000.0f);
    EXPECT_EQ(ai.quadBox[4], 1000.0f);

    // The console form: the same chunks, heads and decoded blocks in big-endian order.
    std::vector<uint8_t> big;
    ASSERT_TRUE(ConvertWithMetaData(data, meta, big));
    EXPECT_NE(big, data);
    Qwd::File bigFile;
    std::string error;
    ASSERT_TRUE(Qwd::ReadFile(big, Qwd::Order::Big, bigFile, error)) << error;
    EXPECT_EQ(bigFile.magic, kMissionMagic);
    EXPECT_EQ(Names(bigFile), Names(file));
    for (size_t i = 0; i < file.chunks.size(); ++i) {
        EXPECT_EQ(bigFile.chunks[i].payload.size(), file.chunks[i].payload.size());
        Qwd::ListHead little, swapped;
        if (Qwd::IsObjectList(file.chunks[i].id)) {
            ASSERT_TRUE(Qwd::ReadListHead(bigFile.chunks[i], Qwd::Order::Big, swapped));
            ASSERT_TRUE(Qwd::ReadListHead(file.chunks[i], Qwd::Order::Little, little));
            EXPECT_EQ(swapped.count, little.count);
            EXPECT_EQ(swapped.version, little.version);
        }
    }
    Qwd::Paths bigPaths;
    ASSERT_TRUE(Qwd::ReadPaths(*Qwd::FindChunk(bigFile, Qwd::Id("PATH")), Qwd::Order::Big, true, bigPaths));
    EXPECT_EQ(bigPaths.points, paths.points);
    EXPECT_EQ(bigPaths.paths[0].name, "Patrol");
    Qwd::Physics bigPhysics;
    ASSERT_TRUE(Qwd::ReadPhysics(*Qwd::FindChunk(bigFile, Qwd::Id("PHSC")), Qwd::Order::Big, bigPhysics));
    EXPECT_EQ(bigPhysics.water[0].density, 2.0f);
    Qwd::AIHelpers bigAi;
    ASSERT_TRUE(Qwd::ReadAIHelpers(*Qwd::FindChunk(bigFile, Qwd::Id("AI  ")), Qwd::Order::Big, bigAi));
    EXPECT_EQ(bigAi.quadBox[3], 500.0f);
    // The effect library's words swapped, its name bytes kept.
    const Qwd::Chunk* bigLib = Qwd::FindChunk(bigFile, Qwd::Id("ELIB"));
    ASSERT_NE(bigLib, nullptr);
    EXPECT_EQ(bigLib->payload[23], 8u);
    EXPECT_EQ(std::string(bigLib->payload.begin() + 24, bigLib->payload.begin() + 28), "fire");
}

// A level with an object of every kind and every brush custom parameter kind, linked waypoints and a
// brush inside a visibility area, written through the mission's own traced writer: the export
// succeeds, the side file describes every byte, and each object's record written alone through a
// traced writer passes its type checks too.
TEST_F(MissionExportTest, EveryRecordWriterDescribesItsBytesInTheTrace)
{
    RegisterBrushCustomKinds();
    ClearWayPointGlobalLists();
    std::unique_ptr<VisAreaObject> made = MakeBoxVisArea({-20, -20, -20}, {20, 20, 20});
    VisAreaObject* area = made.get();
    area->SetName("Room");
    ASSERT_TRUE(world->AttachObject(made.release()));
    WorldBrush* inside = Place({0, 0, 0});
    WorldBrush* outside = Place({100, 0, 100});
    ASSERT_EQ(inside->GetVisArea(), area);
    ASSERT_EQ(outside->GetVisArea(), nullptr);
    for (int i = 0; i < GetCustomParamsKindCount(); ++i)
        if (std::unique_ptr<IBrushCustomParams> params = CreateCustomParams(GetCustomParamsKindName(i)))
            inside->AddCustomParam(std::move(params));
    EXPECT_GT(inside->GetNumCustomParams(), 0);

    for (const uint32_t kind : {LIGHT_POINT, LIGHT_PROJECTOR, LIGHT_ENV_SAMPLE})
        Add(OBJ_CLASSID_LIGHT, kind, {0, 5, float(kind)});
    for (const uint32_t kind : {TAGPOINT_CLASSID_PLAYERSPAWN, TAGPOINT_CLASSID_AIANCHOR, TAGPOINT_CLASSID_HELPER})
        Add(OBJ_CLASSID_TAGPOINT, kind, {1, 0, float(kind)});
    for (const uint32_t type : {GEOMHELPER_CLIMBER, GEOMHELPER_JUMPOVER, GEOMHELPER_LADDER, GEOMHELPER_PARAPET,
                                GEOMHELPER_WALL, GEOMHELPER_WALLCROUCH})
        Add<GeomHelperObject>(OBJ_CLASSID_TAGPOINT, TAGPOINT_CLASSID_GEOMHELPER, {2, 0, float(type)})->SetType(type);
    for (const uint32_t kind : {EFFECT_BASE, EFFECT_PARTICLE, EFFECT_FLARE, EFFECT_EXPLOSION})
        Add(OBJ_CLASSID_EFFECT, kind, {3, 0, float(kind)});
    Add<SoundObject>(OBJ_CLASSID_SOUND, 0, {6, 0, 6})->SetSoundName(0, "sounds:wind.ogg");
    auto* trigger = Add<TriggerObject>(OBJ_CLASSID_TRIGGER, 0, {7, 0, 7});
    trigger->SetName("Gate01");
    trigger->SetScriptPath("");
    Add<EntityObject>(OBJ_CLASSID_ENTITY, 0, {8, 0, 8})->SetTemplatePath("Soldiers\\Guard");
    Add(OBJ_CLASSID_OCCLUDER, 0, {9, 0, 9});
    AddArea("Patrol", {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}}, true);
    AddArea("Yard", {{0, 0, 0}, {20, 0, 0}, {20, 0, 20}, {0, 0, 20}}, false);
    AddHelper("physics_water", HELPER_BOX, {0, -5, 0}, {10, 2, 10}, "ocean=TRUE,density=2");
    // Two waypoints joined both ways: their link box goes to the WAYP chunk.
    std::vector<WayPointObject*> waypoints;
    for (const float x : {30.0f, 40.0f}) {
        auto* wp = Add<WayPointObject>(OBJ_CLASSID_WAYPOINT, 0, {x, 0, 30});
        ASSERT_NE(wp, nullptr);
        wp->GetDefaultFreeBox();
        waypoints.push_back(wp);
    }
    ASSERT_TRUE(waypoints[0]->AddLink(waypoints[1]));
    ASSERT_TRUE(waypoints[1]->AddLink(waypoints[0]));

    ASSERT_TRUE(ExportToGame(*world)) << log.m_text;
    EXPECT_FALSE(log.Has("do not describe")) << log.m_text;
    const Qwd::File file = Read();
    const std::vector<std::string> names = Names(file);
    for (const char* chunk : {"VISA", "BRSH", "WAYP", "LITS", "TAGP", "GHLP", "SWAL", "OCCL", "SNDS", "TRGR", "ENTY"})
        EXPECT_TRUE(std::count(names.begin(), names.end(), chunk)) << chunk;
    std::string error;
    EXPECT_TRUE(Qwd::CheckListHeads(file, error)) << error;
    std::vector<uint8_t> big;
    EXPECT_TRUE(ConvertWithMetaData(data, meta, big));

    // Each object's own record through a traced writer.
    for (uint32_t classId = OBJ_CLASSID_BRUSH; classId <= OBJ_CLASSID_LIGHT; ++classId)
        world->ForEachInList(classId, [&](ObjectClass* o) {
            MemoryExporter traced(true);
            o->ExportToGame(&traced);
            EXPECT_FALSE(traced.HasFailed()) << GetObjectClassName(classId) << " " << o->GetName() << ": "
                                             << traced.GetError();
        });

    // The brush record holds the index the export gave its area; outside an area it holds none.
    ASSERT_EQ(area->GetVisAreaExportIndex(), 0);
    const std::vector<uint8_t> inArea = RecordOf(inside);
    const std::vector<uint8_t> away = RecordOf(outside);
    area->SetExportIndex(-1);
    const std::vector<uint8_t> notNumbered = RecordOf(inside);
    area->SetExportIndex(3);
    const std::vector<uint8_t> third = RecordOf(inside);
    ASSERT_EQ(inArea.size(), notNumbered.size());
    ASSERT_EQ(inArea.size(), third.size());
    std::vector<size_t> changed;
    for (size_t i = 0; i < inArea.size(); ++i)
        if (inArea[i] != notNumbered[i])
            changed.push_back(i);
    ASSERT_EQ(changed.size(), 4u);
    const size_t at = changed[0];
    EXPECT_EQ(std::vector<uint8_t>(inArea.begin() + ptrdiff_t(at), inArea.begin() + ptrdiff_t(at) + 4),
              (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(notNumbered.begin() + ptrdiff_t(at), notNumbered.begin() + ptrdiff_t(at) + 4),
              (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(third[at], 3);
    ASSERT_GT(away.size(), 4u);
    const Qwd::Chunk* brushes = Qwd::FindChunk(file, Qwd::Id("BRSH"));
    ASSERT_NE(brushes, nullptr);
    const auto found = std::search(brushes->payload.begin(), brushes->payload.end(), inArea.begin(), inArea.end());
    EXPECT_NE(found, brushes->payload.end()) << "the mission holds the brush with its area's index";
    ClearWayPointGlobalLists();
}

// A level without objects: header, PROP, MISS, ACLS, the AI chunk with the default quadtree box and
// no helpers, PHSC with both counts 0.
TEST_F(MissionExportTest, EmptyLevelWritesTheFixedChunksOnly)
{
    ASSERT_TRUE(ExportToGame(*world)) << log.m_text;
    const Qwd::File file = Read();
    EXPECT_EQ(Names(file), (std::vector<std::string>{"PROP", "MISS", "ACLS", "AI  ", "PHSC"}));
    Qwd::AIHelpers ai;
    ASSERT_TRUE(Qwd::ReadAIHelpers(*Qwd::FindChunk(file, Qwd::Id("AI  ")), file.order, ai));
    EXPECT_EQ(ai.obstacles + ai.visionBlockers + ai.soundFaders + ai.hideBoxes, 0);
    Qwd::Physics physics;
    ASSERT_TRUE(Qwd::ReadPhysics(*Qwd::FindChunk(file, Qwd::Id("PHSC")), file.order, physics));
    EXPECT_TRUE(physics.water.empty());
    EXPECT_EQ(physics.pathIndices, 0);
}

// A list tested only for emptiness is written with count 0 when all its objects are left out; the
// version of a general list comes from its first object, excluded or not.
TEST_F(MissionExportTest, ListOfLeftOutObjectsKeepsItsChunkWithCountZero)
{
    WorldBrush* brush = Place({0, 0, 0});
    brush->SetLayer(hidden);
    ASSERT_TRUE(ExportToGame(*world));
    const Qwd::File file = Read();
    const Qwd::Chunk* chunk = Qwd::FindChunk(file, Qwd::Id("BRSH"));
    ASSERT_NE(chunk, nullptr);
    Qwd::ListHead head;
    ASSERT_TRUE(Qwd::ReadListHead(*chunk, file.order, head));
    EXPECT_EQ(head.count, 0);
    EXPECT_EQ(head.version, brush->GetExportVersion());
    EXPECT_EQ(chunk->payload.size(), 12u);
}

// Defaults are not written, changed values are, and the shaders list is the setting's.
TEST_F(MissionExportTest, ParameterTreeWritesChangedValuesOnly)
{
    struct Case {
        const char* camBias;
        const char* litBias;
        const char* shaders;
        bool hasCam, hasLit;
    };
    for (const Case& c : {Case{"500", "100", "shaders:Shaders.zintvs", false, false},
                          Case{"650", "100", "shaders:Other.zintvs", true, false},
                          Case{"500", "80.5", "shaders:Shaders.zintvs", false, true}}) {
        r_shadowsplitcambias.SetFloat(std::stof(c.camBias));
        r_shadowsplitlightbias.SetFloat(std::stof(c.litBias));
        ScopedVar shaders(g_shaders, c.shaders);
        ASSERT_TRUE(ExportToGame(*world));
        const Qwd::File file = Read();
        const Qwd::Chunk* prop = Qwd::FindChunk(file, Qwd::Id("PROP"));
        ASSERT_NE(prop, nullptr);
        Script tree;
        ASSERT_TRUE(tree.ReadBytes(prop->payload.data(), prop->payload.size(), false));
        const Script* env = tree.FindBlock("Env");
        ASSERT_NE(env, nullptr);
        const auto key = [](const Script* block, const char* name) -> const ScriptKey* {
            for (const auto& k : block->Keys())
                if (k->GetName() == name)
                    return k.get();
            return nullptr;
        };
        EXPECT_EQ(key(env, "ShadowCamBias") != nullptr, c.hasCam) << c.camBias;
        EXPECT_EQ(key(env, "ShadowLitBias") != nullptr, c.hasLit) << c.litBias;
        if (c.hasCam)
            EXPECT_EQ(key(env, "ShadowCamBias")->Values().front()->floatValue, std::stof(c.camBias));
        if (c.hasLit)
            EXPECT_EQ(key(env, "ShadowLitBias")->Values().front()->floatValue, std::stof(c.litBias));
        const Script* render = tree.FindBlock("RenderProp");
        ASSERT_NE(render, nullptr);
        ASSERT_NE(key(render, "shaders"), nullptr);
        EXPECT_EQ(key(render, "shaders")->Values().front()->text, c.shaders);
        // A World without a quadtree writes no QuadTree block; this one has one.
        ASSERT_NE(tree.FindBlock("QuadTree"), nullptr);
        EXPECT_EQ(key(tree.FindBlock("QuadTree"), "AreaWidth")->Values().front()->floatValue, 1000.0f);
        EXPECT_EQ(key(env->FindBlock("SunLight"), "HasOutdoor"), nullptr);
    }
    r_shadowsplitcambias.SetFloat(500.0f);
    r_shadowsplitlightbias.SetFloat(100.0f);
}

// The ocean block: none while the ocean is off; when on, every key in the game's order with the
// level's values (the angle as a ground-plane direction, colours as four ints).
TEST_F(MissionExportTest, OceanBlockFollowsTheLevelsOceanSettings)
{
    OceanParams& ocean = world->GetLevelFiles().m_Ocean;
    const auto prop = [&] {
        EXPECT_TRUE(ExportToGame(*world));
        const Qwd::File file = Read();
        const Qwd::Chunk* chunk = Qwd::FindChunk(file, Qwd::Id("PROP"));
        auto tree = std::make_unique<Script>();
        EXPECT_NE(chunk, nullptr);
        if (chunk)
            EXPECT_TRUE(tree->ReadBytes(chunk->payload.data(), chunk->payload.size(), false));
        return tree;
    };
    EXPECT_EQ(prop()->FindBlock("Ocean"), nullptr);

    ocean.SetU32(OceanParams::OCEAN_ENABLED, 1);
    ocean.SetFloat(0, 90.0f);
    ocean.SetFloat(1, 3.25f);
    ocean.SetFloat(29, 0.75f);
    ocean.SetU32(OceanParams::WATER_FOG_COLOR, 0x80102030);
    const auto tree = prop();
    const Script* block = tree->FindBlock("Ocean");
    ASSERT_NE(block, nullptr);
    std::vector<std::string> names;
    for (const auto& k : block->Keys())
        names.push_back(k->GetName());
    const std::vector<std::string> order = {
        "WaveDirection", "WaveAmplitude", "WaveSpeed", "WindSpeed", "WaveLength", "HorisontNear", "HorisontFar",
        "HorisontFactor", "HorisontFogNear", "HorisontFogFar", "HorisontFogFactor", "SunVirtualPosition",
        "SunSpecularColor", "SunGlowFactor", "SkyGlowFactor", "ShoreFoamAmount", "ShoreSoftLineValue",
        "ShoreFoamDepthLevel", "NormalMapFactor", "NormalGeomFactor", "WaterFogColor", "WaterFogDepthFactor",
        "SunSpecStrength", "SunSpecGloss", "ReflectionFactor", "RefractionFactor", "WaterFoamFactor",
        "WaterFoamAmount", "WaterFoamColor"};
    EXPECT_EQ(names, order);
    const auto values = [&](const char* name) {
        std::vector<double> out;
        for (const auto& k : block->Keys())
            if (k->GetName() == name)
                for (const auto& v : k->Values())
                    out.push_back(v->type == T_INT ? double(v->intValue) : double(v->floatValue));
        return out;
    };
    const std::vector<double> direction = values("WaveDirection");
    ASSERT_EQ(direction.size(), 3u);
    EXPECT_NEAR(direction[0], 0.0, 1e-6);
    EXPECT_EQ(direction[1], 0.0);
    EXPECT_NEAR(direction[2], 1.0, 1e-6);
    EXPECT_EQ(values("WaveAmplitude"), std::vector<double>{3.25});
    EXPECT_EQ(values("HorisontFogFar"), std::vector<double>{0.75});
    EXPECT_EQ(values("SunVirtualPosition"), (std::vector<double>{-0.7f, 0.02f, -0.7f}));
    EXPECT_EQ(values("WaterFogColor"), (std::vector<double>{0x10, 0x20, 0x30, 0x80}));
    EXPECT_EQ(values("WaterFoamColor"), (std::vector<double>{255, 255, 255, 255}));
}

// No mission name, a folder that cannot be made, a mission file that cannot be made, a full disk half
// way and a failed write: false, the old pair as it was, the current directory unchanged.
TEST_F(MissionExportTest, FailedExportKeepsTheOldPairAndTheCurrentDirectory)
{
    Place({0, 0, 0});
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* warning;
    };
    const fs::path folder = dir / "Levels" / "Test";
    const std::vector<Case> cases = {
        {"no mission name", [&] { world->SetMissionName(""); }, "WARNING: Mission name not defined"},
        {"mission name with a folder", [&] { world->SetMissionName("../Outside"); }, "is not a folder name"},
        {"folder cannot be made",
         [&] {
             g_gamedir.SetString((dir.string() + "/NoSuchGame/").c_str());
         },
         "WARNING: Failed to create mission directory <"},
        {"mission file cannot be made", [] { HostSeamFail(HostStep::OpenForWrite, 1); }, "WARNING: Failed to open file <"},
        {"full disk half way",
         [&] {
             fs::remove(Mission());
             fs::create_symlink("/dev/full", Mission());
         },
         "WARNING: Failed to write file <"},
        {"write fails half way", [] { HostSeamFail(HostStep::Write, 2); }, "WARNING: Failed to write file <"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        WriteText(Mission(), "old mission");
        WriteText(Meta(), "old side file");
        world->SetMissionName("Test");
        g_gamedir.SetString((dir.string() + "/").c_str());
        log.m_text.clear();
        HostSeamReset();
        c.arrange();
        const bool symlinked = fs::is_symlink(Mission());
        EXPECT_FALSE(ExportToGame(*world));
        HostSeamReset();
        EXPECT_TRUE(log.Has(c.warning)) << log.m_text;
        EXPECT_FALSE(log.Has("Finished exporting"));
        if (symlinked)
            EXPECT_TRUE(fs::is_symlink(Mission()));
        else
            EXPECT_EQ(TextOf(Mission()), "old mission");
        EXPECT_EQ(TextOf(Meta()), "old side file");
        EXPECT_EQ(CurrentDirectory(), cwd);
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(folder))
            left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"Test.QWD", "Test.QWD.meta"})) << "temporary files left";
    }
    // And the export that works replaces both.
    fs::remove(Mission());
    ASSERT_TRUE(ExportToGame(*world));
    EXPECT_NE(TextOf(Mission()), "old mission");
    EXPECT_NE(TextOf(Meta()), "old side file");
}

// Paths keep two points, areas need three; a name of 32 characters is cut to 31 without a warning,
// a longer one is cut with one; vector maps and animation curves are not areas.
TEST_F(MissionExportTest, PathsAndAreasOfTheAIAreas)
{
    const std::string name32(32, 'p'), name40(40, 'q');
    AddArea(name32.c_str(), {{0, 0, 0}, {1, 0, 0}}, true);
    AddArea(name40.c_str(), {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}}, true)->SetClosedPath(true);
    AddArea("Short path", {{0, 0, 0}}, true);
    AddArea("Thin area", {{0, 0, 0}, {1, 0, 0}}, false);
    AddArea("Map", {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}}, false)->SetVectorMap(true);
    AIAreaObject* moved = AddArea("Area", {{0, 0, 0}, {2, 0, 0}, {2, 0, 2}}, false);
    const Vector3 offset(100, 0, 0);
    moved->SetPosition(&offset);

    std::vector<MissionPathRecord> paths, areas;
    std::vector<Vector3> pathPoints, areaPoints;
    ExportPaths(*world, paths, pathPoints);
    ExportAreas(*world, areas, areaPoints);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(std::string(paths[0].name), name32.substr(0, 31));
    EXPECT_FALSE(paths[0].closed);
    EXPECT_EQ(std::string(paths[1].name), name40.substr(0, 31));
    EXPECT_TRUE(paths[1].closed);
    EXPECT_EQ(paths[1].firstPoint, 2u);
    EXPECT_EQ(pathPoints.size(), 5u);
    EXPECT_FALSE(log.Has("Path name <" + name32));
    EXPECT_TRUE(log.Has("WARNING: Path name <" + name40 + "> longer than 32 characters. Became <" + name40.substr(0, 31)));
    EXPECT_TRUE(log.Has("WARNING: Invalid points count for path <Short path>"));
    EXPECT_TRUE(log.Has("WARNING: Invalid points count for area <Thin area>"));
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0].numPoints, 3u);
    ASSERT_EQ(areaPoints.size(), 3u);
    // World space: the area's points moved with it.
    float minX = areaPoints[0].x;
    for (const Vector3& p : areaPoints)
        minX = std::min(minX, p.x);
    EXPECT_GT(minX, 90.0f);
}

// The water command's items, by name without regard to case.
TEST_F(MissionExportTest, WaterCommands)
{
    struct Case {
        const char* text;
        uint32_t flags;
        float density, viscosity;
        const char* warning;
    };
    for (const Case& c : {Case{"ocean=TRUE,density=2", 1, 2.0f, 1.0f, nullptr},
                          Case{"Viscosity=0.25, ocean=false", 0, 1.0f, 0.25f, nullptr}, Case{"", 0, 1.0f, 1.0f, nullptr},
                          Case{"density", 0, 1.0f, 1.0f, "WARNING: no density arg value at command <density>"},
                          Case{"ocean", 0, 1.0f, 1.0f, "WARNING: no ocean arg value at command <ocean>"},
                          Case{"viscosity=,ocean=true", 1, 1.0f, 1.0f, "WARNING: no viscosity arg value"},
                          Case{"density=3,=4", 0, 1.0f, 1.0f, "WARNING: Can't parse water command <density=3,=4>"},
                          Case{"colour=red,density=0.5", 0, 0.5f, 1.0f, nullptr}}) {
        log.m_text.clear();
        const WaterSettings w = ParseWaterCommand(c.text);
        EXPECT_EQ(w.flags, c.flags) << c.text;
        EXPECT_EQ(w.density, c.density) << c.text;
        EXPECT_EQ(w.viscosity, c.viscosity) << c.text;
        if (c.warning)
            EXPECT_TRUE(log.Has(c.warning)) << c.text << ": " << log.m_text;
        else
            EXPECT_EQ(log.m_text.find("WARNING"), std::string::npos) << c.text << ": " << log.m_text;
    }
}

// The AI helper blocks: an "ai_quadtree" box replaces the default box; obstacles, blockers, faders and
// hide boxes are counted by purpose and shape, helpers of the left-out layer not at all.
TEST_F(MissionExportTest, AIHelperBlocks)
{
    AddHelper("ai_quadtree", HELPER_BOX, {10, 0, 0}, {50, 5, 60});
    AddHelper("AI_Dynamic_Obstacle", HELPER_BOX, {0, 0, 0}, {1, 1, 1}, "DOOR");
    AddHelper("ai_block_vision_box", HELPER_SPHERE, {0, 0, 0}, {3, 3, 3});
    AddHelper("ai_block_vision_box", HELPER_BOX, {0, 0, 0}, {3, 3, 3});
    AddHelper("ai_sound_fader", HELPER_SPHERE, {0, 0, 0}, {4, 4, 4}, "0.5")->SetCustom(2, "music");
    AddHelper("ai_sound_fader", HELPER_BOX, {0, 0, 0}, {4, 4, 4});   // a box is no fader
    AddHelper("ai_hide_body_box", HELPER_BOX, {0, 0, 0}, {1, 1, 1})->SetLayer(hidden);
    ASSERT_TRUE(ExportToGame(*world));
    const Qwd::File file = Read();
    Qwd::AIHelpers ai;
    ASSERT_TRUE(Qwd::ReadAIHelpers(*Qwd::FindChunk(file, Qwd::Id("AI  ")), file.order, ai));
    EXPECT_EQ(ai.quadBox[0], -40.0f);
    EXPECT_EQ(ai.quadBox[1], -5.0f);
    EXPECT_EQ(ai.quadBox[5], 60.0f);
    EXPECT_EQ(ai.obstacles, 1);
    EXPECT_EQ(ai.visionBlockers, 2);
    EXPECT_EQ(ai.soundFaders, 1);
    EXPECT_EQ(ai.hideBoxes, 0);
}

} // namespace Zint::Test

namespace Zint::Test {

// The test reader on a written file cut at every length, and with a wrong magic or a count that runs
// past the end: refused with a message, never read past its bytes.
TEST_F(MissionExportTest, ReaderRefusesCutAndDamagedFiles)
{
    Place({0, 0, 0});
    AddArea("Patrol", {{0, 0, 0}, {10, 0, 0}}, true);
    ASSERT_TRUE(ExportToGame(*world));
    Read();
    for (size_t cut = 0; cut < data.size(); ++cut) {
        const std::vector<uint8_t> part(data.begin(), data.begin() + ptrdiff_t(cut));
        Qwd::File file;
        Qwd::Trace trace;
        std::string error;
        EXPECT_FALSE(Qwd::ReadTrace(meta, part, trace, error)) << cut;
        if (Qwd::ReadFile(part, Qwd::Order::Little, file, error))
            (void)Qwd::Describe(file);   // a cut between chunks reads as a shorter file
        else
            EXPECT_FALSE(error.empty());
    }
    for (size_t cut = 8; cut < meta.size(); ++cut) {
        Qwd::Trace trace;
        std::string error;
        EXPECT_FALSE(Qwd::ReadTrace(std::span(meta).first(cut), data, trace, error)) << cut;
    }
    std::vector<uint8_t> damaged = data;
    damaged[0] ^= 0xFF;
    Qwd::File file;
    std::string error;
    EXPECT_FALSE(Qwd::ReadFile(damaged, Qwd::Order::Little, file, error));
    EXPECT_NE(error.find("wrong magic"), std::string::npos);
    // The PATH point count set past the end of its chunk.
    ASSERT_TRUE(Qwd::ReadFile(data, Qwd::Order::Little, file, error));
    const Qwd::Chunk* path = Qwd::FindChunk(file, Qwd::Id("PATH"));
    ASSERT_NE(path, nullptr);
    damaged = data;
    damaged[path->offset + 8 + 3] = 0x7F;
    ASSERT_TRUE(Qwd::ReadFile(damaged, Qwd::Order::Little, file, error));
    Qwd::Paths paths;
    EXPECT_FALSE(Qwd::ReadPaths(*Qwd::FindChunk(file, Qwd::Id("PATH")), file.order, true, paths));

    // An object list whose count its chunk cannot hold, up to the largest count.
    ASSERT_TRUE(Qwd::ReadFile(data, Qwd::Order::Little, file, error));
    EXPECT_TRUE(Qwd::CheckListHeads(file, error)) << error;
    const Qwd::Chunk* brushes = Qwd::FindChunk(file, Qwd::Id("BRSH"));
    ASSERT_NE(brushes, nullptr);
    const size_t countAt = brushes->offset + 8;
    const uint32_t fits = uint32_t((brushes->payload.size() - 8) / Qwd::kSmallestListRecord);
    for (const uint32_t count : {fits + 1, 0x10000u, 0x7FFFFFFFu}) {
        SCOPED_TRACE(count);
        damaged = data;
        for (int k = 0; k < 4; ++k)
            damaged[countAt + size_t(k)] = uint8_t(count >> (8 * k));
        ASSERT_TRUE(Qwd::ReadFile(damaged, Qwd::Order::Little, file, error));
        Qwd::ListHead head;
        EXPECT_FALSE(Qwd::ReadListHead(*Qwd::FindChunk(file, Qwd::Id("BRSH")), file.order, head));
        EXPECT_FALSE(Qwd::CheckListHeads(file, error));
        EXPECT_NE(error.find("BRSH"), std::string::npos) << error;
    }
}

} // namespace Zint::Test
