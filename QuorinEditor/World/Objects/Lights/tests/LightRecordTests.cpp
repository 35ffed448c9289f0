// Lights: the kind factory, the store record of every version, the export header and flags, copying,
// the point light's record, export and render record.
#include "World/Objects/Lights/tests/LightTestHelpers.h"

#include "Kernel/MemoryExporter.h"
#include "World/World.h"

#include "Kernel/tests/ReportRecorder.h"
#include "World/LevelFiles.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace Zint::Test {
namespace {

class LightRecordTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterLightKinds(); }
    void TearDown() override { UnregisterObjectFactory(OBJ_CLASSID_LIGHT); }
};

TEST_F(LightRecordTest, KindFactoryMakesTheClassesAndKindsTwoAndFourBecomePlainLights)
{
    const struct {
        uint32_t kind;
        uint32_t made;
        const char* name;
        const char* model;
    } cases[] = {
        {0, 0, "Light", "editor:EditorModels\\Explosion.zmf"},
        {1, 1, "PointLight", "editor:EditorModels\\PointLight.zmf"},
        {2, 0, "SpotLight", "editor:EditorModels\\Explosion.zmf"},
        {3, 3, "ProjectorLight", "editor:EditorModels\\Explosion.zmf"},
        {4, 0, "DirectLight", "editor:EditorModels\\Explosion.zmf"},
        {5, 5, "EnvSample", "editor:EditorModels\\Explosion.zmf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        std::unique_ptr<ObjectClass> object = CreateObject(OBJ_CLASSID_LIGHT, c.kind);
        auto* light = dynamic_cast<LightObject*>(object.get());
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(light->GetKind(), c.made);
        EXPECT_EQ(GetStoredKind(light), c.made);   // what the level file writes before the record
        EXPECT_EQ(light->GetClassID(), uint32_t(OBJ_CLASSID_LIGHT));
        EXPECT_STREQ(light->GetScriptClassName(), "light");
        EXPECT_STREQ(LightObject::GetKindName(c.kind), c.name);
        EXPECT_STREQ(LightObject::GetKindEditorModel(c.kind), c.model);
        EXPECT_STREQ(light->GetDisplayName(), LightObject::GetKindName(c.made));
        EXPECT_EQ(light->GetQuadTreeChannel(), 1u);
        EXPECT_EQ(light->GetQuadTreeEntry().m_FlagMask, 2048u);
    }
    // A kind the files never store is a damaged record: no light is made of it.
    EXPECT_EQ(CreateObject(OBJ_CLASSID_LIGHT, 7), nullptr);
    EXPECT_STREQ(LightObject::GetKindName(7), "Light");
    // Point lights and projectors belong to their visibility area; plain lights stay outdoor only.
    EXPECT_FALSE(LightObject::Create(1)->IsOutdoorOnly());
    EXPECT_FALSE(LightObject::Create(3)->IsOutdoorOnly());
    EXPECT_TRUE(LightObject::Create(0)->IsOutdoorOnly());
    EXPECT_EQ(LightObject::Create(5)->GetColor(), 0xFF80FF00u);
}

// A light record of one version, built by hand after the drawable record of `base`.
std::vector<uint8_t> HandBuilt(LightObject& base, uint32_t version, uint32_t flags)
{
    Bytes b;
    b.Raw(WriteToBytes([&](FILE* f) { return base.DrawObject::Serialize(f, true); }));
    b.U32(version).U32(flags).U32(0x41424344u).F32(1234.0f).U32(77);
    b.F32(0.25f).F32(0.5f).F32(0.75f).F32(1.0f).F32(3.0f).F32(4.0f);
    if (version < 2)
        b.U32(0xDEADBEEFu);
    else
        b.F32(5.0f).F32(6.0f).F32(7.0f);
    if (version >= 3)
        b.F32(8.0f);
    if (flags & LIGHT_CUSTOM_BOX)
        b.F32(-1).F32(-2).F32(-3).F32(1).F32(2).F32(3);
    if (version >= 1)
        b.U8(0);
    if (version >= 4)
        b.F32(0.5f);
    if (version >= 1 && version != 4)
        b.U32(0);   // an empty brush link
    return b.data;
}

TEST_F(LightRecordTest, EveryStoreVersionReadsItsFieldsAndNoByteMore)
{
    for (uint32_t version = 0; version <= 5; ++version)
        for (uint32_t flags : {0x1u, 0x1u | LIGHT_CUSTOM_BOX}) {
            SCOPED_TRACE(testing::Message() << "version " << version << " flags " << flags);
            LightObject base;
            base.SetName("Lamp");
            const std::vector<uint8_t> bytes = HandBuilt(base, version, flags);
            LightObject light;
            long consumed = 0;
            ASSERT_TRUE(ReadFromBytes(light, bytes, &consumed));
            EXPECT_EQ(size_t(consumed), bytes.size());
            EXPECT_EQ(light.GetLightFlags(), flags | LIGHT_RECORD_DIRTY);
            EXPECT_EQ(light.GetUniqueId(), 0x41424344u);
            EXPECT_EQ(light.m_PhotonEnergy, 1234.0f);
            EXPECT_EQ(light.m_PhotonsCount, 77);
            EXPECT_EQ(light.m_Specular[2], 0.75f);
            EXPECT_EQ(light.m_SpecPower, 3.0f);
            EXPECT_EQ(light.m_LightmapPower, 4.0f);
            // Versions 0 and 1 keep the default biases (their one value in place of the three is skipped).
            EXPECT_EQ(light.m_HWSlopeBias, version >= 2 ? 5.0f : 2.0f);
            EXPECT_EQ(light.m_DepthBias, version >= 2 ? 6.0f : 0.0009f);
            EXPECT_EQ(light.m_HWDepthBias, version >= 2 ? 7.0f : 0.00015f);
            LuaValue skin;
            EXPECT_EQ(light.GetProperty(skin, 30).ToFloat(), version >= 3 ? 8.0f : 1.0f);
            EXPECT_EQ(light.m_ShowRadius, version >= 1 ? 0 : 1);
            EXPECT_EQ(light.m_AILightFactor, version >= 4 ? 0.5f : 1.0f);
            if (flags & LIGHT_CUSTOM_BOX) {
                EXPECT_EQ(light.m_CustomBox.min.y, -2.0f);
                EXPECT_EQ(light.m_CustomBox.max.z, 3.0f);
            }
        }
}

TEST_F(LightRecordTest, WritingGivesVersionFiveAndAFutureVersionIsRefused)
{
    LightObject light;
    light.SetName("Lamp");
    const size_t prefix = WriteToBytes([&](FILE* f) { return light.DrawObject::Serialize(f, true); }).size();
    std::vector<uint8_t> bytes = RecordOf(light);
    // Version, flags, code, energy, count, specular, powers, three biases, skin, show radius, AI
    // factor, empty link; no box bytes without CustomBBox.
    ASSERT_EQ(bytes.size(), prefix + 4 * 15 + 1 + 4 + 4);
    EXPECT_EQ(U32At(bytes, prefix), 5u);
    EXPECT_EQ(U32At(bytes, prefix + 4), kDefaultLightFlags);

    light.SetLightFlag(LIGHT_CUSTOM_BOX, true);
    EXPECT_EQ(RecordOf(light).size(), bytes.size() + 24);

    bytes[prefix] = 6;
    ScopedCollect log;
    LightObject other;
    EXPECT_FALSE(ReadFromBytes(other, bytes));
    EXPECT_TRUE(log.Saw("WARNING: Invalid store version for light 6"));
}

TEST_F(LightRecordTest, StoreAndExportOrderTheDepthBiasesDifferently)
{
    PointLightObject light;
    light.SetName("Lamp");
    light.m_HWSlopeBias = 1.0f;
    light.m_DepthBias = 2.0f;
    light.m_HWDepthBias = 3.0f;
    const size_t prefix = WriteToBytes([&](FILE* f) { return light.DrawObject::Serialize(f, true); }).size();
    const std::vector<uint8_t> stored = RecordOf(light);
    // Store: slope, depth, hardware depth after version, flags, code, energy, count, specular, two powers.
    const size_t biases = prefix + 4 * 11;
    EXPECT_EQ(FloatAt(stored, biases), 1.0f);
    EXPECT_EQ(FloatAt(stored, biases + 4), 2.0f);
    EXPECT_EQ(FloatAt(stored, biases + 8), 3.0f);

    MemoryExporter exporter;
    light.ExportHeader(exporter);
    const std::vector<uint8_t>& out = exporter.GetBytes();
    // Export: kind, name (u16 length, "Lamp", NUL), handle, code, flags, position, two colours, power,
    // then slope, hardware depth, depth.
    const size_t at = 4 + 2 + 5 + 4 * 3 + 12 + 32 + 4;
    EXPECT_EQ(U32At(out, 0), 1u);
    EXPECT_EQ(U32At(out, 4 + 2 + 5), light.GetHandle());
    EXPECT_EQ(FloatAt(out, at), 1.0f);
    EXPECT_EQ(FloatAt(out, at + 4), 3.0f);
    EXPECT_EQ(FloatAt(out, at + 8), 2.0f);
    EXPECT_EQ(FloatAt(out, at + 12), 1.0f);   // skin multiplier
    EXPECT_EQ(FloatAt(out, at + 16), 1.0f);   // AI factor, no box before it
    EXPECT_EQ(out.size(), at + 20);
}

TEST_F(LightRecordTest, ExportFlagsTakeOneBitEachAndThePointLightAddsItsOwn)
{
    LightObject light;
    light.SetLightFlags(0xFFFFFFFFu);
    EXPECT_EQ(light.GetReadyExportFlags(), 0x3FFu);
    const struct {
        uint32_t from, to;
    } bits[] = {{0x1, 0x1},     {0x10, 0x2},    {0x40, 0x4},     {0x100, 0x8},    {0x200, 0x10},
                {0x400, 0x20},  {0x2000, 0x40}, {0x4000, 0x80},  {0x8000, 0x100}, {0x10000, 0x200},
                {0x2, 0},       {0x4, 0},       {0x80, 0},       {0x20000, 0},    {0x2000000, 0}};
    for (const auto& b : bits) {
        light.SetLightFlags(b.from);
        EXPECT_EQ(light.GetReadyExportFlags(), b.to) << std::hex << b.from;
    }

    PointLightObject point;
    point.SetLightFlags(LIGHT_AFFECT_AREA_ONLY | LIGHT_USE_SHADOW_MASK);
    point.m_ShadowFaces = 0x5;   // X+ and Y+
    EXPECT_EQ(point.GetReadyExportFlags(), 0x10u | 0x40000u | 0x400u | 0x1000u);
    point.m_ShadowFaces = 0;   // no face: the area bit goes
    EXPECT_EQ(point.GetReadyExportFlags(), 0x40000u);
    point.m_BlinkPowerAdd = 1.0f;
    point.m_BlinkTimeConst = 0.5f;
    EXPECT_EQ(point.GetReadyExportFlags(), 0x40000u | 0x10000u);
}

TEST_F(LightRecordTest, CloneKeepsTheCodeButNotTheAIFactorNorTheLink)
{
    PointLightObject source;
    source.SetName("Lamp");
    source.SetUniqueId(0x4C414D50u);
    source.m_AILightFactor = 0.25f;
    source.m_Radius = 55.0f;
    source.m_LightMask = 0x6;
    source.m_SpecPower = 9.0f;
    LightObject brush;
    source.m_LinkedBrush.SetTarget(&brush);
    source.SetLightFlags(LIGHT_ENABLED);
    std::unique_ptr<ObjectClass> copy = source.Clone();
    auto* clone = dynamic_cast<PointLightObject*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetUniqueId(), 0x4C414D50u);
    EXPECT_EQ(clone->m_AILightFactor, 1.0f);
    EXPECT_TRUE(clone->m_LinkedBrush.IsEmpty());
    EXPECT_EQ(clone->m_Radius, 55.0f);
    EXPECT_EQ(clone->m_LightMask, 0x6u);
    EXPECT_EQ(clone->m_SpecPower, 9.0f);
    EXPECT_EQ(clone->GetLightFlags(), LIGHT_ENABLED | LIGHT_RECORD_DIRTY);
}

TEST_F(LightRecordTest, PointLightRecordWritesOnlyWhatDiffersFromTheDefaults)
{
    PointLightObject light;
    light.SetName("Lamp");
    const size_t base = RecordOf(light).size() - 4 * 7;
    std::vector<uint8_t> bytes = RecordOf(light);
    // A default point light: the mask 0x40, radius, multiplier and four blink floats.
    EXPECT_EQ(U32At(bytes, base), 0x40u);
    EXPECT_EQ(FloatAt(bytes, base + 4), 30.0f);
    EXPECT_EQ(FloatAt(bytes, base + 8), 1.0f);

    light.m_ExLightmapRad = -20.0f;   // a negative extra radius is kept too
    light.m_LightMask = 0x3;
    light.m_ShadowDist = 7.0f;
    light.m_ShadowFaces = 0x21;
    light.m_BlinkTime = 2.0f;
    bytes = RecordOf(light);
    EXPECT_EQ(U32At(bytes, base), 0x40u | 0x1u | 0x4u | 0x10u | 0x20u);
    PointLightObject read;
    long consumed = 0;
    ASSERT_TRUE(ReadFromBytes(read, bytes, &consumed));
    EXPECT_EQ(size_t(consumed), bytes.size());
    EXPECT_EQ(read.m_ExLightmapRad, -20.0f);
    EXPECT_EQ(read.m_LightMask, 0x3u);
    EXPECT_EQ(read.m_ShadowDist, 7.0f);
    EXPECT_EQ(read.m_ViewDist, 0.0f);
    EXPECT_EQ(read.m_ShadowMask, 4.0f);
    EXPECT_EQ(read.m_ShadowFaces, 0x21u);
    EXPECT_EQ(read.m_BlinkTime, 2.0f);

    // A mask with the skipped bit and no blink bit: four bytes read and dropped.
    Bytes old;
    old.Raw(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(base)));
    old.U32(0x80).F32(12.0f).F32(2.0f).U32(0xFFFFFFFFu);
    ASSERT_TRUE(ReadFromBytes(read, old.data, &consumed));
    EXPECT_EQ(size_t(consumed), old.data.size());
    EXPECT_EQ(read.m_Radius, 12.0f);
}

TEST_F(LightRecordTest, RenderRecordIsRebuiltOnlyWhenMarkedDirty)
{
    PointLightObject light;
    light.SetColor(0xFF336699u);
    light.m_Radius = 0.0f;
    light.m_Multiplier = 1.0f;
    light.SetLightFlags(LIGHT_ENABLED | LIGHT_BRIGHTNESS_2X | LIGHT_RECORD_DIRTY);
    const Vector3 at(10, 20, 30);
    light.SetPosition(&at);
    const RenderLightRecord& r = light.GetRenderRecord();
    EXPECT_EQ(r.type, 1u);
    EXPECT_EQ(r.inverseRange, 1.0f);   // no range: 1
    EXPECT_FLOAT_EQ(r.intensity, 2.4f);
    EXPECT_FLOAT_EQ(r.diffuse[0], 0x33 / 255.0f * 2.4f);
    EXPECT_EQ(r.diffuse[3], 0.0f);
    EXPECT_EQ(r.position[2], 30.0f);
    EXPECT_FALSE(light.HasLightFlag(LIGHT_RECORD_DIRTY));

    light.m_Radius = 50.0f;   // a script-like change without the mark leaves the record alone
    EXPECT_EQ(light.GetRenderRecord().inverseRange, 1.0f);
    const Vector3 moved(0, 0, 0);
    light.SetPosition(&moved);   // a move marks it
    EXPECT_TRUE(light.HasLightFlag(LIGHT_RECORD_DIRTY));
    EXPECT_FLOAT_EQ(light.GetRenderRecord().inverseRange, 0.02f);
}

TEST_F(LightRecordTest, PointLightExportNeedsDynamicAndWritesBlinkOnlyWhenEffective)
{
    PointLightObject light;
    light.SetName("Lamp");
    MemoryExporter header;
    light.ExportHeader(header);

    light.SetLightFlag(LIGHT_DYNAMIC, false);
    MemoryExporter none;
    EXPECT_FALSE(light.ExportToGame(&none));
    EXPECT_EQ(none.GetSize(), 0u);
    EXPECT_FALSE(light.IsLightmapped());

    light.SetLightFlag(LIGHT_DYNAMIC, true);
    light.m_BlinkPowerAdd = 1.0f;   // a power without a time is no blink
    MemoryExporter plain;
    ASSERT_TRUE(light.ExportToGame(&plain));
    EXPECT_EQ(plain.GetSize(), header.GetSize() + 4 * 5);
    EXPECT_EQ(FloatAt(plain.GetBytes(), header.GetSize()), 30.0f);

    light.m_BlinkTime = 1.0f;
    MemoryExporter blinking;
    ASSERT_TRUE(light.ExportToGame(&blinking));
    EXPECT_EQ(blinking.GetSize(), header.GetSize() + 4 * 9);
}

TEST_F(LightRecordTest, ExportHandlesOfTwoLightsDiffer)
{
    PointLightObject a, b;
    a.SetName("A");
    b.SetName("B");
    MemoryExporter ea, eb;
    a.ExportHeader(ea);
    b.ExportHeader(eb);
    const uint32_t ha = U32At(ea.GetBytes(), 4 + 2 + 2), hb = U32At(eb.GetBytes(), 4 + 2 + 2);
    EXPECT_NE(ha, 0u);
    EXPECT_NE(ha, hb);
    EXPECT_EQ(ha, a.GetHandle());
}

// The payload of the first chunk of the id in a level file, and where it starts.
std::vector<uint8_t> ChunkOf(const std::vector<uint8_t>& file, uint32_t id, size_t* at = nullptr)
{
    auto u32 = [&](size_t i) { return uint32_t(file[i]) | uint32_t(file[i + 1]) << 8 | uint32_t(file[i + 2]) << 16 | uint32_t(file[i + 3]) << 24; };
    for (size_t i = 8; i + 8 <= file.size(); i += 8 + u32(i + 4))
        if (u32(i) == id) {
            if (at)
                *at = i + 8;
            return std::vector<uint8_t>(file.begin() + long(i + 8), file.begin() + long(i + 8 + u32(i + 4)));
        }
    return {};
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A damaged kind value ends the chunk's objects there: the lights before it load, it and those after it
// are warned about and written back byte for byte, and a later load finds them again.
TEST_F(LightRecordTest, DamagedKindKeepsTheRestOfTheChunkForTheNextSave)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / (std::string("lights_") + info->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string first = (dir / "first.qlp").string(), second = (dir / "second.qlp").string();
    std::vector<uint8_t> damaged;
    size_t secondKindAt = 0;
    {
        World world;
        const uint32_t kinds[] = {LIGHT_POINT, LIGHT_POINT, LIGHT_PLAIN, LIGHT_ENV_SAMPLE};
        for (int i = 0; i < 4; ++i) {
            std::unique_ptr<LightObject> light = LightObject::Create(kinds[i]);
            light->SetName(("lamp" + std::to_string(i)).c_str());
            ASSERT_TRUE(world.AttachObject(light.get()));
            if (i == 0)
                secondKindAt = 4 + 4 + RecordOf(*light).size();   // the count, the first kind and record
            light.release();
        }
        ASSERT_TRUE(world.SaveProject(first.c_str()));
        damaged = ReadFile(first);
        size_t at = 0;
        ASSERT_GT(ChunkOf(damaged, ObjectChunkId(OBJ_CLASSID_LIGHT), &at).size(), secondKindAt);
        damaged[at + secondKindAt] = 77;   // the second light's kind
        std::ofstream(first, std::ios::binary).write(reinterpret_cast<const char*>(damaged.data()), long(damaged.size()));
    }
    const std::vector<uint8_t> chunk = ChunkOf(damaged, ObjectChunkId(OBJ_CLASSID_LIGHT));
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        World world;
        ScopedCollect log;
        ASSERT_TRUE(world.LoadProject(pass == 0 ? first.c_str() : second.c_str()));
        EXPECT_EQ(world.CountObjects(OBJ_CLASSID_LIGHT), 1);
        EXPECT_TRUE(log.Saw("Object 2 of 4 in chunk"));
        EXPECT_TRUE(log.Saw("kept unread"));
        ASSERT_TRUE(world.SaveProject(second.c_str()));
        // The loaded light is written with its own key; from the damaged record on, the bytes as read.
        const std::vector<uint8_t> again = ChunkOf(ReadFile(second), ObjectChunkId(OBJ_CLASSID_LIGHT));
        ASSERT_EQ(again.size(), chunk.size());
        EXPECT_EQ(std::vector<uint8_t>(again.begin(), again.begin() + 4), std::vector<uint8_t>(chunk.begin(), chunk.begin() + 4));
        EXPECT_TRUE(std::equal(chunk.begin() + long(secondKindAt), chunk.end(), again.begin() + long(secondKindAt)));
    }
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace Zint::Test
