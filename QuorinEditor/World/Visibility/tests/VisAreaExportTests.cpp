/*
 * Tests the export of visibility areas in the order the exporter needs. PrepareAreasForExport runs
 * first: it numbers the usable areas and gathers their custom parameters into two shared lists.
 * ExportToGame then writes one record per area, using those numbers and ranges, and
 * WriteAreaParamsChunk writes the shared lists. The fixture supplies three equal boxes with built
 * trees. Fields near the end of a record are found by counting back from its end, since the name
 * and the tree vary in length.
 */
#include "World/Visibility/VisAreaExport.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Kernel/FourCC.h"
#include "Kernel/LittleEndian.h"
#include "Kernel/tests/ReportRecorder.h"
#include "MeshSystem/RecordIO.h"
#include "World/Visibility/VisAreaObject.h"
#include "World/Visibility/tests/BspGeometry.h"
#include "Kernel/MemoryExporter.h"

namespace Zint {
namespace {

void SetBox(VisAreaObject& area, const Vector3& lo, const Vector3& hi)
{
    const Test::Shell s = Test::BoxShell(lo, hi);
    std::vector<uint16_t> indices;
    std::vector<VisAreaPolygon> polys;
    for (const auto& f : s.polygons) {
        // The start index is taken before the face's own indices are appended. With four-corner
        // faces the second polygon starts at 4 and the third at 8.
        polys.push_back({{0, 0, 0}, uint16_t(f.size()), uint16_t(indices.size())});
        indices.insert(indices.end(), f.begin(), f.end());
    }
    area.SetShape(s.points, indices, polys);
}

float F32(const uint8_t* p)
{
    const uint32_t u = ReadLE32(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// The reverse of F32: parameter values are stored as 32-bit words, so a float parameter is passed
// as its bit pattern.
uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

class AreaExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 3; ++i) {
            SetBox(areas[i], {0, 0, 0}, {4, 4, 4});
            areas[i].SetName(i == 0 ? "A" : i == 1 ? "B" : "C");
            // The tree must exist before the export is prepared; an area without one is left out
            // with a warning.
            ASSERT_TRUE(areas[i].BuildBspTree());
            list.push_back(&areas[i]);
        }
    }
    ::Zint::Test::ScopedCollect m_quiet;
    VisAreaObject areas[3];
    std::vector<VisAreaObject*> list;
    std::vector<VisAreaParamRecord> strings, numbers;
    MemoryExporter out;
};

TEST_F(AreaExport, AFailedAreaKeepsNoIndexAndLeavesThePvs)
{
    VisAreaObject unbuilt;
    SetBox(unbuilt, {0, 0, 0}, {1, 1, 1});
    unbuilt.SetName("Raw");
    // Placed between A and B so that a gap in the numbering would show: B must get 1, not 2.
    list.insert(list.begin() + 1, &unbuilt);
    areas[0].AddPvsArea(&unbuilt);
    areas[0].AddPvsArea(&areas[2]);
    ::Zint::Test::ScopedCollect log;
    EXPECT_EQ(PrepareAreasForExport(list, strings, numbers), 3);
    EXPECT_TRUE(log.Saw("WARNING: BspTree not builded for VisAreaObject(Raw)"));
    EXPECT_EQ(areas[0].GetExportIndex(), 0);
    EXPECT_EQ(unbuilt.GetExportIndex(), -1);
    EXPECT_EQ(areas[1].GetExportIndex(), 1);
    EXPECT_EQ(areas[2].GetExportIndex(), 2);
    EXPECT_FALSE(unbuilt.ExportToGame(&out));
    EXPECT_EQ(out.GetSize(), 0u);

    ASSERT_TRUE(areas[0].ExportToGame(&out));
    EXPECT_EQ(areas[0].GetExportTree(), nullptr);   // spent by the record
    const uint8_t* b = out.GetBytes().data();
    size_t at = 2 + 2;                               // name "A"
    // The name took 4 bytes: a 2-byte length, then the letter and its terminating zero.
    EXPECT_EQ(ReadLE32(b + at), 0u);                 // flags: nothing set, music on, grass on
    at += 4;
    EXPECT_EQ(ReadLE32(b + at), 0x102u);             // the tree record
    // The exported tree has the same bytes as its store record.
    std::vector<uint8_t> tree;
    {
        VisAreaObject copy;
        SetBox(copy, {0, 0, 0}, {4, 4, 4});
        ASSERT_TRUE(copy.BuildBspTree());
        // Uses the index that area A received, so that both trees are made from the same box and
        // the same number.
        ASSERT_TRUE(copy.ExportBspTree(0));
        copy.GetExportTree()->Write(tree);
    }
    EXPECT_EQ(std::memcmp(b + at, tree.data(), tree.size()), 0);
    at += tree.size();
    EXPECT_FLOAT_EQ(F32(b + at), 0.0f);              // bounds minimum x, then maximum
    EXPECT_FLOAT_EQ(F32(b + at + 12), 4.0f);
    at += 24;
    EXPECT_EQ(ReadLE32(b + at), 0u);                 // no doors
    at += 4 + 4 + 4;                                 // ambient, packed diffuse
    EXPECT_EQ(ReadLE32(b + at - 4), 0xFF808080u);
    EXPECT_EQ(ReadLE32(b + at), 1u);                 // the PVS without the failed area
    // Two areas were added to the PVS but one entry is written. It holds the export index of C, 2,
    // not its place in the list, 3.
    EXPECT_EQ(ReadLE32(b + at + 4), 2u);
}

TEST_F(AreaExport, RecordTailFollowsTheFilters)
{
    PrepareAreasForExport(list, strings, numbers);
    VisAreaObject& a = areas[0];
    const Vector3 up = {0, 10, 0};
    a.m_FloorHeight2 = 1.5f;
    a.SetPosition(&up);
    ::Zint::Test::ScopedCollect log;
    ASSERT_TRUE(a.ExportToGame(&out));
    const size_t plain = out.GetSize();
    EXPECT_TRUE(log.Saw("WARNING: Object identifier not defined for visarea <A>"));

    areas[1].m_TableFilterDefault = false;
    areas[1].m_LookupTextureName = "lut";
    areas[1].m_FogUseDefault = false;
    areas[1].m_GameLight[0] = 0.25f;   // factor, written last of the three
    out.Clear();
    ASSERT_TRUE(areas[1].ExportToGame(&out));
    // Both areas have equal boxes and one-letter names, so the difference comes from the filters:
    // 4 bytes, the texture name "lut" (2 for the length, 4 with its zero) and six floats, 34 in
    // all.
    EXPECT_EQ(out.GetSize(), plain + 4 + (2 + 4) + 6 * 4);
    const uint8_t* end = out.GetBytes().data() + out.GetSize();
    EXPECT_FLOAT_EQ(F32(end - 4), 0.0f);
    EXPECT_FLOAT_EQ(F32(end - 8), 0.25f);
    EXPECT_FLOAT_EQ(F32(end - 16), 0.0f);   // bias
}

TEST_F(AreaExport, FloorHeightIsInWorldSpace)
{
    const Vector3 up = {0, 10, 0};
    areas[0].SetPosition(&up);
    areas[0].m_FloorHeight2 = 1.5f;
    PrepareAreasForExport(list, strings, numbers);
    ASSERT_TRUE(areas[0].ExportToGame(&out));
    // From the end: reserved, game light (3), fog default byte, DOF type, reverb, portal group,
    // DOF (4), the two ranges (8 bytes), table filter default byte, then floor height 2.
    const uint8_t* end = out.GetBytes().data() + out.GetSize();
    // The sum is 54 bytes. The local height 1.5 plus the area's y position 10 gives 11.5.
    EXPECT_FLOAT_EQ(F32(end - (16 + 1 + 4 + 2 + 2 + 16 + 8 + 1 + 4)), 11.5f);
}

TEST_F(AreaExport, CustomParameters)
{
    VisAreaObject& a = areas[0];
    const Vector3 up = {0, 10, 0};
    a.SetPosition(&up);
    // Taking the key as an array of five characters makes the compiler reject a literal that is
    // not four characters plus the terminating zero.
    auto add = [&](const char (&key)[5], uint16_t type, const char* text, uint32_t value) {
        VisAreaParamRecord r;
        r.key = MakeFourCC(key);
        r.type = type;
        r.text = text;
        r.value = value;
        a.AddCustomParam(r);
    };
    add("Zone", VisAreaParamRecord::kString, "", 0);          // empty text: not exported
    add("Name", VisAreaParamRecord::kString, "hall", 0);
    add("FLR2", VisAreaParamRecord::kFloat, "", Bits(3.0f));  // a floor height: key 3, world height
    add("Heat", VisAreaParamRecord::kInteger, "", 0);         // exported whatever its value
    areas[1].AddCustomParam({0x00000005, VisAreaParamRecord::kInteger, 0, String(""), 7});
    ::Zint::Test::ScopedCollect log;
    PrepareAreasForExport(list, strings, numbers);
    ASSERT_EQ(strings.size(), 1u);
    EXPECT_STREQ(strings[0].text.GetText(), "hall");
    // The numbers are gathered area by area: two from area 0, then one from area 1. The records
    // refer to them by position, so this order has to hold.
    ASSERT_EQ(numbers.size(), 3u);
    EXPECT_EQ(numbers[0].key, 3u);
    // The height 3 is raised by the area's y position of 10, giving 13.
    EXPECT_FLOAT_EQ([&] { float f; std::memcpy(&f, &numbers[0].value, 4); return f; }(), 13.0f);
    EXPECT_EQ(numbers[1].key, MakeFourCC("Heat"));
    EXPECT_EQ(numbers[2].key, 5u);   // kept, with the warning
    EXPECT_TRUE(log.Saw("Conflicting with floor numbers"));

    WriteAreaParamsChunk(out, strings, numbers);
    const uint8_t* b = out.GetBytes().data();
    EXPECT_EQ(ReadLE32(b), 0x56414350u);
    EXPECT_EQ(ReadLE32(b + 8), 0x100u);
    EXPECT_EQ(ReadLE32(b + 12), 1u);
    EXPECT_EQ(ReadLE32(b + 16), MakeFourCC("Name"));
    EXPECT_EQ(ReadLE16(b + 20), 5u);
    // The key starts at 16, the length at 20 and the five bytes of "hall" with its zero at 22, so
    // the count of numbers follows at 27. Three pairs of 8 bytes complete the chunk at 55.
    EXPECT_EQ(ReadLE32(b + 27), 3u);
    EXPECT_EQ(out.GetSize(), 27u + 4 + 3 * 8);

    // Area 1's numeric range starts after area 0's two records.
    out.Clear();
    ASSERT_TRUE(areas[1].ExportToGame(&out));
    const uint8_t* end = out.GetBytes().data() + out.GetSize();
    const uint8_t* ranges = end - (16 + 1 + 4 + 2 + 2 + 16 + 8);
    // Four 16-bit values: start and count for the strings, then for the numbers. Area 1 has no
    // strings and gets 0 and 0, although area 0 owns the string at position 0. A reader must go by
    // the count.
    EXPECT_EQ(ReadLE16(ranges), 0u);
    EXPECT_EQ(ReadLE16(ranges + 2), 0u);
    EXPECT_EQ(ReadLE16(ranges + 4), 2u);
    EXPECT_EQ(ReadLE16(ranges + 6), 1u);

    MemoryExporter none;
    WriteAreaParamsChunk(none, {}, {});
    // With both lists empty not even the chunk header is written.
    EXPECT_EQ(none.GetSize(), 0u);
}

TEST(AreaExportChecks, EmptyAreasAreLeftOut)
{
    VisAreaObject a;
    a.SetName("E");
    ::Zint::Test::ScopedCollect log;
    EXPECT_FALSE(a.ExportBspTree(0));
    EXPECT_TRUE(log.Saw("WARNING: Zero vertex count for VisAreaObject(E)"));
    // One point and no faces gets past the vertex check, so the face check is the one that
    // answers. Neither failure may leave an export index behind.
    a.SetShape({{0, 0, 0}}, {}, {});
    EXPECT_FALSE(a.ExportBspTree(0));
    EXPECT_TRUE(log.Saw("WARNING: Zero faces count for VisAreaObject(E)"));
    EXPECT_EQ(a.GetExportIndex(), -1);
}

}  // namespace
}  // namespace Zint
