// Waypoints placed on the ground: the grid fill, the open zone, the projections and the UID selection.
#include "World/AI/Generators/WaypointPlacement.h"
#include "World/AI/Generators/tests/AILevelFixture.h"

#include "Kernel/tests/ReportRecorder.h"
#include "Undo/UndoInterface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <utility>

namespace Zint::Test {
namespace {

// Drives the manager's waypoint placement on a small built level and checks the resulting
// positions, log text, selection and undo records. The fixture lays flat ground at height 0 before
// each test, and the projection test switches that terrain off so that a brush is the ground
// instead. Tests clear the undo history once their level is built, so the counts they check belong
// to the operation under test alone. Undo and redo are then run to show that one record carries
// the whole change.
class PlacementTest : public AILevelTest {
protected:
    void SetUp() override
    {
        AILevelTest::SetUp();
        terrain = FlatGround(0.0f);
    }
    static Vector3 At(const ObjectClass* o)
    {
        Vector3 p;
        o->GetPosition(&p);
        return p;
    }
    FlatTerrain* terrain = nullptr;
};

TEST_F(PlacementTest, GridFillTakesOpenTerrainAndTheAreaOutUndoably)
{
    AIAreaObject* area = Area({{0, 0, 0}, {100, 0, 0}, {100, 0, 100}, {0, 0, 100}});
    Box({35, 0, 35}, {45, 5, 45});   // a rock over the grid point (40, 40)
    {
        ScopedCollect log;
        // With nothing selected the fill returns an empty list and logs the selection text. The
        // next case selects one object of the wrong kind, so it gets past the count check and
        // fails on the type.
        EXPECT_TRUE(Manager().FillSelectedAreaWithWaypoints(20.0f, 3).empty());
        EXPECT_TRUE(log.Saw("Not only one selection"));
        // This waypoint stays in the world for the rest of the test, which is why the later counts
        // are 1 after the undo and made.size() + 1 after the redo.
        Select(Point({500, 0, 500}, 0, "other"));
        EXPECT_TRUE(Manager().FillSelectedAreaWithWaypoints(20.0f, 3).empty());
        EXPECT_TRUE(log.Saw("Selected object is not aiarea"));
        // The fill wants exactly one selected object, so the waypoint is dropped from the
        // selection before the area is picked.
        world->GetSelectionManager().Reset(true);
    }
    Select(area);
    ClearUndoHistory();
    const std::vector<WayPointObject*> made = Manager().FillSelectedAreaWithWaypoints(20.0f, 3);
    std::set<std::pair<int, int>> grid;
    for (WayPointObject* wp : made) {
        const Vector3 p = At(wp);
        EXPECT_FLOAT_EQ(p.y, 0.0f);
        EXPECT_EQ(wp->GetGroupID(), 3);
        EXPECT_FLOAT_EQ(std::fmod(p.x, 20.0f), 0.0f) << p.x;
        EXPECT_FLOAT_EQ(std::fmod(p.z, 20.0f), 0.0f) << p.z;
        grid.emplace(int(p.x), int(p.z));
    }
    // Multiples of 20 strictly inside 0..100 are 20, 40, 60 and 80, so 4 x 4 = 16 points, less
    // (40, 40), gives 15. The upper bound of 24 is 5 x 5 less the same one and leaves room for
    // border points that count as inside on one side.
    EXPECT_GE(made.size(), 15u) << "the inner points, less the one under the rock";
    EXPECT_LE(made.size(), 24u);
    EXPECT_TRUE(grid.count({20, 20}));
    EXPECT_FALSE(grid.count({40, 40})) << "a brush below forbids the spot";
    EXPECT_TRUE(area->IsOutOfWorld());
    EXPECT_EQ(world->GetSelectionManager().GetNumSelected(), 0);
    // The new waypoints and the area's removal share one record, so a single undo must bring the
    // area back and take every new waypoint out.
    ASSERT_EQ(GetUndoCount(), 1);
    UndoLast();
    EXPECT_FALSE(area->IsOutOfWorld());
    EXPECT_TRUE(GetWorldWayPoints(*world).size() == 1);
    RedoNext();
    EXPECT_EQ(GetWorldWayPoints(*world).size(), made.size() + 1);

    // Making a waypoint's name turns name registration on again: a name set afterwards counts.
    made[0]->SetName("Crate07");
    String next("Crate01");
    // The name is rewritten in place. With Crate07 registered, Crate01 becomes Crate08: one past
    // the highest number in use, not the first free one.
    ObjectClass::MakeUniqueName(next);
    EXPECT_STREQ(next.GetText(), "Crate08");
}

TEST_F(PlacementTest, GridFillRefusesAnIntervalItCannotStepWith)
{
    // Floats near 250 do not move on by 0.000001 (the fill hung); 0.0001 would give 10^12 points.
    AIAreaObject* area = Area({{200, 0, 200}, {300, 0, 200}, {300, 0, 300}, {200, 0, 300}});
    const float inf = std::numeric_limits<float>::infinity();
    // Each interval is paired with the phrase its refusal must contain. 0.7 lies just over the
    // limit: 100 / 0.7 is about 143 points a side, some 20400 in all.
    const std::pair<float, const char*> cases[] = {
        {0.000001f, "cannot step over"}, {0.0f, "cannot step over"},   {-5.0f, "cannot step over"},
        {std::nanf(""), "cannot step over"}, {inf, "cannot step over"}, {0.0001f, "more than 20000"},
        {0.7f, "more than 20000"},
    };
    for (const auto& [interval, why] : cases) {
        SCOPED_TRACE(testing::Message() << "interval " << interval);
        // Selection, undo history and both recorders are renewed in each pass, so a count of one
        // message box and no undo record belongs to this interval only.
        Select(area);
        ClearUndoHistory();
        ScopedCollect log;
        ScopedMessageBoxRecorder boxes;
        EXPECT_TRUE(Manager().FillSelectedAreaWithWaypoints(interval, 3).empty());
        EXPECT_TRUE(log.Saw(why));
        ASSERT_EQ(boxes.boxes.size(), 1u) << "the user is told";
        EXPECT_NE(boxes.boxes[0].text.find(why), std::string::npos);
        EXPECT_FALSE(area->IsOutOfWorld()) << "nothing changes";
        EXPECT_EQ(GetUndoCount(), 0);
        EXPECT_TRUE(GetWorldWayPoints(*world).empty());
    }
    Select(area);
    // The same area still fills after all the refusals. The lower bound allows a few rows to be
    // lost at the border: 47 x 47 is 2209.
    const size_t made = Manager().FillSelectedAreaWithWaypoints(2.0f, 3).size();
    EXPECT_GT(made, 2200u) << "up to 50 x 50 points are within";
    EXPECT_LE(made, 2500u);
}

TEST_F(PlacementTest, OpenZoneGrowsToTheNearestBrushAndPlant)
{
    Box({20, 0, -200}, {22, 10, 200});
    plant->m_Flags |= VEG_CAST_LIGHTMAP | VEG_GENERATE_GI;   // what the open-ground rays meet
    Plant({0, 0, -25}, 4.0f);
    vegetation->ResetVisibility();
    ClearUndoHistory();
    // The third argument acts as a lower limit on the zone: 100 is met here, while 1e9 further
    // down makes the same call fail as too short.
    ObjectClass* made = Manager().GenerateOpenZone({0, 0, 0}, 2.0f, 100.0f, 10000.0f);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->GetName(), "AIArea01");
    auto* area = dynamic_cast<AIAreaObject*>(made);
    ASSERT_NE(area, nullptr);
    // The area's points are relative to its position, so c is added to each bound to compare it
    // with the wall's near face at x = 20 and the plant at z = -25.
    const Box3 b = ComputePointBounds(area->GetPoints(), area->GetNumPoints());
    const Vector3 c = At(area);
    EXPECT_GT(c.x + b.max.x, 15.0f);
    EXPECT_LT(c.x + b.max.x, 21.0f) << "stopped by the wall";
    EXPECT_GT(c.z + b.min.z, -30.0f) << "stopped by the plant";
    EXPECT_LT(c.z + b.min.z, -18.0f);
    EXPECT_LT(c.x + b.min.x, -40.0f) << "the open sides go on";
    EXPECT_EQ(GetUndoCount(), 1);
    UndoLast();
    // Undo takes the area out of the world but keeps the object alive, so made may still be read
    // here and put back by the redo.
    EXPECT_TRUE(made->IsOutOfWorld());
    RedoNext();
    EXPECT_FALSE(made->IsOutOfWorld());

    ScopedCollect log;
    EXPECT_EQ(Manager().GenerateOpenZone({0, 0, 0}, 2.0f, 1e9f, 10000.0f), nullptr);
    EXPECT_TRUE(log.Saw("WARNING: Square is too short:"));
    EXPECT_EQ(GetUndoCount(), 2) << "the record is pushed all the same";
}

TEST_F(PlacementTest, ProjectionsDropWaypointsUndoably)
{
    // Without terrain the brush top at y = 0 is the only ground, and it ends at 50, so a waypoint
    // at 200 has nothing to land on.
    terrain->m_valid = false;
    Box({-50, -1, -50}, {50, 0, 50});
    WayPointObject* plain = Point({10, 2, 10}, 0, "plain");
    WayPointObject* fire = Point({-10, 2.5f, 10}, 0, "fire");
    fire->CreateFirePoint();
    WayPointObject* over = Point({200, 2, 200}, 0, "over");   // nothing below
    WayPointObject* uid = Point({20, 1, -20}, 0, "uid");
    uid->SetGameUID("AB");
    ClearUndoHistory();

    const std::vector<WayPointObject*> list{plain, fire, over};
    // The list decides what moves: uid is not in it and stays at its height. The call succeeds
    // even though one listed waypoint finds no ground and is left where it was.
    EXPECT_TRUE(Manager().ProjectWaypointsToGround(&list));
    // A plain waypoint comes to rest 0.15 above the ground, one with a fire point 0.05 above it.
    EXPECT_NEAR(At(plain).y, 0.15f, 1e-4f);
    EXPECT_NEAR(At(fire).y, 0.05f, 1e-4f);
    EXPECT_FLOAT_EQ(At(over).y, 2.0f);
    ASSERT_EQ(GetUndoCount(), 1);
    EXPECT_STREQ(GetUndoName(), "UID Waypoints");
    UndoLast();
    EXPECT_FLOAT_EQ(At(plain).y, 2.0f);
    EXPECT_FLOAT_EQ(At(fire).y, 2.5f);
    RedoNext();
    EXPECT_NEAR(At(plain).y, 0.15f, 1e-4f);

    // The UID waypoints: selected, then put exactly on the ground.
    Select(plain);
    // The call replaces the selection: plain was selected just before and must be dropped, leaving
    // uid alone.
    Manager().SelectUIDWaypoints();
    ISelectionManager& selection = world->GetSelectionManager();
    ASSERT_EQ(selection.GetNumSelected(), 1);
    EXPECT_EQ(selection.GetSelected(0), uid);
    EXPECT_FALSE(plain->IsSelected());
    EXPECT_TRUE(Manager().ProjectUIDWaypointsToGround());
    EXPECT_NEAR(At(uid).y, 0.0f, 1e-4f);
    // The UID projection leaves other waypoints alone, so plain keeps its 0.15 while uid goes down
    // to 0.
    EXPECT_NEAR(At(plain).y, 0.15f, 1e-4f);
    EXPECT_EQ(GetUndoCount(), 2);
    uid->SetGameUID("");
    Manager().SelectUIDWaypoints();
    EXPECT_EQ(selection.GetNumSelected(), 0);
}

} // namespace
} // namespace Zint::Test
