// The bytes of the document's data files, the head script reader and the bad-points reader.
#include "Shell/Commands/DataFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

using namespace Zint;

namespace {

// Lowest byte first, whatever the byte order of the machine that runs the tests: 0x11223344 gives
// 44 33 22 11.
std::vector<uint8_t> U32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
std::vector<uint8_t> F32(float f)
{
    uint32_t v;
    // Copies the bit pattern, where a cast would convert the value: 1.0f has to become 0x3F800000,
    // not 1.
    std::memcpy(&v, &f, 4);
    return U32(v);
}
// Joins the parts in order. A braced part such as {0} is one byte of value 0, not a vector of size
// 0.
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
// strlen leaves out the closing zero, so a four-letter tag adds exactly four bytes.
std::vector<uint8_t> Text(const char* t) { return std::vector<uint8_t>(t, t + std::strlen(t)); }

} // namespace

TEST(GrassVisionFile, EmptyHoldsTheTagsAndACountOfZero)
{
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(BuildGrassVisionFile({}, bytes));
    EXPECT_EQ(bytes, Cat({Text("LVGQ"), {0}, Text("DNE ")}));
}

TEST(GrassVisionFile, SamplesAreTheSmallestChannelColumnByColumn)
{
    GrassVisionArea a;
    a.min = Vector3(1, 2, 3);
    a.max = Vector3(4, 5, 6);
    // Unequal sides make a swapped index show: reading j * W + i would pick texels 0, 2, 4, 1, 3,
    // 5 instead of 0 to 5.
    a.width = 2;
    a.height = 3;
    // Row-major 2 x 3: texel i * H + j is written for i < W, j < H.
    a.texels = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0, 0xFF0A0B0C, 0xFFFFFF01};
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(BuildGrassVisionFile({a}, bytes));
    // The first five texels have their smallest channel in red, the last one in blue (0x01), so a
    // writer that just copied red would fail on the last sample.
    EXPECT_EQ(bytes, Cat({Text("LVGQ"), {1}, F32(1), F32(2), F32(3), F32(4), F32(5), F32(6), U32(2), U32(3),
                          {0x10, 0x40, 0x70, 0xA0, 0x0A, 0x01}, Text("DNE ")}));
}

TEST(GrassVisionFile, RefusesMoreAreasThanItsCountByteHoldsAndShortTextures)
{
    std::vector<uint8_t> bytes{1, 2, 3};
    EXPECT_TRUE(BuildGrassVisionFile(std::vector<GrassVisionArea>(255), bytes));
    // Offset 4 is the count byte right after the tag. Finding it there also shows that the three
    // bytes already in the vector were replaced, not appended to.
    EXPECT_EQ(bytes[4], 255);
    EXPECT_FALSE(BuildGrassVisionFile(std::vector<GrassVisionArea>(256), bytes));
    // A 2 x 2 area needs four texels and gets three, so the build has to refuse it before reading
    // past the end.
    GrassVisionArea shortOne;
    shortOne.width = shortOne.height = 2;
    shortOne.texels = {1, 2, 3};
    EXPECT_FALSE(BuildGrassVisionFile({shortOne}, bytes));
}

TEST(VectorMapFile, OneTriangleAreaWritesItsVerticesIndicesAndRecord)
{
    const std::vector<Vector3> v = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    const std::vector<uint16_t> idx = {0, 1, 2};
    VectorMapArea area;
    area.settings[0] = 7;
    area.settings[3] = 9;
    area.value = 0x11223344;
    area.vertexCount = 3;
    area.triangleCount = 1;
    area.min = Vector3(0, 0, 0);
    area.max = Vector3(1, 0, 1);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(BuildVectorMapFile(v, idx, {area}, bytes));
    // The area record ends the file: four setting bytes (those not set stay 0), the value, two
    // integers left at 0, the vertex and triangle counts as 16-bit numbers (3, 0, 1, 0), then min
    // and max.
    const std::vector<uint8_t> expected =
        Cat({Text("PMVQ"), U32(257), U32(3), F32(0), F32(0), F32(0), F32(1), F32(0), F32(0), F32(0), F32(0), F32(1), U32(3),
             {0, 0, 1, 0, 2, 0}, U32(1), {7, 0, 0, 9}, U32(0x11223344), U32(0), U32(0), {3, 0, 1, 0}, F32(0), F32(0), F32(0),
             F32(1), F32(0), F32(1)});
    EXPECT_EQ(bytes, expected);
}

TEST(VectorMapFile, SavesItsTypeTraceBesideItOneCodePerValue)
{
    const std::vector<Vector3> v = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    const std::vector<uint16_t> idx = {0, 1, 2};
    VectorMapArea area;
    area.vertexCount = 3;
    area.triangleCount = 1;
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "qvm_trace";
    // Files left by an earlier run could satisfy the reads below even if this save wrote nothing.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "map.qvm").string();
    // The save has to replace an existing file completely, as the whole content is compared with
    // the built bytes below.
    std::ofstream(path) << "old map";
    ASSERT_TRUE(SaveVectorMapFiles(path, v, idx, {area}));
    std::vector<uint8_t> data, trace, built;
    ASSERT_TRUE(ReadWholeFile(path, data, 4096));
    ASSERT_TRUE(BuildVectorMapFile(v, idx, {area}, built));
    EXPECT_EQ(data, built);
    ASSERT_TRUE(ReadWholeFile(path + ".meta", trace, 4096));
    // magic, version, V, three "fff" vertices, I, three "w" indices, A, then the record.
    EXPECT_EQ(trace, Cat({Text("ATEM"), U32(1), Text("iiifffffffffiwwwi"), Text("bbbbiiiwwffffff")}));
    // A map that is refused writes nothing and keeps the old files.
    EXPECT_FALSE(SaveVectorMapFiles(path, std::vector<Vector3>(65536), {}, {}));
    std::vector<uint8_t> again;
    ASSERT_TRUE(ReadWholeFile(path, again, 4096));
    EXPECT_EQ(again, built);
    // A folder that does not exist fails the save.
    EXPECT_FALSE(SaveVectorMapFiles((dir / "missing" / "map.qvm").string(), v, idx, {area}));
    std::filesystem::remove_all(dir);
}

TEST(VectorMapFile, RefusesMoreVerticesThanSixteenBitIndicesReach)
{
    // 65535 vertices, with 65534 as the highest index, is the largest count accepted; one more is
    // refused.
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(BuildVectorMapFile(std::vector<Vector3>(65535), {}, {}, bytes));
    EXPECT_FALSE(BuildVectorMapFile(std::vector<Vector3>(65536), {}, {}, bytes));
}

TEST(HeadAnimFile, TimesStartAtTheFirstLineAndTheBytesFollow)
{
    HeadAnimation anim;
    int bad = -1;
    // The first line is the header number and the blank line is skipped. Each time is taken
    // relative to the first sample's, so 5.0 becomes 0 and 7.5 becomes 2.5.
    ASSERT_TRUE(ParseHeadAnimScript("12\n5.0 0.5 0.25\n\n7.5 1 2\n", anim, &bad));
    EXPECT_EQ(anim.header, 12u);
    ASSERT_EQ(anim.samples.size(), 2u);
    EXPECT_FLOAT_EQ(anim.samples[0].time, 0.0f);
    EXPECT_FLOAT_EQ(anim.samples[1].time, 2.5f);
    std::vector<uint8_t> bytes, trace;
    BuildHeadAnimFile(anim, bytes, &trace);
    EXPECT_EQ(bytes, Cat({Text("NADH"), U32(0x1000), U32(12), U32(2), F32(0), F32(0.5f), F32(0.25f), F32(2.5f), F32(1),
                          F32(2)}));
    // One code per value written: four integers (tag, 0x1000, header, sample count), then three
    // floats for each of the two samples.
    EXPECT_EQ(trace, Cat({Text("ATEM"), U32(1), Text("iiiiffffff")}));
}

TEST(HeadAnimFile, AnUnreadableLineEndsTheScriptInsteadOfLoopingOnIt)
{
    const struct {
        const char* text;
        size_t samples;
        int badLine;
    } cases[] = {
        {"3\n0 1 2\nmouth open\n1 1 1\n", 1, 3},
        {"3\n0 1\n", 0, 2},
        {"header\n0 1 2\n", 0, 1},
    };
    for (const auto& c : cases) {
        HeadAnimation anim;
        // Starts at a value that no case expects, so a parser that fails without reporting the
        // line is caught.
        int bad = 0;
        EXPECT_FALSE(ParseHeadAnimScript(c.text, anim, &bad)) << c.text;
        EXPECT_EQ(anim.samples.size(), c.samples) << c.text;
        EXPECT_EQ(bad, c.badLine) << c.text;
    }
}

TEST(BadPointsFile, RecordsUntilOneIsCutShortAndOverlongNamesAreRefused)
{
    // A record is the name's length, its characters without a closing zero, and three floats.
    const auto record = [](const std::string& name, float x, float y, float z) {
        return Cat({U32(uint32_t(name.size())), std::vector<uint8_t>(name.begin(), name.end()), F32(x), F32(y), F32(z)});
    };
    std::vector<BadPoint> points;
    const std::vector<uint8_t> two = Cat({record("PathA", 1, 2, 3), record("B", 4, 5, 6)});
    EXPECT_TRUE(ParseBadPoints(two, points));
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].name, "PathA");
    EXPECT_EQ(points[1].point.z, 6.0f);

    // A cut record ends the file quietly.
    points.clear();
    std::vector<uint8_t> cut = two;
    // The record for B takes 4 + 1 + 12 = 17 bytes. Without the last 5, its y is incomplete, so
    // just PathA is left, and the result is still true.
    cut.resize(cut.size() - 5);
    EXPECT_TRUE(ParseBadPoints(cut, points));
    EXPECT_EQ(points.size(), 1u);

    // A name longer than 255 bytes (or a length beyond the file) is never read into the name.
    points.clear();
    const std::vector<uint8_t> longName = Cat({record("A", 0, 0, 0), record(std::string(256, 'x'), 0, 0, 0)});
    // Unlike a cut record, an overlong name makes the result false, but the record before it is
    // kept.
    EXPECT_FALSE(ParseBadPoints(longName, points));
    EXPECT_EQ(points.size(), 1u);
    points.clear();
    // With the 4 length bytes and the 12 of the point, this length adds up to 0x100000000, which
    // wraps to 0 in 32 bits; a bounds check on such a sum would let it through.
    EXPECT_FALSE(ParseBadPoints(Cat({U32(0xFFFFFFF0u), Text("abc")}), points));
    EXPECT_TRUE(points.empty());
    // 255 is the longest name accepted.
    EXPECT_TRUE(ParseBadPoints(Cat({record(std::string(255, 'y'), 1, 1, 1)}), points));
    EXPECT_EQ(points.size(), 1u);
}
