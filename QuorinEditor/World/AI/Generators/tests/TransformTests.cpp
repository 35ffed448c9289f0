// The waypoint transform: crossing links split at a new waypoint and relinked, as one undo step.
#include "World/AI/Generators/WaypointTransform.h"
#include "World/AI/Generators/tests/AILevelFixture.h"

#include "Undo/UndoInterface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace Zint::Test {
namespace {

TEST(SegmentsCrossXZ, ParametersAndHeights)
{
    Vector3 p;
    // The segments meet halfway, one at height 0 and the other at 4. The expected point has y = 0,
    // so its height comes from the first segment and is not the mean of 2.
    EXPECT_TRUE(SegmentsCrossXZ({0, 0, 0}, {20, 0, 20}, {20, 4, 0}, {0, 4, 20}, p));
    EXPECT_NEAR((p - Vector3(10, 0, 10)).GetLength(), 0.0f, 1e-4f);
    // The same crossing seen from above, but a gap of 4 passes and one of 12 does not.
    EXPECT_FALSE(SegmentsCrossXZ({0, 0, 0}, {20, 0, 20}, {20, 12, 0}, {0, 12, 20}, p)) << "12 apart in height";
    // The crossing is at 0.1 of 20, a fraction of 0.005 along the first segment, though in the
    // middle of the second. Being too near the end of one is enough to refuse it, which also keeps
    // links that share a waypoint from counting as crossing.
    EXPECT_FALSE(SegmentsCrossXZ({0, 0, 0}, {20, 0, 0}, {0.1f, 0, -5}, {0.1f, 0, 5}, p)) << "0.5% from an end";
    EXPECT_FALSE(SegmentsCrossXZ({0, 0, 0}, {20, 0, 0}, {0, 0, 5}, {20, 0, 5}, p)) << "parallel";
}

class TransformTest : public AILevelTest {
protected:
    // a links to b and k; k links to l: a-b and k-l cross at (10, y, 10) when the heights agree.
    void Square(float klHeight)
    {
        Box({-50, -1, -50}, {70, 0, 70});
        a = Point({0, 0, 0}, 0, "a");
        b = Point({20, 0, 20}, 0, "b");
        k = Point({20, klHeight, 0}, 0, "k");
        l = Point({0, klHeight, 20}, 0, "l");
        // Every link is added from both ends, as a link is stored per direction.
        a->AddLink(b);
        b->AddLink(a);
        // This link meets a-b at a and k-l at k, ends they share, so it must not be split: the
        // test below expects a single new waypoint.
        a->AddLink(k);
        k->AddLink(a);
        k->AddLink(l);
        l->AddLink(k);
    }
    WayPointObject *a = nullptr, *b = nullptr, *k = nullptr, *l = nullptr;
};

TEST_F(TransformTest, CrossingLinksAreSplitAndRelinkedInOneUndo)
{
    Square(0.0f);
    ClearUndoHistory();
    const LinkSet before = Links();
    const std::vector<WayPointObject*> list{a, b, k, l};
    const std::vector<WayPointObject*> made = Manager().TransformWaypoints(&list);
    ASSERT_EQ(made.size(), 1u);
    Vector3 p;
    made[0]->GetPosition(&p);
    EXPECT_NEAR((p - Vector3(10, 0, 10)).GetLength(), 0.0f, 1e-4f);
    // Both diagonals are replaced by four links that run from the new waypoint to the old ends.
    for (WayPointObject* end : {a, b, k, l})
        EXPECT_TRUE(made[0]->IsLinkedTo(end)) << end->GetName();
    EXPECT_FALSE(a->IsLinkedTo(b));
    EXPECT_FALSE(k->IsLinkedTo(l));
    ASSERT_EQ(GetUndoCount(), 1);
    EXPECT_STREQ(GetUndoName(), "transform_waypoints");
    UndoLast();
    EXPECT_EQ(Links(), before);
    // The link set alone would not show a new waypoint left behind without links, so the number of
    // waypoints is checked too.
    EXPECT_EQ(GetWorldWayPoints(*world).size(), 4u);
}

TEST_F(TransformTest, LinksAtDifferentHeightsAreLeftAlone)
{
    // Uses the gap of 12 that SegmentsCrossXZ refuses, so the transform finds nothing to split.
    Square(12.0f);
    const LinkSet before = Links();
    const std::vector<WayPointObject*> list{a, b, k, l};
    EXPECT_TRUE(Manager().TransformWaypoints(&list).empty());
    EXPECT_EQ(Links(), before);
}

// Pairs of links (each counted once) that cross seen from above.
int CountCrossingLinks(const std::vector<WayPointObject*>& points)
{
    // The pointer comparison below keeps one of a link's two directions. It relies on both ends
    // holding the link.
    std::vector<std::pair<WayPointObject*, WayPointObject*>> links;
    for (WayPointObject* a : points)
        for (WayPointObject* b : a->GetLinkTargets())
            if (a < b)
                links.emplace_back(a, b);
    const auto at = [](WayPointObject* w) {
        Vector3 p;
        w->GetPosition(&p);
        return p;
    };
    int count = 0;
    for (size_t i = 0; i < links.size(); ++i)
        for (size_t j = i + 1; j < links.size(); ++j) {
            // The crossing point itself is not used; the bool result adds 0 or 1.
            Vector3 p;
            count += SegmentsCrossXZ(at(links[i].first), at(links[i].second), at(links[j].first),
                                     at(links[j].second), p);
        }
    return count;
}

// Measures each link from both ends, which does no harm to a maximum. Without links the result is
// 0.
float LongestLink(const std::vector<WayPointObject*>& points)
{
    float longest = 0.0f;
    for (WayPointObject* a : points)
        for (WayPointObject* b : a->GetLinkTargets()) {
            Vector3 pa, pb;
            a->GetPosition(&pa);
            b->GetPosition(&pb);
            longest = std::max(longest, (pb - pa).GetLength());
        }
    return longest;
}

// A grid of side by side waypoints 10 apart, linked at the reach.
struct TransformGridCase {
    float reach;
    int side;
};

class TransformGridTest : public TransformTest, public testing::WithParamInterface<TransformGridCase> {};

TEST_P(TransformGridTest, ARepairRelinksAtTheNetworksReachAndNeverAddsCrossings)
{
    // Reaches that take diagonals: links cross in every square that got both. The transform must leave
    // fewer crossings and no link longer than the network had.
    const TransformGridCase c = GetParam();
    Box({-50, -1, -50}, {150, 0, 150});
    std::vector<WayPointObject*> grid;
    for (int i = 0; i < c.side; ++i)
        for (int j = 0; j < c.side; ++j)
            grid.push_back(Point({float(i) * 10.0f, 0, float(j) * 10.0f}, 0));
    // The network is built from a copy sorted by address, while grid keeps the order of creation.
    std::vector<WayPointObject*> sorted = grid;
    std::sort(sorted.begin(), sorted.end());
    Manager().SetLinkDistances(c.reach, c.reach);
    Manager().BuildWaypointNetworks(-2, false, true, 35.0f, true, &sorted);
    const int before = CountCrossingLinks(grid);
    const float longest = LongestLink(grid);
    // With no crossing at the start, the later demand for fewer could not be met.
    ASSERT_GT(before, 0) << "the fixture must start with crossings";
    ClearUndoHistory();
    const LinkSet links = Links();

    const std::vector<WayPointObject*> made = Manager().TransformWaypoints(&grid);
    EXPECT_FALSE(made.empty());
    // The new waypoints are not in grid. Without them, links between two new ones would be missed
    // in both the crossings and the longest link.
    std::vector<WayPointObject*> all = grid;
    all.insert(all.end(), made.begin(), made.end());
    EXPECT_LT(CountCrossingLinks(all), before);
    EXPECT_LE(LongestLink(all), longest + 0.1f);
    // SetLinkDistances set this value above; the transform may work with another reach but must
    // restore it.
    EXPECT_EQ(Manager().m_PointDistance, c.reach) << "the command's reach is given back";
    ASSERT_EQ(GetUndoCount(), 1);
    UndoLast();
    EXPECT_EQ(Links(), links);
}

// With waypoints 10 apart, a reach of 15 takes the square's diagonal of 14.1. A reach of 25 also
// takes steps of 20 and 22.4, but not the double diagonal of 28.3, so links cross more densely.
// The sides give 49 and 36 waypoints.
INSTANTIATE_TEST_SUITE_P(Reaches, TransformGridTest,
                         testing::Values(TransformGridCase{15.0f, 7}, TransformGridCase{25.0f, 6}));

} // namespace
} // namespace Zint::Test
