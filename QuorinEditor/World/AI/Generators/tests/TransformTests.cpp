// The waypoint transform: crossing links split at a new waypoint and relinked, as one undo step.
#include "World/AI/Generators/WaypointTransform.h"
#include "World/AI/Generators/tests/AILevelFixture.h"

#include "Undo/UndoInterface.h"

#include <gtest/gtest.h>

namespace Zint::Test {
namespace {

TEST(SegmentsCrossXZ, ParametersAndHeights)
{
    Vector3 p;
    EXPECT_TRUE(SegmentsCrossXZ({0, 0, 0}, {20, 0, 20}, {20, 4, 0}, {0, 4, 20}, p));
    EXPECT_NEAR((p - Vector3(10, 0, 10)).GetLength(), 0.0f, 1e-4f);
    EXPECT_FALSE(SegmentsCrossXZ({0, 0, 0}, {20, 0, 20}, {20, 12, 0}, {0, 12, 20}, p)) << "12 apart in height";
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
        a->AddLink(b);
        b->AddLink(a);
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
    for (WayPointObject* end : {a, b, k, l})
        EXPECT_TRUE(made[0]->IsLinkedTo(end)) << end->GetName();
    EXPECT_FALSE(a->IsLinkedTo(b));
    EXPECT_FALSE(k->IsLinkedTo(l));
    ASSERT_EQ(GetUndoCount(), 1);
    EXPECT_STREQ(GetUndoName(), "transform_waypoints");
    UndoLast();
    EXPECT_EQ(Links(), before);
    EXPECT_EQ(GetWorldWayPoints(*world).size(), 4u);
}

TEST_F(TransformTest, LinksAtDifferentHeightsAreLeftAlone)
{
    Square(12.0f);
    const LinkSet before = Links();
    const std::vector<WayPointObject*> list{a, b, k, l};
    EXPECT_TRUE(Manager().TransformWaypoints(&list).empty());
    EXPECT_EQ(Links(), before);
}

} // namespace
} // namespace Zint::Test
