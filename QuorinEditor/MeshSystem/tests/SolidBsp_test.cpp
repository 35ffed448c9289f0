#include "MeshSystem/SolidBsp.h"

#include <gtest/gtest.h>

#include <functional>

#include "Kernel/tests/ReportRecorder.h"
#include "MeshSystem/RecordIO.h"

using namespace Zint;

namespace {

// The solid slab 0 <= x <= 10: node 0 splits at x = 0 (front empty for x < 0), node 1 at x = 10
// (front empty for x > 10, back solid). Both skip their boxes unless a test sets one.
SolidBsp Slab() {
    SolidBsp bsp;
    bsp.m_Planes = {{-1, 0, 0, 0}, {1, 0, 0, -10}};
    BspNode root;
    root.front = BspNode::kSolid;
    root.back = 1;
    root.plane = 0;
    root.frontEmpty = 1;
    root.skipBox = 1;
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
    const Case cases[] = {{{5, 0, 0}, true}, {{-1, 0, 0}, false}, {{11, 0, 0}, false},
                          {{0, 0, 0}, false}, {{10, 0, 0}, false}, {{9.5f, 3, 3}, true}};
    for (const Case& c : cases) EXPECT_EQ(bsp.IsPointInside(c.p), c.inside) << c.p.x;
    EXPECT_FALSE(SolidBsp().IsPointInside({5, 0, 0}));

    // A tested box that misses the point answers outside.
    bsp.m_Nodes[1].skipBox = 0;
    bsp.m_Nodes[1].box.min = {0, 0, 0};
    bsp.m_Nodes[1].box.max = {10, 1, 1};
    EXPECT_TRUE(bsp.IsPointInside({5, 1, 1}));
    EXPECT_FALSE(bsp.IsPointInside({5, 2, 0}));
    EXPECT_EQ(bsp.GetBounds().min.y, -1.0f);
    EXPECT_EQ(bsp.Clone()->m_Nodes.size(), 2u);
}

TEST(SolidBsp, OldVersionDerivesTheSkipBoxFlag) {
    SolidBsp src = Slab();
    src.m_Nodes[0].frontEmpty = 0;  // front child 0xFFFF is refused when the front is not empty
    src.m_Nodes[0].front = 1;
    for (BspNode& n : src.m_Nodes) {
        n.skipBox = 0;
        n.box.max = {5, 5, 5};
    }
    src.m_Nodes[1].box.max.z = 0.0005f;  // thin
    std::vector<uint8_t> bytes = Bytes(src);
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
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
    };
    struct Case {
        const char* what;
        const char* reason;
        std::function<void(std::vector<uint8_t>&)> spoil;
    };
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
        std::vector<uint8_t> bytes = good;
        c.spoil(bytes);
        RecordReader in(bytes.data(), bytes.size());
        Zint::Test::ScopedCollect log;
        SolidBsp bsp;
        EXPECT_FALSE(bsp.Read(in));
        EXPECT_TRUE(log.Saw(std::string("WARNING: Bad solid BSP record (") + c.reason + ")"));
        EXPECT_TRUE(bsp.m_Nodes.empty());
    }
}

TEST(SolidBsp, CyclicChildrenEndTheWalk) {
    // Children pointing back at each other are valid indices; the walk stops after one step per node.
    SolidBsp bsp = Slab();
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
