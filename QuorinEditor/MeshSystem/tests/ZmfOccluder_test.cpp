/*
 * These tests write an occluder into a byte record, read it back through RecordReader and compare
 * the result. The record starts with four counts, followed by vertices, edges, corners and
 * polygons, and the caller's flags say whether a centre and a box are stored too. The record does
 * not hold those flags, so writing and reading must use the same ones. Damaged copies of a good
 * record check that indices and counts are tested before use and that a refused read leaves the
 * occluder empty.
 */
#include "MeshSystem/ZmfOccluder.h"

#include <gtest/gtest.h>

#include <functional>

#include "Kernel/tests/ReportRecorder.h"
#include "MeshSystem/RecordIO.h"

using namespace Zint;

namespace {

// A unit square in z = 0 facing +z: 4 vertices, 4 edges, 4 corners, one polygon.
ZmfOccluder Square() {
    // The square runs from (0, 0, 2) to (4, 4, 2), which puts its centre at x = 2, its box maximum
    // at x = 4 and its plane at distance -2 for a normal along +z. The tests below rely on these
    // numbers.
    ZmfOccluder o;
    o.m_Vertices = {{0, 0, 2}, {4, 0, 2}, {4, 4, 2}, {0, 4, 2}};
    for (uint16_t i = 0; i < 4; ++i) {
        // Each edge joins vertex i to the next, and the last wraps around to 0. The extra value 10
        // + i differs from edge to edge, so a mixed-up order would show.
        o.m_Edges.push_back({{i, uint16_t((i + 1) % 4)}, {uint16_t(10 + i), 7}});
        o.m_Corners.push_back({i, i});
    }
    OccluderPolygon p;
    p.normal = {0, 0, 1};
    p.cornerCount = 4;
    o.m_Polys.push_back(p);
    // Centre and box are filled in here because Write stores the members as they are when asked
    // for them.
    o.ComputeCenter();
    o.ComputeBounds();
    return o;
}

}  // namespace

TEST(ZmfOccluder, RoundTripWithAndWithoutCentreAndBox) {
    const ZmfOccluder src = Square();
    // Bit 0 stands for the box and bit 1 for the centre, so the four values cover all
    // combinations.
    for (int flags = 0; flags < 4; ++flags) {
        const bool box = flags & 1, centre = flags & 2;
        SCOPED_TRACE(flags);
        std::vector<uint8_t> bytes;
        src.Write(bytes, box, centre);
        // The counts take 16 bytes, the vertices 48, the edges 32, the corners 16 and the polygon
        // 18, together 130. Centre and box bring it to 166.
        EXPECT_EQ(bytes.size(), 16 + 4 * 12 + 4 * 8 + 4 * 4 + 18 + (centre ? 12u : 0u) + (box ? 24u : 0u));
        RecordReader in(bytes.data(), bytes.size());
        ZmfOccluder o;
        ASSERT_TRUE(o.Read(in, false, box, centre));
        EXPECT_EQ(in.Remaining(), 0u);
        ASSERT_EQ(o.m_Polys.size(), 1u);
        // The plane distance is not stored but worked out on reading as minus normal times vertex:
        // -(1 * 2) = -2.
        EXPECT_EQ(o.m_Polys[0].d, -2.0f);  // from the vertex of its first corner
        EXPECT_EQ(o.m_Edges[3].vertex[1], 0);
        EXPECT_EQ(o.m_Edges[2].extra[0], 12);
        EXPECT_EQ(o.m_Corners[3].edge, 3);
        EXPECT_EQ(o.m_Center.x, 2.0f);  // read or computed, the same here
        // With no box in the record and none asked for, the box of a new occluder stays at 0.
        EXPECT_EQ(o.m_Box.max.x, box ? 4.0f : 0.0f);
    }
}

TEST(ZmfOccluder, EmptyCountEndsTheRecord) {
    ZmfOccluder src = Square();
    // One count of 0 is enough: Write stops after the four counts although vertices, a centre and
    // a box are there, and Read takes such a record as valid and empty.
    src.m_Edges.clear();
    std::vector<uint8_t> bytes;
    src.Write(bytes, true, true);
    ASSERT_EQ(bytes.size(), 16u);
    RecordReader in(bytes.data(), bytes.size());
    ZmfOccluder o;
    EXPECT_TRUE(o.Read(in, false, true, true));
    EXPECT_TRUE(o.m_Vertices.empty());
    EXPECT_TRUE(o.m_Corners.empty());
}

TEST(ZmfOccluder, MalformedRecordsAreRefused) {
    struct Case {
        const char* what;
        const char* reason;
        std::function<void(std::vector<uint8_t>&)> spoil;
    };
    // Offsets in the record of the square: vertices at 16, edges at 64, corner vertices at 96,
    // corner edges at 104, the polygon at 112.
    auto u16 = [](std::vector<uint8_t>& b, size_t at, uint16_t v) {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
    };
    auto u32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    // Each change goes just past a limit: with 4 vertices and 4 edges, index 4 is the first one
    // outside, and a first corner of 1 plus 4 corners ends at 5. A first corner of 0xFFFFFFF0 is
    // -16 if read as signed and would then pass a plain sum check. A corner count of 0x40000000
    // times 4 bytes is exactly 2^32, which becomes 0 in 32 bits, so the size test needs wider
    // arithmetic.
    const Case cases[] = {
        {"edge vertex outside", "edge vertex", [&](auto& b) { u16(b, 64 + 8 + 2, 4); }},
        {"corner vertex outside", "corner vertex", [&](auto& b) { u16(b, 96 + 2, 9); }},
        {"corner edge outside", "corner edge", [&](auto& b) { u16(b, 104 + 6, 4); }},
        {"polygon past the corners", "polygon corners", [&](auto& b) { u32(b, 112 + 2, 1); }},
        {"polygon first corner far outside", "polygon corners", [&](auto& b) { u32(b, 112 + 2, 0xFFFFFFF0u); }},
        {"polygon of no corners", "polygon corners", [&](auto& b) { u16(b, 112, 0); }},
        {"polygon of too many corners", "polygon corners", [&](auto& b) { u16(b, 112, 5); }},
        {"huge vertex count", "cut off", [&](auto& b) { u32(b, 0, 0x7FFFFFFF); }},
        {"huge corner count", "cut off", [&](auto& b) { u32(b, 12, 0x40000000); }},
        {"cut in the polygons", "cut off", [&](auto& b) { b.resize(120); }},
        {"cut in the box", "cut off", [&](auto& b) { b.pop_back(); }},
        {"cut in the counts", "cut off", [&](auto& b) { b.resize(10); }},
    };
    std::vector<uint8_t> good;
    Square().Write(good, true, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case spoils a fresh copy, so that no damage carries over to the next.
        std::vector<uint8_t> bytes = good;
        c.spoil(bytes);
        RecordReader in(bytes.data(), bytes.size());
        Zint::Test::ScopedCollect log;
        ZmfOccluder o;
        EXPECT_FALSE(o.Read(in, true, true, true));
        EXPECT_TRUE(log.Saw(std::string("WARNING: Bad occluder record (") + c.reason + ")"));
        EXPECT_TRUE(o.m_Vertices.empty());
        EXPECT_TRUE(o.m_Polys.empty());
    }
}

TEST(ZmfOccluder, BoxNotReadNorComputedStaysAsItWas) {
    const ZmfOccluder src = Square();
    std::vector<uint8_t> bytes;
    src.Write(bytes, false, false);
    const Box3 before({-1, -2, -3}, {1, 2, 3});
    struct Case {
        bool computeBox;
        float maxX;
    } cases[] = {{false, 1.0f}, {true, 4.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.computeBox);
        RecordReader in(bytes.data(), bytes.size());
        ZmfOccluder o;
        // Set before the read, so that an untouched box (maximum 1) can be told from a computed
        // one (maximum 4).
        o.m_Box = before;
        ASSERT_TRUE(o.Read(in, c.computeBox, false, false));
        EXPECT_EQ(o.m_Box.max.x, c.maxX);
        EXPECT_EQ(o.m_Center.x, 2.0f);  // computed
    }
}

TEST(ZmfOccluder, BoundsStartFarOutWithoutVertices) {
    ZmfOccluder o;
    o.ComputeBounds();
    o.ComputeCenter();
    // The box starts inside out, minimum far above maximum, so that the first vertex would replace
    // both. Without vertices it stays that way, and callers must not take it for a real box.
    EXPECT_EQ(o.m_Box.min.x, 10000000.0f);
    EXPECT_EQ(o.m_Box.max.z, -10000000.0f);
    EXPECT_EQ(o.m_Center.y, 0.0f);
}
