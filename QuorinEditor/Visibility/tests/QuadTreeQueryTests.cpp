// The quadtree's queries against brute force over the same entries, and their edge cases.
#include "QuadTreeTestUtil.h"

#include "Visibility/Camera.h"
#include "Visibility/SegmentBoxTest.h"
#include "Visibility/VisibilityData.h"

#include "Kernel/tests/ReportRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <vector>

namespace Zint {
namespace {

using Zint::Test::MakeBox;
using Zint::Test::ObjectSet;

bool RangesMeet(const QuadTreeData& d, int minX, int maxX, int minZ, int maxZ)
{
    return d.m_CellMinX <= maxX && d.m_CellMaxX >= minX && d.m_CellMinZ <= maxZ && d.m_CellMaxZ >= minZ;
}

// Whether any cell the entry is listed in passes test.
template <class Test>
bool AnyListedCell(const QuadTree& tree, const QuadTreeData& d, Test&& test)
{
    for (int z = d.m_CellMinZ; z <= d.m_CellMaxZ; ++z)
        for (int x = d.m_CellMinX; x <= d.m_CellMaxX; ++x)
            if (test(tree.GetNode(z * tree.GetGrid() + x).box))
                return true;
    return false;
}

std::multiset<const QuadTreeData*> Collected(const QuadTreeResultBuffers& vd)
{
    std::multiset<const QuadTreeData*> all;
    for (int key = 0; key < MAX_NUM_CHANNELS; ++key)
        for (int i = 0; i < vd.GetCount(key); ++i) {
            EXPECT_EQ(vd.Get(key, i)->m_Key, key);
            all.insert(vd.Get(key, i));
        }
    return all;
}

Camera LookingAt(const Vector3& eye, const Vector3& target, float fovDegrees = 60.0f)
{
    Camera camera;
    camera.SetMode(Camera::kModeTarget);
    camera.SetNearPlane(1.0f);
    camera.SetFarPlane(120.0f);
    camera.SetFovDegrees(fovDegrees);
    camera.SetPosition(eye);
    camera.SetTarget(target);
    return camera;
}

// 200 x 200 units over Y -100 to 100 in 16 x 16 cells of 12.5 units, with random boxes in channels 0 to 2
// (some larger than a cell, some across the tree's edge or outside it).
class QueryFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tree.CreateTree(200.0f, 200.0f, -100.0f, 100.0f, 16));
        objects.AddRandom(1500, 110.0f, 30.0f, 11);
        for (size_t i = 0; i < objects.Size(); ++i)
            tree.AddData(&objects[i].data, unsigned(i % 3));
        vd.Resize(4096);
    }

    QuadTree tree;
    ObjectSet objects;
    QuadTreeResultBuffers vd;
};

TEST_F(QueryFixture, FrustumMatchesBruteForce)
{
    const Vector3 eyes[][2] = {
        {{0, 10, 0}, {50, 0, 40}},     {{-90, 30, -90}, {0, 0, 0}},  {{95, 5, 0}, {-95, 5, 0}},
        {{0, 80, 0}, {0, -80, 1}},     {{20, 0, -150}, {20, 0, 0}},  {{-60, 40, 70}, {-61, -40, 69}},
    };
    const uint32_t masks[] = {0xFFFFFFFFu, 1u, 6u};
    for (const auto& pose : eyes)
        for (uint32_t mask : masks) {
            SCOPED_TRACE(testing::Message() << pose[0].x << " " << pose[0].z << " mask " << mask);
            Camera camera = LookingAt(pose[0], pose[1]);
            vd.ClearCounts();
            const int reported = tree.QueryFrustum(camera, vd, mask, 42, 0, 3);
            const auto got = Collected(vd);
            std::multiset<const QuadTreeData*> expected;
            for (size_t i = 0; i < objects.Size(); ++i) {
                const QuadTreeData& d = objects[i].data;
                if (d.m_Tree && (d.m_VisMask & mask) && camera.IsBoxVisible(*d.m_WorldAABB) &&
                    AnyListedCell(tree, d, [&](const Box3& cell) { return camera.IsBoxVisible(cell); }))
                    expected.insert(&d);
            }
            EXPECT_EQ(got, expected);   // each entry once, even when it spans many cells
            EXPECT_EQ(reported, int(expected.size()));
            for (const QuadTreeData* d : got)
                EXPECT_EQ(d->m_FrameId, 42);
        }
}

TEST_F(QueryFixture, BoxChannelsMatchBruteForce)
{
    const Box3 boxes[] = {MakeBox(-20, -5, -20, 20, 5, 20), MakeBox(-150, -150, -150, 150, 150, 150),
                          MakeBox(60, 0, -100, 100, 1, -60), MakeBox(0, 200, 0, 10, 300, 10),
                          MakeBox(-12.5f, 0, 0, -12.5f, 0, 0)};
    for (const Box3& box : boxes)
        for (unsigned start = 0; start < 3; ++start) {
            SCOPED_TRACE(testing::Message() << box.min.x << " channel " << start);
            vd.ClearCounts();
            const int reported = tree.QueryBoxChannels(box, vd, 0xFFFFFFFFu, 7, start, start + 2);
            std::multiset<const QuadTreeData*> expected;
            for (size_t i = 0; i < objects.Size(); ++i) {
                const QuadTreeData& d = objects[i].data;
                const unsigned ch = unsigned(d.m_Channel);
                if (d.m_Tree && ch >= start && ch < start + 2 && d.m_WorldAABB->Intersects(box) &&
                    AnyListedCell(tree, d, [&](const Box3& cell) { return cell.Intersects(box); }))
                    expected.insert(&d);
            }
            EXPECT_EQ(Collected(vd), expected);
            EXPECT_EQ(reported, int(expected.size()));
        }
}

TEST_F(QueryFixture, BoxQueriesMatchBruteForce)
{
    std::vector<QuadTreeData*> out(4096);
    const Box3 boxes[] = {MakeBox(-20, -5, -20, 20, 5, 20), MakeBox(-150, -150, -150, 150, 150, 150),
                          MakeBox(60, 0, -100, 100, 1, -60), MakeBox(0, 200, 0, 10, 300, 10),
                          MakeBox(25, 0, 25, 25, 100, 25), MakeBox(120, 0, 0, 130, 1, 1)};
    for (const Box3& box : boxes)
        for (unsigned channel = 0; channel < 3; ++channel) {
            SCOPED_TRACE(testing::Message() << box.min.x << " channel " << channel);
            const int minX = std::max(tree.GetCellX(box.min.x), 0), maxX = std::min(tree.GetCellX(box.max.x), 15);
            const int minZ = std::max(tree.GetCellZ(box.min.z), 0), maxZ = std::min(tree.GetCellZ(box.max.z), 15);
            std::multiset<const QuadTreeData*> all, byKey, byMask;
            for (size_t i = 0; i < objects.Size(); ++i) {
                const QuadTreeData& d = objects[i].data;
                if (!d.m_Tree || unsigned(d.m_Channel) != channel || !d.m_WorldAABB->Intersects(box) ||
                    !RangesMeet(d, minX, maxX, minZ, maxZ))
                    continue;
                all.insert(&d);
                if (d.m_Key == 1)
                    byKey.insert(&d);
                if (d.m_FlagMask & 6u)
                    byMask.insert(&d);
            }
            int n = tree.QueryBox(box, out.data(), int(out.size()), channel);
            EXPECT_EQ(std::multiset<const QuadTreeData*>(out.begin(), out.begin() + n), all);
            n = tree.QueryBoxByKey(box, out.data(), int(out.size()), channel, 1);
            EXPECT_EQ(std::multiset<const QuadTreeData*>(out.begin(), out.begin() + n), byKey);
            n = tree.QueryBoxByMask(box, out.data(), int(out.size()), channel, 6u);
            EXPECT_EQ(std::multiset<const QuadTreeData*>(out.begin(), out.begin() + n), byMask);
            // The limit cuts the list short at exactly the limit.
            if (all.size() > 3) {
                EXPECT_EQ(tree.QueryBox(box, out.data(), 3, channel), 3);
                EXPECT_EQ(tree.QueryBoxByKey(box, out.data(), 0, channel, 1), 0);
            }
        }
}

// The segment walk lists the entries in the order of a plain depth-first walk of the pyramid (children
// (2c, 2r), (2c+1, 2r), (2c+1, 2r+1), (2c, 2r+1); nodes without entries of the channel left untested) with
// the scalar segment-box test: the order the shadow rays' first hit depends on.
TEST_F(QueryFixture, SegmentWalkKeepsTheDepthFirstOrder)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<int> offsets;  // of each level, the cells first
    for (int side = tree.GetGrid(), offset = 0; side >= 1; offset += side * side, side /= 2)
        offsets.push_back(offset);
    std::vector<SegmentHit> hits(4096);
    size_t listed = 0;
    for (int i = 0; i < 300; ++i) {
        const float reach = i % 3 == 0 ? 1e7f : 150.0f;
        const Vector3 p0(100 * u(rng), 60 * u(rng), 100 * u(rng));
        Vector3 d(u(rng), i % 5 == 0 ? 0.0f : u(rng), u(rng));
        d.Normalize();
        const Vector3 p1 = p0 + d * reach;
        const unsigned channel = unsigned(i % 3);
        const Vector3 w = (p1 - p0) * 0.5f, a(std::fabs(w.x), std::fabs(w.y), std::fabs(w.z)), m = (p0 + p1) * 0.5f;
        std::vector<const QuadTreeData*> expected;
        std::set<const QuadTreeData*> taken;
        std::function<void(int, int, int)> walk = [&](int level, int c, int r) {
            const int side = tree.GetGrid() >> level;
            const QuadTreeNode& node = tree.GetNode(offsets[size_t(level)] + r * side + c);
            if (node.count[channel] == 0 || !SegmentTouchesBox(m, w, a, node.box))
                return;
            if (level == 0) {
                for (QuadTreeData* data : tree.GetCellItems(c, r, channel))
                    if ((data->m_FlagMask & 3u) && data->m_WorldAABB && SegmentTouchesBox(m, w, a, *data->m_WorldAABB) &&
                        taken.insert(data).second)
                        expected.push_back(data);
                return;
            }
            walk(level - 1, 2 * c, 2 * r);
            walk(level - 1, 2 * c + 1, 2 * r);
            walk(level - 1, 2 * c + 1, 2 * r + 1);
            walk(level - 1, 2 * c, 2 * r + 1);
        };
        walk(int(offsets.size()) - 1, 0, 0);
        const int n = tree.QuerySegment(p0, p1, hits.data(), int(hits.size()), 5, channel, 3u);
        ASSERT_EQ(size_t(n), expected.size()) << i;
        for (int k = 0; k < n; ++k)
            EXPECT_EQ(hits[size_t(k)].data, expected[size_t(k)]) << i << " entry " << k;
        listed += size_t(n);
    }
    EXPECT_GT(listed, 300u);
}

TEST_F(QueryFixture, SegmentMatchesBruteForce)
{
    std::vector<SegmentHit> hits(4096);
    const Vector3 segments[][2] = {{{-120, 10, -3}, {120, 10, 4}}, {{0, 90, 0}, {5, -90, 7}},
                                   {{-80, 0, -80}, {80, 40, 80}},  {{30, 1, 30}, {30.5f, 1, 30.5f}},
                                   {{-200, 0, 0}, {-150, 0, 0}}};
    for (const auto& s : segments)
        for (unsigned channel = 0; channel < 3; ++channel) {
            SCOPED_TRACE(testing::Message() << s[0].x << " channel " << channel);
            const int n = tree.QuerySegment(s[0], s[1], hits.data(), int(hits.size()), 5, channel, 3u);
            std::multiset<const QuadTreeData*> got;
            for (int i = 0; i < n; ++i) {
                got.insert(hits[size_t(i)].data);
                EXPECT_EQ(hits[size_t(i)].value, 5);
                const Box3& b = *hits[size_t(i)].data->m_WorldAABB;
                if (!b.ContainsPoint(s[0])) {
                    EXPECT_FLOAT_EQ(hits[size_t(i)].distance, (s[0] - b.GetCenter()).GetSquaredLength());
                }
            }
            // A segment touches a box when no separating axis of the two lies between them: a fine sampling
            // of the segment is a lower bound of it, a box around the segment an upper bound.
            Box3 around;
            around.SetEmpty();
            around.AddPoint(s[0]);
            around.AddPoint(s[1]);
            for (size_t i = 0; i < objects.Size(); ++i) {
                const QuadTreeData& d = objects[i].data;
                if (!d.m_Tree || unsigned(d.m_Channel) != channel || !(d.m_FlagMask & 3u))
                    continue;
                const Box3& b = *d.m_WorldAABB;
                bool sampled = false;
                for (int k = 0; k <= 2000 && !sampled; ++k)
                {
                    const Vector3 p = s[0] + (s[1] - s[0]) * (float(k) / 2000.0f);
                    sampled = b.ContainsPoint(p) && tree.GetRootBox().ContainsPoint(p);
                }
                if (sampled) {
                    EXPECT_EQ(got.count(&d), 1u) << i;
                }
                if (!around.Intersects(b)) {
                    EXPECT_EQ(got.count(&d), 0u) << i;
                }
            }
            for (const QuadTreeData* d : got)
                EXPECT_EQ(got.count(d), 1u);
        }
}

// An entry is in QuerySegment's answer exactly when the segment touches its box and the walk reaches one
// of its cells, on random segments short and very long (the bake's rays reach 1e7 units).
TEST_F(QueryFixture, SegmentReachesEntryAgreesWithTheWalk)
{
    std::vector<SegmentHit> hits(4096);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> at(-130.0f, 130.0f), unit(-1.0f, 1.0f);
    for (int k = 0; k < 300; ++k) {
        const Vector3 p0(at(rng), at(rng) * 0.5f, at(rng));
        Vector3 d(unit(rng), unit(rng), unit(rng));
        if (k % 7 == 0)
            d = Vector3(0, -1, 0);
        const float length = k % 3 == 0 ? 1e7f : 40.0f + 200.0f * std::fabs(unit(rng));
        const Vector3 p1 = p0 + d.GetNormalized() * length;
        const unsigned channel = unsigned(k % 3);
        const int n = tree.QuerySegment(p0, p1, hits.data(), int(hits.size()), 0, channel, 3u);
        std::set<const QuadTreeData*> got;
        for (int i = 0; i < n; ++i)
            got.insert(hits[size_t(i)].data);
        const Vector3 w = (p1 - p0) * 0.5f;
        const SegmentLanes segment((p0 + p1) * 0.5f, w, Vector3(std::fabs(w.x), std::fabs(w.y), std::fabs(w.z)));
        for (size_t i = 0; i < objects.Size(); ++i) {
            const QuadTreeData& data = objects[i].data;
            if (!data.m_Tree || unsigned(data.m_Channel) != channel || !(data.m_FlagMask & 3u))
                continue;
            const bool listed = segment.Touches(*data.m_WorldAABB) && tree.SegmentReachesEntry(segment, data);
            EXPECT_EQ(listed, got.count(&data) == 1) << k << " " << i;
        }
    }
}

TEST_F(QueryFixture, EveryChangeOfTheTreeIsCounted)
{
    uint64_t count = tree.GetChangeCount();
    auto changed = [&] {
        const bool more = tree.GetChangeCount() > count;
        count = tree.GetChangeCount();
        return more;
    };
    QuadTreeData& data = objects[0].data;
    tree.RemoveData(&data);
    EXPECT_TRUE(changed());
    ASSERT_TRUE(tree.AddData(&data, 0));
    EXPECT_TRUE(changed());
    EXPECT_TRUE(tree.UpdateData(&data));   // the same cells, maybe a moved box
    EXPECT_TRUE(changed());
    ASSERT_TRUE(tree.CreateTree(200.0f, 200.0f, -100.0f, 100.0f, 16));
    EXPECT_TRUE(changed());
    std::vector<SegmentHit> hits(16);
    tree.QuerySegment({0, 0, 0}, {1, 1, 1}, hits.data(), 16, 0, 0, 3u);
    EXPECT_FALSE(changed());
}

// Grid of 2 over 100 x 100: the four cells meet at the origin.
class SmallTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tree.CreateTree(100.0f, 100.0f, -50.0f, 50.0f, 2));
        vd.Resize(64);
    }
    Zint::Test::TestObject& Add(const Box3& box, unsigned channel = 0, int key = 0, uint32_t visMask = 1,
                          uint32_t flags = 1)
    {
        auto& o = objects.Add(box, key, visMask, flags);
        EXPECT_TRUE(tree.AddData(&o.data, channel));
        return o;
    }

    QuadTree tree;
    ObjectSet objects;
    QuadTreeResultBuffers vd;
};

TEST_F(SmallTree, VisibilityQueriesWalkChildrenInTheirOrder)
{
    // Added in reverse of the walk: cells (0, 0), (1, 0), (1, 1), (0, 1) come out in that order.
    auto& c01 = Add(MakeBox(-30, 0, 20, -20, 1, 30));
    auto& c11 = Add(MakeBox(20, 0, 20, 30, 1, 30));
    auto& c10 = Add(MakeBox(20, 0, -30, 30, 1, -20));
    auto& c00 = Add(MakeBox(-30, 0, -30, -20, 1, -20));
    const std::vector<const QuadTreeData*> order = {&c00.data, &c10.data, &c11.data, &c01.data};

    EXPECT_EQ(tree.QueryBoxChannels(MakeBox(-50, -50, -50, 50, 50, 50), vd, 1, 0, 0, 4), 4);
    EXPECT_EQ(std::vector<const QuadTreeData*>(vd.GetList(0), vd.GetList(0) + 4), order);

    Camera camera = LookingAt({0, 400, 0}, {0, 0, 0.01f}, 60.0f);
    camera.SetFarPlane(1000.0f);
    vd.ClearCounts();
    EXPECT_EQ(tree.QueryFrustum(camera, vd, 1, 0, 0, 4), 4);
    EXPECT_EQ(std::vector<const QuadTreeData*>(vd.GetList(0), vd.GetList(0) + 4), order);
}

TEST_F(SmallTree, LinkedEntriesComeAlongOnce)
{
    // A brush with its sun-shadow entry; the shadow lies outside the view but is reported with it.
    auto& shadow = objects.Add(MakeBox(-40, 0, -40, -39, 1, -39), 2, 2, 0);
    auto& brush = Add(MakeBox(20, 0, 20, 30, 1, 30), 0, 0, 1, 1);
    brush.data.m_Linked = &shadow.data;
    auto& other = Add(MakeBox(21, 0, 21, 22, 1, 22), 0, 0, 1, 1);
    other.data.m_Linked = &shadow.data;   // a second link to the same entry in the same query

    struct Case {
        uint32_t mask;
        int reported, keyZero, keyTwo;
    };
    const Case cases[] = {{3, 2, 2, 1}, {1, 2, 2, 0}, {2, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        Camera camera = LookingAt({25, 0, -10}, {25, 0, 25});
        vd.ClearCounts();
        shadow.data.m_FrameId = 0;
        EXPECT_EQ(tree.QueryFrustum(camera, vd, c.mask, 9, 0, 4), c.reported);
        EXPECT_EQ(vd.GetCount(0), c.keyZero);
        EXPECT_EQ(vd.GetCount(2), c.keyTwo);
        EXPECT_EQ(shadow.data.m_FrameId, c.keyTwo ? 9 : 0);
        vd.ClearCounts();
        EXPECT_EQ(tree.QueryBoxChannels(MakeBox(19, 0, 19, 31, 1, 31), vd, c.mask, 9, 0, 4), c.reported);
        EXPECT_EQ(vd.GetCount(2), c.keyTwo);
    }
}

TEST_F(SmallTree, LinkedEntryMetLaterInTheWalkKeepsTheWalkOrder)
{
    // Walk: cell (0, 0) a, wide; (1, 0) wide again, linking; (1, 1) c; (0, 1) the linked entry itself.
    auto& a = Add(MakeBox(-30, 0, -30, -20, 1, -20));
    auto& wide = Add(MakeBox(-10, 0, -30, 10, 1, -20));
    auto& linking = Add(MakeBox(20, 0, -30, 30, 1, -20));
    auto& c = Add(MakeBox(20, 0, 20, 30, 1, 30));
    auto& linked = Add(MakeBox(-30, 0, 20, -20, 1, 30));
    linking.data.m_Linked = &linked.data;
    const std::vector<const QuadTreeData*> order = {&a.data, &wide.data, &linking.data, &linked.data, &c.data};

    Camera camera = LookingAt({0, 400, 0}, {0, 0, 0.01f}, 60.0f);
    camera.SetFarPlane(1000.0f);
    for (int pass = 0; pass < 2; ++pass) {
        vd.ClearCounts();
        EXPECT_EQ(tree.QueryFrustum(camera, vd, 1, 5 + pass, 0, 4), 4);   // the linked one is not counted
        ASSERT_EQ(vd.GetCount(0), 5);
        EXPECT_EQ(std::vector<const QuadTreeData*>(vd.GetList(0), vd.GetList(0) + 5), order);
        EXPECT_EQ(linked.data.m_FrameId, 5 + pass);
    }
}

TEST_F(SmallTree, VisibilityQueriesTestTheFiledBoxUntilTheEntryIsUpdated)
{
    // Listed in cell (1, 1), which the camera sees; the box then moves behind the camera.
    auto& moved = Add(MakeBox(20, 0, 20, 30, 1, 30));
    auto& seen = Add(MakeBox(22, 0, 22, 23, 1, 23));
    Camera camera = LookingAt({25, 0, -200}, {25, 0, 25}, 90.0f);
    camera.SetFarPlane(1000.0f);
    moved.box = MakeBox(20, 0, 30, 30, 1, 40);   // the same cell, out of sight behind nothing: still seen
    EXPECT_EQ(tree.QueryFrustum(camera, vd, 1, 0, 0, 1), 2);
    moved.box = MakeBox(20, 0, 10, 30, 1, 20);
    ASSERT_TRUE(tree.UpdateData(&moved.data));   // the same cell: only the filed box changes
    ASSERT_NE(tree.GetFiledBox(1, 1, 0, moved.data), nullptr);
    EXPECT_EQ(tree.GetFiledBox(1, 1, 0, moved.data)->min.z, 10.0f);

    // Behind the camera within the same cell: reported until UpdateData files the new box.
    moved.box = MakeBox(20, 0, 1, 30, 1, 2);
    camera = LookingAt({25, 0, 10}, {25, 0, 25}, 60.0f);
    vd.ClearCounts();
    EXPECT_EQ(tree.QueryFrustum(camera, vd, 1, 0, 0, 1), 2);
    ASSERT_TRUE(tree.UpdateData(&moved.data));
    vd.ClearCounts();
    EXPECT_EQ(tree.QueryFrustum(camera, vd, 1, 0, 0, 1), 1);
    EXPECT_EQ(vd.Get(0, 0), &seen.data);
    vd.ClearCounts();
    EXPECT_EQ(tree.QueryBoxChannels(MakeBox(20, 0, 0, 30, 1, 3), vd, 1, 0, 0, 1), 1);
    EXPECT_EQ(vd.Get(0, 0), &moved.data);
}

TEST_F(SmallTree, BoxesTouchingAtEdgesOverlap)
{
    auto& left = Add(MakeBox(-10, 0, -10, 0, 1, 0));
    auto& wide = Add(MakeBox(-45, -45, -45, 45, 45, 45));   // all four cells
    QuadTreeData* out[8];
    struct Case {
        Box3 box;
        int found;
    };
    const Case cases[] = {
        {MakeBox(0, 1, 0, 5, 2, 5), 2},        // touches both at a corner
        {MakeBox(0.001f, 1.001f, 0, 5, 2, 5), 1},   // clear of the small one
        {MakeBox(-50, -50, -50, 50, 50, 50), 2},   // every cell, each entry once
        {MakeBox(46, 0, 46, 49, 1, 49), 0},
        {MakeBox(-20, 46, -20, -10, 49, -10), 0},
        {MakeBox(51, 0, 0, 60, 1, 1), 0},      // outside the grid
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box.min.x);
        EXPECT_EQ(tree.QueryBox(c.box, out, 8, 0), c.found);
        EXPECT_EQ(tree.QueryBoxByMask(c.box, out, 8, 0, 1), c.found);
        EXPECT_EQ(tree.QueryBoxByMask(c.box, out, 8, 0, 2), 0);
        EXPECT_EQ(tree.QueryBoxByKey(c.box, out, 8, 0, 0), c.found);
        EXPECT_EQ(tree.QueryBoxByKey(c.box, out, 8, 0, 1), 0);
    }
    (void)left;
    (void)wide;
}

TEST_F(SmallTree, SegmentDistanceMeasure)
{
    auto& box = Add(MakeBox(5, 0, 5, 7, 2, 7));
    auto& far = Add(MakeBox(-30, 0, 5, -28, 2, 7));
    auto& ignored = Add(MakeBox(0, 0, 5, 1, 2, 7), 0, 0, 1, 4);
    SegmentHit hits[8];
    // From inside the box: the nearest face plane (here min X and max Z at 0.5).
    int n = tree.QuerySegment({5.5f, 1, 6.5f}, {40, 1, 6.5f}, hits, 8, 3, 0, 1);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(hits[0].data, &box.data);
    EXPECT_FLOAT_EQ(hits[0].distance, 0.25f);
    // From outside: the squared distance to the centre.
    n = tree.QuerySegment({-40, 1, 6}, {40, 1, 6}, hits, 8, 3, 0, 1);
    ASSERT_EQ(n, 2);
    for (int i = 0; i < n; ++i)
        EXPECT_FLOAT_EQ(hits[i].distance, (Vector3(-40, 1, 6) - hits[i].data->m_WorldAABB->GetCenter()).GetSquaredLength());
    // The limit stops the walk.
    EXPECT_EQ(tree.QuerySegment({-40, 1, 6}, {40, 1, 6}, hits, 1, 3, 0, 1), 1);
    EXPECT_EQ(tree.QuerySegment({-40, 1, 6}, {40, 1, 6}, hits, 8, 3, 0, 4), 1);
    EXPECT_EQ(hits[0].data, &ignored.data);
    (void)far;
}

TEST_F(SmallTree, PointQueryMaskMinusOneTakesEveryEntry)
{
    auto& area = Add(MakeBox(-10, -10, -10, 10, 10, 10), 3, 7, 32, 4);
    auto& unflagged = Add(MakeBox(-5, -5, -5, 5, 5, 5), 3, 7, 32, 0);
    QuadTreeData* out[8];
    struct Case {
        Vector3 point;
        uint32_t mask;
        int found;
    };
    const Case cases[] = {
        {{1, 1, 1}, 0xFFFFFFFFu, 2}, {{1, 1, 1}, 4, 1}, {{1, 1, 1}, 8, 0},
        {{10, 10, 10}, 4, 1},        // on the box's faces
        {{1, 11, 1}, 0xFFFFFFFFu, 0}, {{60, 0, 0}, 0xFFFFFFFFu, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << " " << c.point.y << " mask " << c.mask);
        EXPECT_EQ(tree.QueryPoint(c.point, out, 8, 3, c.mask), c.found);
    }
    EXPECT_EQ(tree.QueryPoint({1, 1, 1}, out, 1, 3, 0xFFFFFFFFu), 1);
    EXPECT_EQ(out[0], &area.data);
    (void)unflagged;
}

TEST_F(SmallTree, QueriesRefuseBadArguments)
{
    Add(MakeBox(-10, 0, -10, 10, 1, 10));
    QuadTreeData* out[4];
    SegmentHit hits[4];
    const Box3 all = MakeBox(-50, -50, -50, 50, 50, 50);
    struct Case {
        const char* message;
        std::function<int()> call;
        int result;
    };
    const Case cases[] = {
        {"(dataArr)", [&] { return tree.QueryBox(all, nullptr, 4, 0); }, 0},
        {"MaxObjects>0", [&] { return tree.QueryBox(all, out, 0, 0); }, 0},
        {"dataChannel<QT_NODE_DATA_CHANNELS_NUM", [&] { return tree.QueryBox(all, out, 4, 4); }, 0},
        {"MaxObjects>0", [&] { return tree.QueryBoxByMask(all, out, -1, 0, 1); }, 0},
        {"dataChannel<QT_NODE_DATA_CHANNELS_NUM", [&] { return tree.QueryBoxByKey(all, out, 4, 9, 0); }, 0},
        {"objectInfo", [&] { return tree.QuerySegment({0, 0, 0}, {1, 1, 1}, nullptr, 4, 0, 0, 1); }, 0},
        {"maxNumObjects>0", [&] { return tree.QuerySegment({0, 0, 0}, {1, 1, 1}, hits, 0, 0, 0, 1); }, 0},
        {"dataChannel<QT_NODE_DATA_CHANNELS_NUM",
         [&] { return tree.QuerySegment({0, 0, 0}, {1, 1, 1}, hits, 4, 0, 4, 1); }, 0},
        {"(Result)", [&] { return tree.QueryPoint({0, 0, 0}, nullptr, 4, 0, 1); }, 0},
        {"MaxResult>0", [&] { return tree.QueryPoint({0, 0, 0}, out, 0, 0, 1); }, 0},
        // An end channel past the last is reported and the query keeps to channels 0 to 3.
        {"endChannel<=QT_NODE_DATA_CHANNELS_NUM", [&] { return tree.QueryBoxChannels(all, vd, 1, 0, 0, 9); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Zint::Test::ScopedCollect log;
        EXPECT_EQ(c.call(), c.result);
        EXPECT_TRUE(log.Saw(c.message));
    }
    // A key query with no room returns nothing, without a report.
    Zint::Test::ScopedCollect log;
    EXPECT_EQ(tree.QueryBoxByKey(all, out, 0, 0, 0), 0);
    EXPECT_EQ(log.Errors(), 0);

    QuadTree unbuilt;
    Camera camera;
    EXPECT_EQ(unbuilt.QueryBox(all, out, 4, 0), 0);
    EXPECT_EQ(unbuilt.QueryFrustum(camera, vd, 1, 0, 0, 4), 0);
    EXPECT_EQ(unbuilt.QuerySegment({0, 0, 0}, {1, 1, 1}, hits, 4, 0, 0, 1), 0);
    EXPECT_EQ(unbuilt.QueryPoint({0, 0, 0}, out, 4, 0, 1), 0);
}

TEST_F(SmallTree, RemovingWhileWalkingResults)
{
    for (int i = 0; i < 6; ++i)
        Add(MakeBox(-40.0f + 15.0f * float(i), 0, -5, -30.0f + 15.0f * float(i), 1, 5));
    QuadTreeData* out[8];
    const Box3 all = MakeBox(-50, -50, -50, 50, 50, 50);
    const int n = tree.QueryBox(all, out, 8, 0);
    ASSERT_EQ(n, 6);
    // Every other result leaves the tree while the list is walked; the rest stay findable.
    for (int i = 0; i < n; i += 2)
        tree.RemoveData(out[i]);
    EXPECT_EQ(tree.QueryBox(all, out, 8, 0), 3);
    EXPECT_EQ(tree.GetEntryCount(), 3);

    // A visible set walked while entries leave it: the last one moves into the freed place.
    vd.ClearCounts();
    ASSERT_EQ(tree.QueryBoxChannels(all, vd, 1, 0, 0, 1), 3);
    QuadTreeData* last = vd.Get(0, 2);
    vd.RemoveAt(0, 0);
    EXPECT_EQ(vd.GetCount(0), 2);
    EXPECT_EQ(vd.Get(0, 0), last);
    Zint::Test::ScopedCollect log;
    vd.RemoveAt(0, 2);
    EXPECT_TRUE(log.Saw("position>=0 && position<numVisible"));
    EXPECT_EQ(vd.GetCount(0), 2);
}

TEST(QuadTreeResultBuffers, CapacityIsRefusedAtTheLimitWithOneReport)
{
    QuadTreeResultBuffers vd;
    Zint::Test::ObjectSet objects;
    for (int i = 0; i < 5; ++i)
        objects.Add(MakeBox(0, 0, 0, 1, 1, 1), 4);
    auto& badKey = objects.Add(MakeBox(0, 0, 0, 1, 1, 1), 16);

    Zint::Test::ScopedCollect log;
    EXPECT_FALSE(vd.Add(&objects[0].data));   // no lists yet
    vd.ClearCounts();
    vd.Resize(3);
    log.device.lines.clear();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(vd.Add(&objects[size_t(i)].data), i < 3);
    EXPECT_EQ(vd.GetCount(4), 3);
    int fullLines = 0;
    for (const std::string& line : log.device.lines)
        fullLines += line.find("key 4 is full") != std::string::npos;
    EXPECT_EQ(fullLines, 1);
    EXPECT_FALSE(vd.Add(&badKey.data));
    EXPECT_TRUE(log.Saw("channel>=0 && channel<MAX_NUM_CHANNELS"));
    // A new pass reports again; Free keeps the capacity, Resize to the same value keeps the lists.
    vd.ClearCounts(0, 10);
    vd.Resize(3);
    EXPECT_NE(vd.GetList(4), nullptr);
    vd.Free();
    EXPECT_EQ(vd.GetCapacity(), 3);
    EXPECT_EQ(vd.GetList(4), nullptr);
    EXPECT_EQ(vd.GetCount(4), 0);
}

} // namespace
} // namespace Zint

namespace Zint {
namespace {

// The lane form of the segment-box test answers as the scalar one on every input: random segments and
// boxes at several scales, boxes flat on an axis, segments along the axes and of zero length, segments
// ending on a face, huge segments (the light rays' 1e7 reach), and NaN and infinite coordinates.
TEST(SegmentBoxTest, LanesAnswerAsTheScalarTest)
{
    std::mt19937 rng(61);
    std::uniform_real_distribution<float> u(-1, 1);
    const float specials[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 1e7f, -1e7f, 1e-30f, INFINITY, -INFINITY, NAN};
    auto pick = [&](float scale) {
        const uint32_t r = rng() % 16;
        return r < 11 ? specials[r] : scale * u(rng);
    };
    size_t touching = 0, total = 0;
    Box3 four[4];
    bool fourScalar[4] = {};
    for (int i = 0; i < 400000; ++i) {
        const float scale = i % 4 == 0 ? 1.0f : (i % 4 == 1 ? 100.0f : (i % 4 == 2 ? 1e6f : 4.0f));
        const bool special = i % 8 == 0;
        auto coord = [&] { return special ? pick(scale) : scale * u(rng); };
        Vector3 p0(coord(), coord(), coord()), p1(coord(), coord(), coord());
        if (i % 16 == 1)
            p1 = Vector3(p0.x, p0.y, p1.z);  // along an axis
        if (i % 32 == 3)
            p1 = p0;
        Vector3 lo(coord(), coord(), coord()), hi = lo + Vector3(std::fabs(coord()), std::fabs(coord()), std::fabs(coord()));
        if (i % 16 == 5)
            hi.y = lo.y;  // flat
        if (i % 16 == 7)
            p1.x = hi.x;  // ends on a face
        const Box3 box(lo, hi);
        const Vector3 w = (p1 - p0) * 0.5f;
        const Vector3 a(std::fabs(w.x), std::fabs(w.y), std::fabs(w.z));
        const Vector3 m = (p0 + p1) * 0.5f;
        const bool scalar = SegmentTouchesBox(m, w, a, box);
        ASSERT_EQ(SegmentLanes(m, w, a).Touches(box), scalar)
            << i << ": " << p0.x << " " << p0.y << " " << p0.z << " - " << p1.x << " " << p1.y << " " << p1.z;
        touching += scalar;
        ++total;
        // Four boxes a lane each against the same segment.
        four[i % 4] = box;
        for (int k = 0; k < 4; ++k)
            fourScalar[k] = SegmentTouchesBox(m, w, a, four[k]);
        const Box3* boxes[4] = {&four[0], &four[1], &four[2], &four[3]};
        const int lanes = SegmentLanes(m, w, a).TouchesFour(boxes);
        for (int k = 0; k < 4; ++k)
            ASSERT_EQ(((lanes >> k) & 1) != 0, fourScalar[k]) << i << " lane " << k;
    }
    EXPECT_GT(touching, total / 20);
    EXPECT_LT(touching, total - total / 20);
}

// The lane form of the ray-box test answers as the scalar one for every box of the four: rays from
// inside and outside at several scales, directions along the axes and zero in some components, boxes
// flat on an axis, origins on a face, and NaN and infinite coordinates.
TEST(SegmentBoxTest, RayBoxLanesAnswerAsTheScalarTest)
{
    std::mt19937 rng(62);
    std::uniform_real_distribution<float> u(-1, 1);
    const float specials[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 1e7f, -1e7f, 1e-30f, INFINITY, -INFINITY, NAN};
    auto pick = [&](float scale) {
        const uint32_t r = rng() % 16;
        return r < 11 ? specials[r] : scale * u(rng);
    };
    size_t missing = 0, total = 0;
    Box3 four[4];
    for (int i = 0; i < 200000; ++i) {
        const float scale = i % 4 == 0 ? 1.0f : (i % 4 == 1 ? 100.0f : (i % 4 == 2 ? 1e6f : 4.0f));
        const bool special = i % 8 == 0;
        auto coord = [&] { return special ? pick(scale) : scale * u(rng); };
        const Vector3 o(coord(), coord(), coord());
        Vector3 dir(u(rng), u(rng), u(rng));
        if (i % 16 == 1)
            dir = Vector3(0.0f, i % 32 == 1 ? -1.0f : 1.0f, 0.0f);   // along an axis
        if (i % 16 == 3)
            dir.x = 0.0f;
        if (special && i % 3 == 0)
            dir.z = pick(1.0f);
        Vector3 lo(coord(), coord(), coord()), hi = lo + Vector3(std::fabs(coord()), std::fabs(coord()), std::fabs(coord()));
        if (i % 16 == 5)
            hi.y = lo.y;   // flat
        if (i % 16 == 7)
            lo.x = o.x;    // the origin on a face's plane
        four[i % 4] = Box3(lo, hi);
        const Box3* boxes[4] = {&four[0], &four[1], &four[2], &four[3]};
        const int lanes = RayBoxLanes(o, dir).TouchesFour(boxes);
        for (int k = 0; k < 4; ++k) {
            const bool misses = RayMissesBox(o, dir, four[k]);
            ASSERT_EQ(((lanes >> k) & 1) == 0, misses)
                << i << " lane " << k << ": " << o.x << " " << o.y << " " << o.z << " dir " << dir.x << " " << dir.y << " "
                << dir.z;
            missing += misses;
            ++total;
        }
    }
    EXPECT_GT(missing, total / 20);
    EXPECT_LT(missing, total - total / 20);
}

// The visibility walk as a single pass that marks every entry it meets, with whole-frustum tests of node
// and entry boxes (a node's test answers as its parent's would for the planes the parent lies inside of,
// and an entry's test does not depend on the cell it is met in): what QueryFrustum reports, in order.
class ReferenceWalk {
public:
    ReferenceWalk(const QuadTree& tree, const Camera& camera) : m_Tree(tree), m_Planes(camera.GetPlanes()) {}

    std::vector<const QuadTreeData*> Run(uint32_t mask, unsigned start, unsigned end)
    {
        m_Met.clear();
        m_Out.clear();
        m_Primaries = 0;
        int levels = 0;
        for (int side = m_Tree.GetGrid(); side >= 1; side /= 2)
            ++levels;
        Walk(levels - 1, 0, 0, mask, start, end);
        return m_Out;
    }
    // Entries of the last run reported for their own listing (not as a linked entry).
    int Primaries() const { return m_Primaries; }

private:
    bool Visible(const Box3& b) const
    {
        for (int i = 0; i < Camera::kPlaneCount; ++i) {
            const Plane& p = m_Planes[i];
            const float x = std::signbit(p.normal.x) ? b.min.x : b.max.x;
            const float y = std::signbit(p.normal.y) ? b.min.y : b.max.y;
            const float z = std::signbit(p.normal.z) ? b.min.z : b.max.z;
            if (std::signbit(p.normal.x * x + p.normal.y * y + p.normal.z * z + p.d))
                return false;
        }
        return true;
    }
    int NodeIndex(int level, int c, int r) const
    {
        int offset = 0, side = m_Tree.GetGrid();
        for (int l = 0; l < level; ++l, side /= 2)
            offset += side * side;
        return offset + r * side + c;
    }
    void Walk(int level, int c, int r, uint32_t mask, unsigned start, unsigned end)
    {
        const QuadTreeNode& node = m_Tree.GetNode(NodeIndex(level, c, r));
        bool items = false;
        for (unsigned ch = start; ch < end; ++ch)
            items = items || node.count[ch] != 0;
        if (!items || !Visible(node.box))
            return;
        if (level > 0) {
            Walk(level - 1, 2 * c, 2 * r, mask, start, end);
            Walk(level - 1, 2 * c + 1, 2 * r, mask, start, end);
            Walk(level - 1, 2 * c + 1, 2 * r + 1, mask, start, end);
            Walk(level - 1, 2 * c, 2 * r + 1, mask, start, end);
            return;
        }
        for (unsigned ch = start; ch < end; ++ch)
            for (QuadTreeData* d : m_Tree.GetCellItems(c, r, ch)) {
                if (!(d->m_VisMask & mask) || !m_Met.insert(d).second || !Visible(*d->m_WorldAABB))
                    continue;
                m_Out.push_back(d);
                ++m_Primaries;
                QuadTreeData* linked = d->m_Linked;
                if (linked && (linked->m_VisMask & mask) && m_Met.insert(linked).second)
                    m_Out.push_back(linked);
            }
    }

    const QuadTree& m_Tree;
    const Plane* m_Planes;
    std::set<const QuadTreeData*> m_Met;
    std::vector<const QuadTreeData*> m_Out;
    int m_Primaries = 0;
};

// Reported entries in report order across the keys' lists: each list keeps the walk's order.
std::vector<const QuadTreeData*> InKeyOrder(const std::vector<const QuadTreeData*>& walk, int key)
{
    std::vector<const QuadTreeData*> out;
    for (const QuadTreeData* d : walk)
        if (d->m_Key == key)
            out.push_back(d);
    return out;
}

// Random boxes in three channels, one in five linked to another entry whose box need not contain its own
// (so that linked entries are met before, after and never in the walk), moved, resized and removed
// through UpdateData and RemoveData between the queries: each query's lists, order included, are the
// reference walk's over the live boxes.
TEST_F(QueryFixture, FrustumListsMatchASingleWalkWhileEntriesMove)
{
    std::mt19937 rng(5);
    std::uniform_int_distribution<size_t> pick(0, objects.Size() - 1);
    std::uniform_real_distribution<float> pos(-110.0f, 100.0f), size(0.5f, 30.0f);
    for (size_t i = 0; i < objects.Size(); i += 5)
        objects[i].data.m_Linked = &objects[pick(rng)].data;
    // The last two look along an axis: normals with zero parts, planes through cell bounds.
    const Vector3 eyes[][2] = {{{0, 10, 0}, {50, 0, 40}}, {{-90, 30, -90}, {0, 0, 0}}, {{95, 5, 0}, {-95, 5, 0}},
                               {{0, 80, 0}, {0, -80, 1}}, {{-60, 40, 70}, {-61, -40, 69}},
                               {{0, 0, -100}, {0, 0, 100}}, {{-100, 12.5f, 25}, {100, 12.5f, 25}}};
    for (int round = 0; round < 4; ++round) {
        for (int n = 0; n < 150; ++n) {
            Zint::Test::TestObject& o = objects[pick(rng)];
            const Vector3 mn(pos(rng), pos(rng) * 0.5f, pos(rng));
            o.box = MakeBox(mn.x, mn.y, mn.z, mn.x + size(rng), mn.y + size(rng), mn.z + size(rng));
            if (n % 3 == 0 && o.data.m_Tree) {
                o.box.max = o.box.min + (o.box.max - o.box.min) * 0.1f;   // a resize, often in the same cells
                tree.UpdateData(&o.data);
            } else if (n % 7 == 0 && o.data.m_Tree) {
                tree.RemoveData(&o.data);
            } else if (o.data.m_Tree) {
                tree.UpdateData(&o.data);
            } else {
                tree.AddData(&o.data, unsigned(n % 3));
            }
        }
        for (const auto& pose : eyes)
            for (uint32_t mask : {0xFFFFFFFFu, 3u}) {
                SCOPED_TRACE(testing::Message() << "round " << round << " eye " << pose[0].x << " mask " << mask);
                Camera camera = LookingAt(pose[0], pose[1]);
                vd.ClearCounts();
                const int reported = tree.QueryFrustum(camera, vd, mask, 100 + round, 0, 3);
                ReferenceWalk walk(tree, camera);
                const auto expected = walk.Run(mask, 0, 3);
                for (int key = 0; key < 3; ++key)
                    EXPECT_EQ(std::vector<const QuadTreeData*>(vd.GetList(key), vd.GetList(key) + vd.GetCount(key)),
                              InKeyOrder(expected, key))
                        << "key " << key;
                EXPECT_EQ(reported, walk.Primaries());
                for (const QuadTreeData* d : expected)
                    EXPECT_EQ(d->m_FrameId, 100 + round);
            }
    }
}

} // namespace
} // namespace Zint
