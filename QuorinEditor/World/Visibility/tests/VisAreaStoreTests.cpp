/*
 * Checks the binary record of a visibility area by writing records to temporary files and reading
 * them back with Serialize, whose second argument is true to write and false to read. WriteRecord
 * lays out a record by hand and stops where the given version ends, so the tests can read it
 * whole, cut it short or give it a version out of range. BoxShape supplies the geometry, which
 * other tests hand straight to SetShape and compile with BuildBspTree before asking IsPointInside.
 * The last test covers making an area through its registered factory.
 */
#include "World/Visibility/VisAreaObject.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Kernel/FourCC.h"
#include "Kernel/tests/ReportRecorder.h"
#include "World/Visibility/tests/BspGeometry.h"
#include "World/FileStore.h"

namespace Zint {
namespace {

// Owns its handle and is used as a local that is not copied, since each copy would close f. The
// file itself disappears when closed.
struct TempFile {
    FILE* f = std::tmpfile();
    ~TempFile() { std::fclose(f); }
    // Needed between writing and reading: C requires a reposition when one stream changes
    // direction.
    void Rewind() { std::rewind(f); }
};

// The shape of a 4-unit box as an area record holds it.
void BoxShape(std::vector<Vector3>& points, std::vector<uint16_t>& indices, std::vector<VisAreaPolygon>& polys)
{
    const Test::Shell s = Test::BoxShell({0, 0, 0}, {4, 4, 4});
    points = s.points;
    for (const auto& f : s.polygons) {
        // The first index is the size before this face's indices go in, so the push must come
        // before the insert: 0, 4, 8 and so on.
        polys.push_back({{0, 0, 0}, uint16_t(f.size()), uint16_t(indices.size())});
        indices.insert(indices.end(), f.begin(), f.end());
    }
}

// Writes a record of the given version by hand, with the fields that version holds.
void WriteRecord(FILE* f, uint32_t v, const char* zone = "")
{
    WriteU32(f, v);
    // The base part is written by the real AreaObject, in the same form whichever version is asked
    // for.
    AreaObject area;
    area.Serialize(f, true);
    WriteU8(f, 0x10 | 0x40 | 0x20);  // ambient, diffuse; ambient enabled
    WriteFileString(f, "shape");
    // The larger corner comes first, then the smaller one.
    const float box[6] = {4, 4, 4, 0, 0, 0};
    WriteF32s(f, box, 6);
    std::vector<Vector3> points;
    std::vector<uint16_t> indices;
    std::vector<VisAreaPolygon> polys;
    BoxShape(points, indices, polys);
    WriteU32(f, uint32_t(points.size()));
    for (const Vector3& p : points) WriteF32s(f, &p.x, 3);
    WriteU32(f, uint32_t(indices.size()));
    for (uint16_t i : indices) WriteU16(f, i);
    WriteU32(f, uint32_t(polys.size()));
    for (const auto& p : polys) {
        WriteF32s(f, &p.normal.x, 3);
        WriteU16(f, p.vertexCount);
        WriteU16(f, p.firstIndex);
    }
    WriteU32(f, 0xFF102030);  // ambient
    WriteU32(f, 0xFFFFFFFF);  // diffuse
    WriteF32(f, 1.0f);
    // Fields are only ever added after those of the version before, so each return marks where one
    // version's record ends. The order of the blocks is the file format and must not change.
    if (v == 0x101) return;
    WriteU32(f, 0x2 | 0x4 | 0x8);  // draw normals, sun light, sun shadow and light mask follow
    WriteU32(f, MakeFourCC("OCSK"));
    WriteF32(f, 0.5f);
    WriteU32(f, 0x3);
    if (v == 0x102) return;
    WriteU8(f, 2);  // floor
    if (v == 0x103) return;
    WriteU32(f, 0x9);  // sound mask
    if (v == 0x104) return;
    WriteU32(f, MakeFourCC("ROOM"));
    if (v == 0x105) return;
    WriteU8(f, 3);  // floor 2
    if (v == 0x106) return;
    WriteU8(f, 0);  // default music off
    if (v == 0x107) return;
    // Versions 0x108 to 0x112 hold this byte and the 16 below; from 0x113 on both are gone. No
    // test looks at their values, but a reader that fails to step over them misplaces the fields
    // that follow.
    if (v < 0x113) WriteU8(f, 0xEE);
    WriteU8(f, 0);  // table filter default off
    if (v < 0x113) {
        const uint8_t legacy[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        WriteBytes(f, legacy, 16);
    }
    WriteF32(f, 0.25f);
    WriteFileString(f, "");
    if (v == 0x108) return;
    // This one version holds a single zone name where later ones hold a list of parameters.
    if (v == 0x109) {
        WriteU32(f, 0);
        WriteFileString(f, zone);
        return;
    }
    // Two parameters: the first carries a text and the second a 32-bit value, so the reader has to
    // choose by the 16-bit numbers after each key.
    WriteU32(f, 2);
    WriteU32(f, MakeFourCC("Name"));
    WriteU16(f, 0);
    WriteU16(f, 1);
    WriteFileString(f, "tex.dds");
    WriteU32(f, MakeFourCC("Cnt_"));
    WriteU16(f, 1);
    WriteU16(f, 0);
    WriteU32(f, 42);
    // An equality, not a "less than": 0x10A to 0x10F go on and write the disabled byte and the
    // depth of field, although their numbers are lower.
    if (v == 0x110) return;
    WriteU8(f, 1);  // disabled
    if (v == 0x111) return;
    const float dof[4] = {7, 8, 9, 10};
    WriteF32s(f, dof, 4);
    // Reached by 0x10A to 0x10F and by 0x112 and later. From here on the versions simply add
    // fields in order.
    if (v < 0x114) return;
    WriteU32(f, 5);  // reverb
    if (v < 0x115) return;
    WriteU32(f, 2);  // DOF type
    if (v < 0x116) return;
    const float fog[9] = {0.1f, 0.9f, 1, 2, 3, 4, 0.5f, 0.6f, 0.7f};
    WriteF32s(f, fog, 9);
    WriteU32(f, 0x00808080);
    if (v < 0x117) return;
    WriteF32(f, 1.5f);
    if (v < 0x118) return;
    const float light[3] = {2, 3, 4};
    WriteF32s(f, light, 3);
}

TEST(VisAreaStore, EveryVersionReadsItsFields)
{
    for (uint32_t v = 0x101; v <= 0x118; ++v) {
        SCOPED_TRACE(v);
        TempFile t;
        WriteRecord(t.f, v, "Cellar");
        // Reading a byte too few or too many would make the next word differ from this one, so it
        // catches errors that the field checks miss.
        WriteU32(t.f, 0xC0FFEE00);  // the next record's first word
        t.Rewind();
        VisAreaObject area;
        ASSERT_TRUE(area.Serialize(t.f, false));
        uint32_t next = 0;
        ASSERT_TRUE(ReadU32(t.f, next));
        EXPECT_EQ(next, 0xC0FFEE00u) << "the record was not read to its end";

        EXPECT_EQ(area.Polygons().size(), 6u);
        EXPECT_EQ(area.m_Ambient, 0xFF102030u);
        EXPECT_TRUE(area.m_AmbientEnabled);
        EXPECT_TRUE(area.IsOutdoorOnly());
        // Below the version that introduced a field, the area keeps its initial value, such as 1
        // for the light mask and 255 for the second floor.
        EXPECT_EQ(area.m_DrawNormals, v >= 0x102);
        EXPECT_FLOAT_EQ(area.m_SunShadow, v >= 0x102 ? 0.5f : 1.0f);
        EXPECT_EQ(area.m_LightMask, v >= 0x102 ? 3u : 1u);
        EXPECT_EQ(area.m_Floor, v >= 0x103 ? 2 : 0);
        EXPECT_EQ(area.m_Uid, v >= 0x105 ? MakeFourCC("ROOM") : 0xFFFFFFFFu);
        EXPECT_EQ(area.m_Floor2, v >= 0x106 ? 3 : 255);
        // The record stores 0 and the initial value is true, so a false here proves that the byte
        // was read. The same holds for the table filter below.
        EXPECT_EQ(area.m_DefaultMusic, v < 0x107);
        EXPECT_EQ(area.m_TableFilterDefault, v < 0x108);
        EXPECT_FLOAT_EQ(area.m_TableFilterAlpha, v >= 0x108 ? 0.25f : 1.0f);
        const size_t params = v == 0x109 ? 1 : v >= 0x10A ? 2 : 0;
        ASSERT_EQ(area.m_CustomParams.size(), params);
        if (v == 0x109) {
            EXPECT_EQ(area.m_CustomParams[0].key, MakeFourCC("Zone"));
            EXPECT_EQ(area.m_CustomParams[0].editKind, 2);
            EXPECT_STREQ(area.m_CustomParams[0].text.GetText(), "Cellar");
        } else if (params) {
            EXPECT_STREQ(area.m_CustomParams[0].text.GetText(), "tex.dds");
            EXPECT_EQ(area.m_CustomParams[1].value, 42u);
            EXPECT_STREQ(area.m_CustomParams[1].text.GetText(), "");
        }
        // Versions between 0x10A and 0x10F read on through disabled and the depth of field.
        EXPECT_EQ(area.m_Disabled, v >= 0x10A && v != 0x110);
        const bool dof = v >= 0x10A && v != 0x110 && v != 0x111;
        // Version 0x114 is special: its record holds 7 here, yet the area ends up with 0, while
        // the last value keeps its 10.
        EXPECT_FLOAT_EQ(area.m_Dof[0], dof && v != 0x114 ? 7.0f : 0.0f);
        EXPECT_FLOAT_EQ(area.m_Dof[3], dof ? 10.0f : 0.0f);
        EXPECT_EQ(area.m_Reverb, v >= 0x114 ? 5u : 0u);
        EXPECT_EQ(area.m_DofType, v >= 0x115 ? 2u : 0u);
        EXPECT_FLOAT_EQ(area.m_Fog[1], v >= 0x116 ? 0.9f : 0.0f);
        EXPECT_FLOAT_EQ(area.m_FloorHeight2, v >= 0x117 ? 1.5f : 0.0f);
        EXPECT_FLOAT_EQ(area.m_GameLight[2], v >= 0x118 ? 4.0f : 0.0f);
    }
}

TEST(VisAreaStore, EmptyZoneNameGivesNoParameter)
{
    TempFile t;
    WriteRecord(t.f, 0x109, "");
    t.Rewind();
    VisAreaObject area;
    ASSERT_TRUE(area.Serialize(t.f, false));
    EXPECT_TRUE(area.m_CustomParams.empty());
}

TEST(VisAreaStore, VersionsOutsideTheRangeAreRejected)
{
    for (uint32_t v : {0x100u, 0x119u}) {
        TempFile t;
        WriteRecord(t.f, v);
        t.Rewind();
        VisAreaObject area;
        ::Zint::Test::ScopedCollect rec;
        EXPECT_FALSE(area.Serialize(t.f, false));
        char text[64];
        std::snprintf(text, sizeof text, "Invalid store version 0x%X of visarea object", v);
        EXPECT_TRUE(rec.Saw(text)) << text;
        // Only the version word was consumed, so the refusal comes before any other field is read.
        EXPECT_EQ(std::ftell(t.f), 4);
    }
}

TEST(VisAreaStore, WriteReadKeepsShapeTreeAndSettings)
{
    VisAreaObject area;
    std::vector<Vector3> points;
    std::vector<uint16_t> indices;
    std::vector<VisAreaPolygon> polys;
    BoxShape(points, indices, polys);
    area.SetShape(points, indices, polys);
    // Compiled before saving, because the copy below must have its tree from the record without a
    // build of its own.
    ASSERT_TRUE(area.BuildBspTree());
    area.m_Reverb = 9;
    area.m_Dof[0] = 3;
    area.m_GameLight[1] = 6;
    area.m_BoxOptimize = false;
    area.m_CustomParams.push_back({MakeFourCC("Key1"), 2, 0, "", 0x3F800000});
    TempFile t;
    ASSERT_TRUE(area.Serialize(t.f, true));
    t.Rewind();
    VisAreaObject back;
    ASSERT_TRUE(back.Serialize(t.f, false));
    ASSERT_TRUE(back.HasCompiledBsp());
    EXPECT_TRUE(back.IsPointInside({2, 2, 2}));
    EXPECT_FALSE(back.IsPointInside({5, 2, 2}));
    EXPECT_EQ(back.Points().size(), 8u);
    EXPECT_EQ(back.m_Reverb, 9u);
    EXPECT_FLOAT_EQ(back.m_Dof[0], 3);
    EXPECT_FLOAT_EQ(back.m_GameLight[1], 6);
    EXPECT_FALSE(back.m_BoxOptimize);
    ASSERT_EQ(back.m_CustomParams.size(), 1u);
    EXPECT_EQ(back.m_CustomParams[0].value, 0x3F800000u);

    // The same bytes again from the loaded copy.
    TempFile again;
    ASSERT_TRUE(back.Serialize(again.f, true));
    // t.f stands where the read ended, so the length written now is compared with the length read
    // before. The contents are not compared.
    EXPECT_EQ(std::ftell(again.f), std::ftell(t.f));
}

TEST(VisAreaStore, PolygonsOutsideTheRecordAreDroppedBeforeTheBuild)
{
    std::vector<Vector3> points;
    std::vector<uint16_t> indices;
    std::vector<VisAreaPolygon> polys;
    BoxShape(points, indices, polys);
    // Covers indices 22 to 25. With the three added below, that takes in the 200, which names none
    // of the 8 points.
    polys.push_back({{}, 4, uint16_t(indices.size() - 2)});  // runs past the indices
    polys.push_back({{}, 60000, 0});                         // a huge vertex count
    indices.push_back(200);                                   // a point that does not exist
    indices.push_back(0);
    indices.push_back(1);
    polys.push_back({{}, 3, uint16_t(indices.size() - 3)});
    VisAreaObject area;
    ::Zint::Test::ScopedCollect rec;
    area.SetShape(points, indices, polys);
    // The three bad polygons go and the box's own six stay, enough for the build below.
    EXPECT_EQ(area.Polygons().size(), 6u);
    EXPECT_TRUE(rec.Saw("names indices or points outside the area"));
    EXPECT_TRUE(area.BuildBspTree());
}

TEST(VisAreaStore, HugeCountsInACutRecordAllocateNothing)
{
    TempFile t;
    WriteU32(t.f, 0x118);
    AreaObject base;
    base.Serialize(t.f, true);
    WriteU8(t.f, 0x54);
    WriteFileString(t.f, "");
    const float box[6] = {};
    WriteF32s(t.f, box, 6);
    // Claims over four billion points of 12 bytes each, and the file ends right after the count.
    WriteU32(t.f, 0xFFFFFFF0u);  // points
    t.Rewind();
    VisAreaObject area;
    ::Zint::Test::ScopedCollect rec;
    EXPECT_FALSE(area.Serialize(t.f, false));   // refused, not an area with an empty shape
    EXPECT_TRUE(area.Points().empty());
    EXPECT_TRUE(area.Polygons().empty());
    EXPECT_FALSE(area.HasCompiledBsp());
}

// A record cut anywhere after its version is refused with a warning; the whole one reads.
TEST(VisAreaStore, ACutRecordIsRefusedWhereverItEnds)
{
    TempFile whole;
    WriteRecord(whole.f, 0x118);
    const long size = std::ftell(whole.f);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    whole.Rewind();
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), whole.f), bytes.size());
    // Starts one byte past the 4-byte version. Steps of 7 keep the test short; within the last 40
    // bytes the step is 1, so each late field is cut and the final pass has the whole record.
    for (long cut = 5; cut <= size; cut += (cut < size - 40 ? 7 : 1)) {
        SCOPED_TRACE(cut);
        TempFile t;
        std::fwrite(bytes.data(), 1, size_t(cut), t.f);
        t.Rewind();
        VisAreaObject area;
        ::Zint::Test::ScopedCollect rec;
        EXPECT_EQ(area.Serialize(t.f, false), cut == size);
        if (cut < size)
            EXPECT_TRUE(rec.Saw("visarea"));
    }
}

TEST(VisAreaStore, BuildOrderStartsAtTheBuildId)
{
    VisAreaObject area;
    std::vector<Vector3> points;
    std::vector<uint16_t> indices;
    std::vector<VisAreaPolygon> polys;
    BoxShape(points, indices, polys);
    area.SetShape(points, indices, polys);
    // The box has polygons 0 to 5, so 7 and -1 name none of them; the build must still succeed and
    // give the same inside.
    for (int id : {0, 2, 7, -1}) {
        ASSERT_TRUE(area.BuildBspTree(id)) << id;
        EXPECT_TRUE(area.IsPointInside({1, 1, 1}));
        EXPECT_FALSE(area.IsPointInside({-1, 1, 1}));
    }
    area.OnPointsChanged(true);
    EXPECT_FALSE(area.HasCompiledBsp());
}

TEST(VisAreaKinds, RegisterMakesAreasByClassId)
{
    RegisterVisibilityKinds();
    // Registering a second time must do no harm.
    RegisterVisibilityKinds();
    ObjectFactory make = FindObjectFactory(OBJ_CLASSID_VISAREA);
    ASSERT_NE(make, nullptr);
    auto obj = make(OBJ_CLASSID_VISAREA);
    ASSERT_TRUE(obj);
    EXPECT_EQ(obj->GetClassID(), uint32_t(OBJ_CLASSID_VISAREA));
    EXPECT_STREQ(obj->GetScriptClassName(), "visarea");
}

}  // namespace
}  // namespace Zint
