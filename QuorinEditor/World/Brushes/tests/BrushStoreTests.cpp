// The brush store record: every version from hand-built records, custom parameter blocks passed by
// their stored size, the level's brush chunk, and the game export record byte by byte.
#include "World/Brushes/tests/BrushFixture.h"

#include "World/FileStore.h"
#include "World/LightmapDesc.h"
#include "Kernel/MemoryExporter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Zint::Test {
namespace {

// Little-endian bytes built by hand.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& U8(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    Bytes& U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
    Bytes& U32(uint32_t v) { return U16(uint16_t(v)).U16(uint16_t(v >> 16)); }
    Bytes& F32(float f)
    {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return U32(u);
    }
    Bytes& F32s(std::initializer_list<float> fs)
    {
        for (float f : fs)
            F32(f);
        return *this;
    }
    Bytes& Str(const std::string& s)
    {
        // The stored length counts the closing zero byte: "Door" becomes 05 00, the four letters
        // and 00, seven bytes in all.
        U16(uint16_t(s.size() + 1));
        b.insert(b.end(), s.begin(), s.end());
        return U8(0);
    }
    Bytes& Raw(const std::vector<uint8_t>& r)
    {
        b.insert(b.end(), r.begin(), r.end());
        return *this;
    }
};

// The object header every record from 0x101 on starts with (store version 4, no layer).
Bytes& Header(Bytes& w, const char* name, uint32_t identifier)
{
    // The order is the store version byte, a word of flags, the name, a pointer value and the
    // identifier. For a four-letter name the pointer fills bytes 12 to 15, which the save test
    // below leaves out of its comparison.
    return w.U8(4).U32(0).Str(name).U32(0x1234).U32(identifier);
}

// Registers WordParams under the kind "Door" for the time of one test, after the fixture's own
// set-up, and takes it out again before the fixture's tear-down, so the factory does not stay
// registered for tests that run later.
class BrushStoreTest : public BrushLevelTest {
protected:
    void SetUp() override
    {
        BrushLevelTest::SetUp();
        SetCustomParamsFactory("Door", &WordParams::Make);
    }
    void TearDown() override
    {
        SetCustomParamsFactory("Door", nullptr);
        BrushLevelTest::TearDown();
    }
};

// A record of version v carrying every field the version has, with values of its own.
Bytes Record(uint32_t v, uint32_t flags)
{
    // Versions 0x10A to 0x10F are laid out like 0x117, so they carry every field below although
    // their number is lower than the 0x110 where the ambient cube begins. The comparisons that
    // follow use e, the layout, and not v.
    const uint32_t e = v >= 0x10A && v <= 0x10F ? 0x117 : v;
    Bytes w;
    if (e != 0x100)
        Header(w, "Rock01", 77);
    w.Str("game:cube.zmf").F32s({1, 2, 3}).F32s({2, 2, 2}).F32s({0, 0, 0, 1}).U32(flags).U8(0);
    if (e >= 0x102)
        w.U32(1).Str("lm0").U32(0);
    if (e >= 0x103)
        w.F32(5.0f);
    if (e >= 0x104)
        w.U32(0xFF4080FF).U32(0xFF204080).F32(1.0f);
    if (e >= 0x106)
        w.U8(40);
    if (e >= 0x107)
        w.F32(3.0f);
    if (e >= 0x108)
        w.U32(0);   // a stored 0 reads as 255
    if (e >= 0x109)
        w.F32(0.5f);
    // Six rows of four floats numbered in sequence, so that a cell tells where it was read from:
    // [5][3] must hold 5 * 4 + 3 = 23.
    if (e >= 0x110)
        for (int i = 0; i < 24; ++i)
            w.F32(float(i));
    if (e >= 0x111)
        w.F32(7.0f);
    if (e >= 0x112)
        w.U32(0);
    // The unique id comes with every record from here on, the three bytes and the weight just when
    // the flags have WBF_PHYSICS. They are written here without looking at the flags, so a caller
    // that wants a readable record must pass that bit.
    if (e >= 0x113)
        w.U32(0x41424344).U8(1).U8(2).U8(3).F32(9.0f);   // flags carry EnablePhysics
    if (e >= 0x114)
        w.U32(0x2000 | WBF2_JOINT);
    if (e >= 0x115)
        w.U8(1).F32s({1, 2, 3}).F32s({0, 1, 0});
    if (e >= 0x116)
        w.U32(0x47414D45);
    if (e >= 0x117)
        w.F32(0.25f);
    return w;
}

// Each version is loaded from a record that holds its fields and no others. A field the version
// lacks must then show its default, and a field it has must show the value written by Record, so a
// misplaced read shows up as wrong values in the fields behind it.
TEST_F(BrushStoreTest, EveryStoreVersionReadsItsFieldsAndKeepsDefaultsForTheRest)
{
    const uint32_t flags = WBF_PHYSICS | WBF_NO_GI | WBF_OCCLUDER;
    for (uint32_t v : {0x100u, 0x101u, 0x102u, 0x103u, 0x104u, 0x105u, 0x106u, 0x107u, 0x108u, 0x109u, 0x10Cu,
                       0x110u, 0x111u, 0x112u, 0x113u, 0x114u, 0x115u, 0x116u, 0x117u}) {
        SCOPED_TRACE(testing::Message() << std::hex << v);
        const uint32_t e = v >= 0x10A && v <= 0x10F ? 0x117 : v;
        const Bytes record = Record(v, flags);
        FilePtr f(FileWith(record.b));
        WorldBrush brush;
        ASSERT_TRUE(brush.Load(f.get(), v));
        EXPECT_EQ(std::ftell(f.get()), long(record.b.size())) << "the whole record and nothing more";

        EXPECT_STREQ(brush.GetModelName(), "game:cube.zmf");
        Vector3 p;
        brush.GetPosition(&p);
        EXPECT_EQ(p.y, 2.0f);
        EXPECT_STREQ(brush.GetName(), e == 0x100 ? "" : "Rock01");
        EXPECT_EQ(brush.GetIdentifier(), e == 0x100 ? ObjectClass::kNoIdentifier : 77u);
        EXPECT_EQ((brush.GetFlags1() & WBF_CAST_SUN_SHADOW) != 0, e < 0x105) << "older brushes always cast";
        EXPECT_NE(brush.GetFlags1() & WBF_NO_GI, 0u) << "a designer's no-GI setting is kept";
        EXPECT_EQ(brush.GetNumLightmaps(), e >= 0x102 ? 1 : 0);
        EXPECT_EQ(brush.GetCurrentLightmapIndex(), e >= 0x102 ? 0 : -1);
        // The stored 5 gives a squared distance of 2500, that is 50 * 50: the distance behind it
        // is ten times the stored one.
        EXPECT_EQ(brush.GetViewDistSquared(), e >= 0x103 ? 2500.0f : 0.0f);
        EXPECT_EQ((brush.GetFlags1() & WBF_VIEW_DIST) != 0, e >= 0x103);
        EXPECT_EQ(brush.GetColor(), e >= 0x104 ? 0xFF4080FFu : 0xFFFFFFFFu);
        EXPECT_EQ(brush.GetPackedColor(), e >= 0x104 ? 0xFF204080u : 0xFF808080u);
        EXPECT_EQ(brush.GetShadowViewRatio(), e >= 0x106 ? 40 : 0);
        EXPECT_EQ(brush.GetLodDist(), e >= 0x107 ? 3.0f : 0.0f);
        EXPECT_EQ(brush.GetOccluderId(), 255u) << "a stored 0, or the default";
        EXPECT_EQ(brush.GetGIReflectance(), e >= 0x109 ? 0.5f : 1.0f);
        EXPECT_EQ(brush.AmbientCube()[5][3], e >= 0x110 ? 23.0f : 0.0f);
        EXPECT_EQ(brush.AmbientCube()[0][0], e >= 0x110 ? 0.0f : 1.0f);
        EXPECT_EQ(brush.GetSpareFloat(), e >= 0x111 ? 7.0f : 1.0f);
        EXPECT_EQ(brush.GetUniqueId(), e >= 0x113 ? 0x41424344u : 0u);
        EXPECT_EQ(brush.m_PhysicsWeight, e >= 0x113 ? 9.0f : 1.0f);
        EXPECT_EQ(brush.m_PhysicsTemplate, e >= 0x113 ? 3 : 0);
        EXPECT_EQ(brush.GetFlags2(), e >= 0x114 ? 0x2000u | WBF2_JOINT : 0x2000u);
        EXPECT_EQ(brush.GetPhysicsJoint(), e >= 0x115 ? 1 : WorldBrush::kNoJoint);
        EXPECT_EQ(brush.GetPhysicsJointAxis().y, e >= 0x115 ? 1.0f : 0.0f);
        EXPECT_EQ(brush.GetGameTypeId(), e >= 0x116 ? 0x47414D45u : 0u);
        EXPECT_EQ(brush.m_WindFactor, e >= 0x117 ? 0.25f : 1.0f);
    }

    for (uint32_t v : {0xFFu, 0x118u, 0x120u}) {
        // The contents do not matter here: a file position of 0 after the call shows that the
        // version is checked before a byte is read. 0xFF lies below the range of versions, 0x118
        // and 0x120 above it.
        FilePtr f(FileWith(Record(0x117, 0).b));
        WorldBrush brush;
        EXPECT_FALSE(brush.Load(f.get(), v)) << std::hex << v;
        EXPECT_EQ(std::ftell(f.get()), 0) << "nothing read";
    }
}

TEST_F(BrushStoreTest, TruncatedRecordsFailWithoutReadingPastTheEnd)
{
    const Bytes record = Record(0x117, WBF_PHYSICS);
    // Every cut from an empty file to one byte short must fail, since version 0x117 has no field
    // that may be missing at the end.
    for (size_t cut = 0; cut < record.b.size(); ++cut) {
        FilePtr f(FileWith(std::vector<uint8_t>(record.b.begin(), record.b.begin() + long(cut))));
        WorldBrush brush;
        EXPECT_FALSE(brush.Load(f.get(), 0x117)) << cut;
    }
    // Counts beyond what the record holds are refused before anything is allocated for them.
    Bytes lightmaps;
    // The ten floats are position, scale and a unit rotation. The record ends right after a
    // lightmap count of 0x7FFFFFFF, so a reader that took the count at its word would reserve room
    // for over two billion entries.
    Header(lightmaps, "Big", 1).Str("m").F32s({0, 0, 0, 1, 1, 1, 0, 0, 0, 1}).U32(0).U8(0).U32(0x7FFFFFFF);
    FilePtr f(FileWith(lightmaps.b));
    WorldBrush brush;
    EXPECT_FALSE(brush.Load(f.get(), 0x117));
    EXPECT_EQ(brush.GetNumLightmaps(), 0);
}

// A 0x117 record whose custom blocks are given, followed by the fields after them.
Bytes RecordWithBlocks(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& blocks, uint32_t flags = 0x15)
{
    Bytes w;
    Header(w, "Gate", 5).Str("game:cube.zmf").F32s({0, 0, 0, 1, 1, 1, 0, 0, 0, 1}).U32(flags).U8(0).U32(0);
    w.F32(0).U32(0xFFFFFFFF).U32(0xFF808080).F32(1).U8(0).F32(0).U32(255).F32(1);
    for (int i = 0; i < 24; ++i)
        w.F32(0);
    w.F32(1).U32(uint32_t(blocks.size()));
    // A block is its kind, a fixed tag, the size of its data and the data. The size is what lets a
    // reader step over a kind it does not know.
    for (const auto& [kind, data] : blocks)
        w.Str(kind).U32(WorldBrush::kCustomTag).U32(uint32_t(data.size())).Raw(data);
    w.U32(0x55494444).U32(0x2000).U32(0x54595045).F32(0.5f);
    return w;
}

// The four blocks take four ways a block can go: kept unread, read with bytes left over, failed,
// and read to the end. One failed block makes Load return false, yet the blocks and fields behind
// it must still arrive, because the reader moves on by the stored size and not by what a kind
// consumed.
TEST_F(BrushStoreTest, CustomBlocksArePassedByTheirStoredSize)
{
    const std::vector<uint8_t> twelve = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // An unknown kind of 12 bytes; a door whose data is longer than it reads; a door that fails; a door.
    const Bytes record = RecordWithBlocks({{"Doors", twelve},
                                           {"Door", {0x11, 0, 0, 0, 0xEE, 0xEE}},
                                           {"door", {0xAD, 0x0B, 0, 0, 0xEE}},
                                           {"DOOR", {0x22, 0, 0, 0}}});
    // "Doors" shows that a kind has to match as a whole and not by its first letters, "DOOR" that
    // case does not count. The third block's bytes AD 0B 00 00 make 0xBAD, the word WordParams
    // refuses.
    FilePtr f(FileWith(record.b));
    WorldBrush brush;
    EXPECT_FALSE(brush.Load(f.get(), 0x117)) << "a block that failed is reported";
    EXPECT_TRUE(log.Has("WARNING: Failed to serialize custom param <door> for brush <Gate>"));
    EXPECT_FALSE(log.Has("<Doors>")) << "an unknown kind is kept without a message";
    EXPECT_EQ(std::ftell(f.get()), long(record.b.size())) << "the rest of the record was read";
    EXPECT_EQ(brush.GetUniqueId(), 0x55494444u);
    EXPECT_EQ(brush.GetGameTypeId(), 0x54595045u);
    EXPECT_EQ(brush.m_WindFactor, 0.5f);

    ASSERT_EQ(brush.GetNumCustomParams(), 4);
    EXPECT_STREQ(brush.GetCustomParamsAt(0)->GetTypeName(), "Doors");
    auto* first = dynamic_cast<WordParams*>(brush.GetCustomParamsAt(1));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_Word, 0x11u);
    EXPECT_EQ(first->GetParent(), &brush);
    EXPECT_EQ(dynamic_cast<WordParams*>(brush.GetCustomParamsAt(2)), nullptr) << "the failed block is kept as stored";
    auto* last = dynamic_cast<WordParams*>(brush.GetCustomParamsAt(3));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->m_Word, 0x22u);
    EXPECT_EQ(brush.FindCustomParamByType(0x444F4F52), 1);

    // Blocks that were not read come back as they were stored; read ones as their kind writes them.
    FilePtr out(std::tmpfile());
    ASSERT_TRUE(brush.Save(out.get()));
    FilePtr again(FileWith(Contents(out.get())));
    WorldBrush copy;
    ASSERT_FALSE(copy.Load(again.get(), 0x117)) << "the failed block fails again";
    ASSERT_EQ(copy.GetNumCustomParams(), 4);
    // Two blocks change on the way: the first door loses its two spare 0xEE bytes, since it is
    // written from the word it read, and "DOOR" comes back as "Door". The failed block keeps its
    // own spelling and all five bytes.
    const Bytes expected = RecordWithBlocks(
        {{"Doors", twelve}, {"Door", {0x11, 0, 0, 0}}, {"door", {0xAD, 0x0B, 0, 0, 0xEE}}, {"Door", {0x22, 0, 0, 0}}});
    FilePtr resaved(std::tmpfile());
    ASSERT_TRUE(copy.Save(resaved.get()));
    std::vector<uint8_t> bytes = Contents(resaved.get());
    // The header's stored pointer (after the version, flags and name) is the brush's own key.
    ASSERT_EQ(bytes.size(), expected.b.size());
    EXPECT_TRUE(std::equal(bytes.begin() + 16, bytes.end(), expected.b.begin() + 16));

    // A block whose size runs past the end of the record stops the read.
    Bytes broken = RecordWithBlocks({{"Doors", twelve}});
    // Cuts off the 16 bytes of fields and the 12 of data, then leaves 4 of the data: the block
    // still claims 12 bytes, so the file ends inside it.
    broken.b.resize(broken.b.size() - 16 - 12 + 4);
    FilePtr bad(FileWith(broken.b));
    WorldBrush cut;
    EXPECT_FALSE(cut.Load(bad.get(), 0x117));
}

TEST_F(BrushStoreTest, EveryFieldSurvivesSaveAndLoad)
{
    WorldBrush* brush = Place({10, 2, 30}, {2, 3, 4});
    brush->SetName("Wall01");
    brush->SetColor(0xFF102030);
    brush->SetBrightness(1.5f);
    brush->SetViewDist(12);
    brush->SetLodDist(4);
    brush->SetFlags1(0x1F3FFFFFu | WBF_PHYSICS);
    brush->SetFlags2(0xFFFFu & ~uint32_t(WBF2_SPRING));
    brush->SetUniqueId(0x41424344);
    brush->SetGameTypeId(0x54595045);
    brush->SetOccluderId(0x4F434331);
    brush->m_PhysicsMaterial = 4;
    brush->m_PhysicsShape = 2;
    brush->m_PhysicsTemplate = 1;
    brush->m_PhysicsWeight = 2.5f;
    brush->m_WindFactor = 0.75f;
    brush->SetPhysicsJoint(0);
    brush->SetPhysicsJointAnchor({1, 2, 3});
    brush->SetPhysicsJointAxis({0, 0, 2});
    brush->AmbientCube()[2][1] = 0.5f;
    brush->AddLightmapDesc(world->GetOrCreateLightmap("a"));
    brush->AddLightmapDesc(world->GetOrCreateLightmap("b"));
    brush->SetCurrentLightmap(1);
    auto door = std::make_unique<WordParams>();
    door->m_Word = 99;
    brush->AddCustomParam(std::move(door));

    FilePtr f(std::tmpfile());
    ASSERT_TRUE(brush->Serialize(f.get(), true));
    // Writing and reading share one file handle. The rewind returns to the start, and C also
    // requires a reposition between a write and a read that follows it.
    std::rewind(f.get());
    WorldBrush back;
    ASSERT_TRUE(back.Serialize(f.get(), false));
    EXPECT_STREQ(back.GetName(), "Wall01");
    EXPECT_EQ(back.GetFlags1(), brush->GetFlags1()) << "every flag comes back, the no-GI bit among them";
    EXPECT_EQ(back.GetFlags2(), brush->GetFlags2());
    EXPECT_EQ(back.GetColor(), 0xFF102030u);
    EXPECT_EQ(back.GetPackedColor(), brush->GetPackedColor());
    EXPECT_EQ(back.GetBrightness(), 1.5f);
    EXPECT_EQ(back.GetViewDist(), 12.0f);
    EXPECT_EQ(back.GetLodDist(), 4.0f);
    EXPECT_EQ(back.GetUniqueId(), 0x41424344u);
    EXPECT_EQ(back.GetGameTypeId(), 0x54595045u);
    EXPECT_EQ(back.GetOccluderId(), 0x4F434331u);
    EXPECT_EQ(back.m_PhysicsMaterial, 4);
    EXPECT_EQ(back.m_PhysicsShape, 2);
    EXPECT_EQ(back.m_PhysicsTemplate, 1);
    EXPECT_EQ(back.m_PhysicsWeight, 2.5f);
    EXPECT_EQ(back.m_WindFactor, 0.75f);
    EXPECT_EQ(back.GetPhysicsJoint(), 0);
    EXPECT_EQ(back.GetPhysicsJointAnchor().z, 3.0f);
    EXPECT_EQ(back.GetPhysicsJointAxis().z, 1.0f) << "stored normalised";
    EXPECT_EQ(back.AmbientCube()[2][1], 0.5f);
    EXPECT_EQ(back.GetNumLightmaps(), 2);
    EXPECT_EQ(back.GetCurrentLightmapIndex(), 1);
    EXPECT_STREQ(back.GetLightmap(1)->GetName(), "b");
    ASSERT_EQ(back.GetNumCustomParams(), 1);
    // The static_cast relies on the "Door" factory from SetUp having made the object; without it
    // the block would be kept as raw bytes under another type.
    EXPECT_EQ(static_cast<WordParams*>(back.GetCustomParamsAt(0))->m_Word, 99u);
    EXPECT_NE(back.GetModelContext(), nullptr) << "the model is loaded after the record";
    Box3 box;
    back.GetAABB(&box);
    // No rotation is set, so the upper edge is 30 + 4 * 1 = 34, from the position, the scale and a
    // model box that reaches 1 along z.
    EXPECT_EQ(box.max.z, 34.0f);
    EXPECT_EQ(back.GetEditFlags(), uint32_t(WBE_PHYSICS_FROM_DATABASE));
}

// A casts a sun shadow, B holds a block that fails on load, and C names a model that cannot be
// loaded. C is placed behind B so that a reader losing its place in B's block would spoil C's
// name.
TEST_F(BrushStoreTest, TheLevelsBrushChunkComesBackThroughItsOwner)
{
    WorldBrush* a = Place({10, 0, 10});
    a->SetName("A");
    a->SetFlag1(WBF_CAST_SUN_SHADOW, true);
    WorldBrush* b = Place({20, 0, 20});
    b->SetName("B");
    auto door = std::make_unique<WordParams>();
    door->m_Word = 0xBAD;   // fails when read back
    b->AddCustomParam(std::move(door));
    WorldBrush* c = Place({30, 0, 30}, {1, 1, 1}, "game:gone.zmf");
    c->SetName("C");
    EXPECT_EQ(c->GetModelContext(), nullptr);
    const std::string path = (dir / "level.qlp").string();
    ASSERT_TRUE(world->SaveProject(path.c_str()));

    // The load succeeds as a whole in spite of the failed block and the missing model; both end as
    // warnings in the log. The pointers a, b and c are not used from here on: the brushes are
    // collected anew, and a count of three shows that the old ones were replaced.
    ASSERT_TRUE(world->LoadProject(path.c_str()));
    std::vector<WorldBrush*> brushes;
    world->ForEachInList(OBJ_CLASSID_BRUSH, [&](ObjectClass* o) { brushes.push_back(AsBrush(o)); });
    ASSERT_EQ(brushes.size(), 3u);
    EXPECT_STREQ(brushes[0]->GetName(), "A");
    EXPECT_STREQ(brushes[1]->GetName(), "B");
    EXPECT_STREQ(brushes[2]->GetName(), "C") << "a failed block does not move the next brush";
    EXPECT_EQ(brushes[0]->GetMainEntry().m_Tree, &world->GetQuadTree());
    EXPECT_EQ(brushes[0]->GetShadowEntry().m_Tree, &world->GetQuadTree()) << "sun shadow placed after the load";
    EXPECT_EQ(brushes[1]->GetShadowEntry().m_Tree, nullptr);
    EXPECT_EQ(brushes[2]->GetMainEntry().m_Tree, nullptr) << "without its model the brush stays out of the tree";
    EXPECT_TRUE(log.Has("WARNING: Can't load brush <C>"));
    EXPECT_TRUE(log.Has("WARNING: Failed to serialize custom param <Door> for brush <B>"));
}

// ---- game export ----

// Where the game flags lie: after the identifier, "models:game:cube.zmf" and the two keys.
constexpr size_t kFlagsAt = 4 + 2 + 21 + 4 + 4;

TEST_F(BrushStoreTest, ExportRecordBytes)
{
    WorldBrush* brush = Place({1, 5, 3});
    brush->SetIdentifier(42);
    MemoryExporter out;
    ASSERT_TRUE(brush->ExportToGame(&out));
    const uint32_t key = brush->GetBrushKey();
    Bytes w;
    // Both keys are the brush's own key as long as it has no unique id; the hinge case below shows
    // the second one replaced by it.
    w.U32(42).Str("models:game:cube.zmf").U32(key).U32(key);
    w.U32(0x1 | 0x400 | 0x40000);   // occluder, casts projector light, no reflection
    w.U8(0).F32s({1, 5, 3}).F32s({1, 1, 1}).F32s({0, 0, 0, 1});
    w.U16(0xFFFF).U32(0);           // no lightmap, no shadow masks
    w.F32(0).F32(5.0f);             // view distance, drop to the terrain under the centre
    w.U32(0xFF808080).U8(0).F32(0).U32(255).U32(0xFFFFFFFF);
    w.U32(0);                       // no custom params
    w.U32(0);                       // game type id
    EXPECT_EQ(out.GetBytes(), w.b);

    // Physics without joint, wind, immortality or springs: the four values and a zero size.
    brush->SetFlag1(WBF_PHYSICS, true);
    brush->m_PhysicsMaterial = 1;
    brush->m_PhysicsShape = 2;
    brush->m_PhysicsTemplate = 3;
    brush->m_PhysicsWeight = 4.0f;
    out.Clear();
    ASSERT_TRUE(brush->ExportToGame(&out));
    Bytes tail;
    tail.U32(0).U8(1).U8(2).U8(3).F32(4.0f).U32(0).U32(0);
    const std::vector<uint8_t>& bytes = out.GetBytes();
    ASSERT_GE(bytes.size(), tail.b.size());
    EXPECT_TRUE(std::equal(tail.b.begin(), tail.b.end(), bytes.end() - long(tail.b.size())));
    // Bit 20 of a little-endian word is bit 4 of its third byte, hence + 2 and 0x10.
    EXPECT_EQ(bytes[kFlagsAt + 2] & 0x10, 0x10) << "game flag 0x100000 for physics";

    // A hinge with wind, immortality and two springs: the size counts every byte after itself.
    brush->SetPhysicsJoint(1);
    brush->SetPhysicsJointAnchor({0, 1, 0});
    brush->SetPhysicsJointAxis({0, 0, 1});
    brush->SetFlag2(WBF2_PHYSICS_WIND | WBF2_PHYSICS_IMMORTAL, true);
    brush->m_WindFactor = 0.5f;
    WorldBrush* other = Place({9, 0, 9});
    other->SetIdentifier(43);
    brush->m_Springs = {{other, {1, 2, 3}, {4, 5, 6}, 7, 8}, {nullptr, {9, 9, 9}, {1, 1, 1}, 1, 0}};
    brush->SetUniqueId(0x53505247);
    out.Clear();
    ASSERT_TRUE(brush->ExportToGame(&out));
    Bytes physics;
    physics.U8(1).U8(2).U8(3).F32(4.0f);
    // Flag word 4, wind factor 4, anchor and axis 24, spring count 4, and two springs of 36 bytes
    // (identifier plus eight floats): 108 in all.
    physics.U32(4 + 4 + 24 + 4 + 72);
    // The joint value 1 goes into the upper 16 bits and the option bits into the lower ones, which
    // gives 0x1000F.
    physics.U32(1u << 16 | 0x1 | 0x8 | 0x4 | 0x2).F32(0.5f);
    physics.F32s({1, 6, 3}).F32s({0, 0, 1});   // the anchor in world space, the axis rotated
    // A spring names its other end by identifier, here 43; an end without an object is stored as
    // 0xFFFFFFFF.
    physics.U32(2).U32(43).F32s({1, 2, 3, 4, 5, 6, 7, 8}).U32(0xFFFFFFFF).F32s({9, 9, 9, 1, 1, 1, 1, 0});
    physics.U32(0);
    const std::vector<uint8_t>& full = out.GetBytes();
    ASSERT_GE(full.size(), physics.b.size());
    EXPECT_TRUE(std::equal(physics.b.begin(), physics.b.end(), full.end() - long(physics.b.size())));
    uint32_t exportKey = 0;
    std::memcpy(&exportKey, full.data() + kFlagsAt - 4, 4);
    EXPECT_EQ(exportKey, 0x53505247u) << "the unique id is the export key";

    // Custom params are exported as their own chunks, counted first.
    auto door = std::make_unique<WordParams>();
    door->m_Word = 5;
    brush->AddCustomParam(std::move(door));
    // With physics off, the chunk and the game type id are the last things in the record, which
    // lets the tail comparison below pin them.
    brush->SetFlag1(WBF_PHYSICS, false);
    out.Clear();
    ASSERT_TRUE(brush->ExportToGame(&out));
    Bytes custom;
    custom.U32(1).U32(0x444F4F52).U32(4).U32(5).U32(0);
    const std::vector<uint8_t>& withDoor = out.GetBytes();
    EXPECT_TRUE(std::equal(custom.b.begin(), custom.b.end(), withDoor.end() - long(custom.b.size())));

    WorldBrush bare;
    bare.SetName("Bare");
    out.Clear();
    EXPECT_FALSE(bare.ExportToGame(&out));
    EXPECT_TRUE(out.GetBytes().empty());
    EXPECT_TRUE(log.Has("WARNING: No model defined for brush <Bare> to export"));
}

TEST_F(BrushStoreTest, ExportedLightmapAndShadowMasks)
{
    WorldBrush* brush = Place({0, 0, 0});
    LightmapDesc* unpacked = world->GetOrCreateLightmap("u");
    LightmapDesc* packed = world->GetOrCreateLightmap("p");
    packed->m_PackedPage = 3;
    packed->m_PackingCode = 7;
    LightmapDesc* mask = world->GetOrCreateLightmap("m");
    mask->SetType(LIGHTMAP_SHADOW_MASK);
    mask->m_PackedPage = 2;
    mask->m_PackingCode = 5;
    mask->m_MaskArea = 0.5f;
    WorldBrush* light = Place({50, 0, 50});   // any lightmapped object stands in for the light
    mask->m_ShadowMaskLight.SetTarget(light);
    brush->AddLightmapDesc(unpacked);
    brush->AddLightmapDesc(packed);
    brush->AddLightmapDesc(mask);
    brush->SetCurrentLightmap(0);   // not packed: the first packed occlusion map is used
    MemoryExporter out;
    ASSERT_TRUE(brush->ExportToGame(&out));
    // The lightmap fields start at 35 + 4 + 1 + 40 = 80: behind the flags, a byte, and the ten
    // floats of position, scale and rotation.
    const size_t at = kFlagsAt + 4 + 1 + 40;
    Bytes w;
    // Page 3 and code 7 of "p" stand for the brush's lightmap although "u" is the current one.
    // Then come one shadow mask, the handle of its light, and the mask's page 2; its packing code
    // 5 is expected as 4.
    w.U16(3).U16(7).U32(1).U32(light->GetHandle()).U16(2).U16(4);
    const std::vector<uint8_t>& bytes = out.GetBytes();
    ASSERT_GE(bytes.size(), at + w.b.size());
    EXPECT_TRUE(std::equal(w.b.begin(), w.b.end(), bytes.begin() + long(at)));
    mask->m_ShadowMaskLight.SetTarget(nullptr);
}

} // namespace
} // namespace Zint::Test
