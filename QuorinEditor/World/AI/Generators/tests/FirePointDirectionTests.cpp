// Fire points turned to the nearest wall and stepped out to their open side, with one undo.
#include "World/AI/Generators/FirePointDirections.h"
#include "World/AI/Generators/tests/AILevelFixture.h"

#include "Kernel/tests/ReportRecorder.h"
#include "Undo/UndoInterface.h"

#include <gtest/gtest.h>

namespace Zint::Test {
namespace {

class FirePointDirectionTest : public AILevelTest {
protected:
    WayPointObject* FirePoint(const Vector3& at, const char* name)
    {
        WayPointObject* wp = Point(at, 0, name);
        wp->CreateFirePoint();
        wp->GetFirePoint()->flags = 0;
        Select(wp);
        return wp;
    }
    static void ExpectFacing(WayPointObject* wp, const Vector3& facing)
    {
        EXPECT_NEAR((wp->GetFacing() - facing).GetLength(), 0.0f, 1e-4f) << wp->GetName();
    }
};

TEST_F(FirePointDirectionTest, FacesTheNearestWallStepsOutToTheOpenSideAndUndoes)
{
    Box({-100, -1, -100}, {150, 0, 100});
    // "left": a wall 30 away in +x, one 18 away in -z that covers the right side (facing -z, right is +x).
    WayPointObject* left = FirePoint({0, 0, 0}, "left");
    Box({30, 0, -10}, {32, 40, 10});
    Box({-3, 0, -20}, {20, 40, -18});
    // "right": the same with the -z wall over its left side.
    WayPointObject* right = FirePoint({60, 0, 0}, "right");
    Box({90, 0, -10}, {92, 40, 10});
    Box({40, 0, -20}, {63, 40, -18});
    // "open": nothing within 100 along the axes keeps its rotation and sides.
    WayPointObject* open = FirePoint({-80, 0, 80}, "open");
    ClearUndoHistory();

    Manager().SetupFirePoints();
    ExpectFacing(left, {0, 0, -1});
    ExpectFacing(right, {0, 0, -1});
    ExpectFacing(open, {1, 0, 0});
    EXPECT_EQ(left->GetFirePoint()->flags, uint32_t(FIREPOINT_STATIC_DIRECTION | FIREPOINT_FLIP_DIRECTION));
    EXPECT_EQ(right->GetFirePoint()->flags, uint32_t(FIREPOINT_STATIC_DIRECTION));
    EXPECT_EQ(open->GetFirePoint()->flags, 0u);
    ASSERT_EQ(GetUndoCount(), 1);
    EXPECT_STREQ(GetUndoName(), "Fire points directions");

    UndoLast();
    for (WayPointObject* wp : {left, right, open}) {
        ExpectFacing(wp, {1, 0, 0});
        EXPECT_EQ(wp->GetFirePoint()->flags, 0u) << wp->GetName();
    }
    RedoNext();
    ExpectFacing(left, {0, 0, -1});
    EXPECT_EQ(left->GetFirePoint()->flags, uint32_t(FIREPOINT_STATIC_DIRECTION | FIREPOINT_FLIP_DIRECTION));

    // Run again: nothing changes, so no record.
    Manager().SetupFirePoints();
    EXPECT_EQ(GetUndoCount(), 1);
}

TEST_F(FirePointDirectionTest, ASelectionWithABrushIsRefused)
{
    Box({-100, -1, -100}, {100, 0, 100});
    WayPointObject* wp = FirePoint({0, 0, 0}, "fire");
    WorldBrush* wall = Box({-3, 0, -20}, {20, 40, -18});
    Select(wall);
    ClearUndoHistory();
    ScopedCollect log;
    Manager().SetupFirePoints();
    EXPECT_TRUE(log.Saw("Select waypoints for this operation"));
    ExpectFacing(wp, {1, 0, 0});
    EXPECT_EQ(wp->GetFirePoint()->flags, 0u);
    EXPECT_EQ(GetUndoCount(), 0);
}

} // namespace
} // namespace Zint::Test
