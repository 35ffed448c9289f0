/*
 * Checks a solid BSP tree: its binary record, its point test and its debug drawing. Slab builds a
 * small valid tree that the record tests write to bytes, spoil or alter, and read back; a refused
 * record must leave the tree without nodes and report a reason. The point test walks from node 0
 * by the sign of the plane distance. Drawable holds polygons without nodes for the drawing tests,
 * which run inside an open frame and compare the recorded draws corner by corner.
 */
#include "MeshSystem/SolidBsp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "Kernel/tests/ReportRecorder.h"
#include "MeshSystem/RecordIO.h"
#include "RenderSystem/tests/RenderTestFixture.h"

using namespace Zint;

namespace {

// The solid slab 0 <= x <= 10: node 0 splits at x = 0 (front empty for x < 0), node 1 at x = 10
// (front empty for x > 10, back solid). Both skip their boxes unless a test sets one.
SolidBsp Slab() {
    SolidBsp bsp;
    // A plane is a normal and an offset, and a positive distance means front. For x = 5 the
    // distances are -5 and -5, so the walk goes back twice and ends in solid.
    bsp.m_Planes = {{-1, 0, 0, 0}, {1, 0, 0, -10}};
    BspNode root;
    // The front child is no node index; frontEmpty is what makes this side count as outside.
    root.front = BspNode::kSolid;
    root.back = 1;
    root.plane = 0;
    root.frontEmpty = 1;
    root.skipBox = 1;
    // The copy keeps the empty front and the skipped box, so just the back child and the plane
    // differ.
    BspNode second = root;
    second.back = BspNode::kSolid;
    second.plane = 1;
    bsp.m_Nodes = {root, second};
    bsp.m_Vertices = {{0, 0, 0}, {0, 5, 0}, {0, 5, 5}, {10, -1, 3}};
    bsp.m_Indices = {0, 1, 2, 3};
    BspPolygon poly;
    poly.indexCount = 4;
    poly.normal = {-1, 0, 0};
    bsp.m_Polys = {poly};
    BspLeaf leaf;
    leaf.value[0] = 3;
    leaf.value[1] = 9;
    leaf.box.max = {1, 2, 3};
    bsp.m_Leaves = {leaf};
    return bsp;
}

std::vector<uint8_t> Bytes(const SolidBsp& bsp) {
    std::vector<uint8_t> out;
    bsp.Write(out);
    return out;
}

}  // namespace

TEST(SolidBsp, RoundTripAndPointTest) {
    const std::vector<uint8_t> bytes = Bytes(Slab());
    // A four-byte version, then six arrays, each behind a four-byte count: vertices, planes,
    // indices, polygons, nodes, leaves. That makes 4 + 52 + 36 + 12 + 20 + 68 + 32 = 224 bytes.
    EXPECT_EQ(bytes.size(), 4 + 4 + 4 * 12 + 4 + 2 * 16 + 4 + 4 * 2 + 4 + 16 + 4 + 2 * 32 + 4 + 28u);
    RecordReader in(bytes.data(), bytes.size());
    SolidBsp bsp;
    ASSERT_TRUE(bsp.Read(in));
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_EQ(Bytes(bsp), bytes);
    EXPECT_EQ(bsp.m_Leaves[0].value[1], 9);
    struct Case {
        Vector3 p;
        bool inside;
    };
    // Points at x = 0 and x = 10 lie on a plane, at distance 0, and go to the empty front, so the
    // slab's faces count as outside.
    const Case cases[] = {{{5, 0, 0}, true}, {{-1, 0, 0}, false}, {{11, 0, 0}, false},
                          {{0, 0, 0}, false}, {{10, 0, 0}, false}, {{9.5f, 3, 3}, true}};
    for (const Case& c : cases) EXPECT_EQ(bsp.IsPointInside(c.p), c.inside) << c.p.x;
    // A tree without nodes has no inside.
    EXPECT_FALSE(SolidBsp().IsPointInside({5, 0, 0}));

    // A tested box that misses the point answers outside.
    bsp.m_Nodes[1].skipBox = 0;
    // The box includes its faces: (5, 1, 1) is still tested against the plane, while (5, 2, 0) is
    // outside the box in y and is refused although both planes would call it solid.
    bsp.m_Nodes[1].box.min = {0, 0, 0};
    bsp.m_Nodes[1].box.max = {10, 1, 1};
    EXPECT_TRUE(bsp.IsPointInside({5, 1, 1}));
    EXPECT_FALSE(bsp.IsPointInside({5, 2, 0}));
    // The lowest y comes from vertex (10, -1, 3); the box just set on node 1 starts at 0.
    EXPECT_EQ(bsp.GetBounds().min.y, -1.0f);
    EXPECT_EQ(bsp.Clone()->m_Nodes.size(), 2u);
}

TEST(SolidBsp, OldVersionDerivesTheSkipBoxFlag) {
    SolidBsp src = Slab();
    src.m_Nodes[0].frontEmpty = 0;  // front child 0xFFFF is refused when the front is not empty
    src.m_Nodes[0].front = 1;
    for (BspNode& n : src.m_Nodes) {
        // Both flags are written as 0, so the 1 found on node 1 after reading must have been
        // derived.
        n.skipBox = 0;
        n.box.max = {5, 5, 5};
    }
    src.m_Nodes[1].box.max.z = 0.0005f;  // thin
    std::vector<uint8_t> bytes = Bytes(src);
    // The version is stored low byte first, so changing the first byte turns the record into the
    // older version.
    bytes[0] = 0x01;
    RecordReader in(bytes.data(), bytes.size());
    SolidBsp bsp;
    ASSERT_TRUE(bsp.Read(in));
    EXPECT_EQ(bsp.m_Nodes[0].skipBox, 0);  // its front-empty byte
    EXPECT_EQ(bsp.m_Nodes[1].skipBox, 1);  // thin box
}

TEST(SolidBsp, MalformedRecordsAreRefused) {
    // Offsets in the slab's record: nodes from 128 (32 bytes each), the polygon at 108, indices at 96.
    auto u16 = [](std::vector<uint8_t>& b, size_t at, uint16_t v) {
        // The record stores numbers low byte first, whatever the machine running the test does.
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
    };
    struct Case {
        const char* what;
        const char* reason;
        std::function<void(std::vector<uint8_t>&)> spoil;
    };
    // Each edit goes just past a limit: child 2 of nodes 0 and 1, plane 2 of two, five indices of
    // four, vertex 4 of four. Byte 6 of a node is its front-empty flag; clearing it makes the
    // 0xFFFF front child count. Byte 127 is the top of the node count, turning 2 into 0x7F000002.
    const Case cases[] = {
        {"unknown version", "version", [&](auto& b) { b[0] = 0x03; }},
        {"back child outside", "node back child", [&](auto& b) { u16(b, 128 + 2, 2); }},
        {"plane outside", "node plane", [&](auto& b) { u16(b, 128 + 32 + 4, 2); }},
        {"front child outside a non-empty front", "node front child", [&](auto& b) { b[128 + 6] = 0; }},
        {"polygon indices past the array", "polygon indices", [&](auto& b) { u16(b, 108 + 2, 5); }},
        {"index outside the vertices", "polygon vertex", [&](auto& b) { u16(b, 96 + 6, 4); }},
        {"huge node count", "cut off", [&](auto& b) { b[127] = 0x7F; }},
        {"cut in the leaves", "cut off", [&](auto& b) { b.pop_back(); }},
        {"cut in the version", "cut off", [&](auto& b) { b.resize(3); }},
    };
    const std::vector<uint8_t> good = Bytes(Slab());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Spoiling starts from a fresh copy of the good record, so the reason reported belongs to
        // this case alone.
        std::vector<uint8_t> bytes = good;
        c.spoil(bytes);
        RecordReader in(bytes.data(), bytes.size());
        Zint::Test::ScopedCollect log;
        SolidBsp bsp;
        EXPECT_FALSE(bsp.Read(in));
        EXPECT_TRUE(log.Saw(std::string("WARNING: Bad solid BSP record (") + c.reason + ")"));
        // This holds even when the cut is in the leaves, after the nodes have been read: a failed
        // read keeps no half-filled tree.
        EXPECT_TRUE(bsp.m_Nodes.empty());
    }
}

TEST(SolidBsp, CyclicChildrenEndTheWalk) {
    // Children pointing back at each other are valid indices; the walk stops after one step per node.
    SolidBsp bsp = Slab();
    // From (5, 0, 0) the walk takes the back child at both nodes, 0 to 1 to 0; from (-5, 0, 0) it
    // leaves node 0 by the front and node 1 by the back. Neither path reaches a solid or empty
    // side, so both answer outside.
    bsp.m_Nodes[0].frontEmpty = 0;
    bsp.m_Nodes[0].front = 1;
    bsp.m_Nodes[1].frontEmpty = 0;
    bsp.m_Nodes[1].front = 0;
    bsp.m_Nodes[1].back = 0;
    const std::vector<uint8_t> bytes = Bytes(bsp);
    RecordReader in(bytes.data(), bytes.size());
    SolidBsp read;
    ASSERT_TRUE(read.Read(in));
    EXPECT_FALSE(read.IsPointInside({5, 0, 0}));
    EXPECT_FALSE(read.IsPointInside({-5, 0, 0}));
}

namespace {

// A square (4 corners) and a triangle, plus a polygon whose range runs past the indices.
SolidBsp Drawable() {
    SolidBsp bsp;
    bsp.m_Vertices = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {0, 0, 8}};
    bsp.m_Indices = {0, 1, 2, 3, 0, 1, 4};
    BspPolygon square, triangle, bad;
    square.indexCount = 4;
    square.normal = {0, 0, 1};
    triangle.firstIndex = 4;
    triangle.indexCount = 3;
    triangle.normal = {0, -1, 0};
    // Its range 5 to 7 passes the last index, 6. It stands between the two good polygons, so the
    // triangle is drawn only if skipping does not end the loop.
    bad.firstIndex = 5;
    bad.indexCount = 3;
    bsp.m_Polys = {square, bad, triangle};
    return bsp;
}

// Keeps a frame open around each test and forgets earlier draws, so the recorded list holds just
// what the test drew.
class SolidBspDraw : public RenderTest::RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        if (!rs) return;
        rs->BeginFrame();
        soft->ClearDraws();
    }
    void TearDown() override {
        if (rs) rs->EndFrame();
        RenderFixture::TearDown();
    }
    // x, y, z of every vertex of a draw, and its colour.
    std::vector<Vector3> Points(const D3D9::RecordedDraw& d, uint32_t* color = nullptr) const {
        const D3D9::Bytes b = D3D9::BufferContents(d.stream0);
        // A line list has two vertices per primitive; a fan of n triangles has n + 2.
        const UINT count = d.type == D3DPT_LINELIST ? d.primitiveCount * 2 : d.primitiveCount + 2;
        std::vector<Vector3> out;
        for (UINT i = 0; i < count; ++i) {
            float f[4];
            // A vertex takes 24 bytes, of which the first 16 are the position and the colour. The
            // colour is copied as raw bits, since its value is no float; the last vertex's colour
            // is the one returned.
            std::memcpy(f, b.data + (size_t(d.startVertex) + i) * 24, 16);
            out.push_back({f[0], f[1], f[2]});
            if (color) std::memcpy(color, &f[3], 4);
        }
        return out;
    }
};

// Compares exactly, without tolerance, which suits corners that are copied and not computed.
bool Same(const std::vector<Vector3>& a, const std::vector<Vector3>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].z != b[i].z) return false;
    return true;
}

}  // namespace

TEST_F(SolidBspDraw, EdgesAreOneLineListClosingEachPolygon) {
    Drawable().DrawEdges(0xFF00FF00);
    ASSERT_EQ(soft->Draws().size(), 1u);
    const D3D9::RecordedDraw& d = soft->Draws()[0];
    EXPECT_EQ(d.type, D3DPT_LINELIST);
    EXPECT_EQ(d.primitiveCount, 7u) << "four square edges and three triangle edges; the bad polygon is skipped";
    uint32_t color = 0;
    const std::vector<Vector3> expected = {{0, 0, 0}, {4, 0, 0}, {4, 0, 0}, {4, 4, 0}, {4, 4, 0}, {0, 4, 0},
                                           {0, 4, 0}, {0, 0, 0}, {0, 0, 0}, {4, 0, 0}, {4, 0, 0}, {0, 0, 8},
                                           {0, 0, 8}, {0, 0, 0}};
    EXPECT_TRUE(Same(Points(d, &color), expected));
    EXPECT_EQ(color, 0xFF00FF00u);
}

TEST_F(SolidBspDraw, PolygonsAreFansOfTheirCornersReversed) {
    // Each polygon is a draw of its own: the square's corners 0, 1, 2, 3 come out as 3, 2, 1, 0,
    // making two triangles, and the bad polygon gives no draw.
    Drawable().DrawPolygons(0x80FFFFFF);
    ASSERT_EQ(soft->Draws().size(), 2u);
    for (const D3D9::RecordedDraw& d : soft->Draws()) EXPECT_EQ(d.type, D3DPT_TRIANGLEFAN);
    EXPECT_EQ(soft->Draws()[0].primitiveCount, 2u);
    EXPECT_TRUE(Same(Points(soft->Draws()[0]), {{0, 4, 0}, {4, 4, 0}, {4, 0, 0}, {0, 0, 0}}));
    EXPECT_EQ(soft->Draws()[1].primitiveCount, 1u);
    EXPECT_TRUE(Same(Points(soft->Draws()[1]), {{0, 0, 8}, {4, 0, 0}, {0, 0, 0}}));
}

TEST_F(SolidBspDraw, NormalsStartAtTheCornersAverage) {
    SolidBsp bsp = Drawable();
    BspPolygon empty;  // no corners: no centre, nothing drawn
    bsp.m_Polys.push_back(empty);
    bsp.DrawNormals(0xFFFF0000);
    ASSERT_EQ(soft->Draws().size(), 1u);
    EXPECT_EQ(soft->Draws()[0].primitiveCount, 2u);
    // The triangle's corners (0, 0, 0), (4, 0, 0) and (0, 0, 8) average to (4/3, 0, 8/3). Lines
    // are 40 long, so its normal (0, -1, 0) ends at y = -40.
    const float third = 4.0f / 3.0f, up = 8.0f / 3.0f;
    const std::vector<Vector3> p = Points(soft->Draws()[0]);
    ASSERT_EQ(p.size(), 4u);
    EXPECT_TRUE(Same({p[0], p[1]}, {{2, 2, 0}, {2, 2, 40}}));
    EXPECT_FLOAT_EQ(p[2].x, third);
    EXPECT_FLOAT_EQ(p[2].z, up);
    EXPECT_FLOAT_EQ(p[3].y, -40.0f);
    EXPECT_EQ(log.Asserts(), 0);
}

TEST_F(SolidBspDraw, NothingWithoutARenderServer) {
    const SolidBsp bsp = Drawable();
    RenderServer* const server = g_pRenderSg;
    ASSERT_NE(server, nullptr);
    g_pRenderSg = nullptr;  // the device stays up, only the server is gone
    bsp.DrawEdges(0);
    bsp.DrawPolygons(0);
    bsp.DrawNormals(0);
    // The global is put back before the checks, so the last draw and the teardown find the server
    // again.
    g_pRenderSg = server;
    EXPECT_TRUE(soft->Draws().empty());
    bsp.DrawEdges(0);
    EXPECT_EQ(soft->Draws().size(), 1u);  // the same call draws once the server is back
}
