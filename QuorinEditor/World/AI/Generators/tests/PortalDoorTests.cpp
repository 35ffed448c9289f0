// Portals marked for grenades, door waypoints, and the opened leaf copies of doors with their undo.
#include "World/AI/Generators/GeneratorRandom.h"
#include "World/AI/Generators/PortalsAndDoors.h"
#include "World/AI/Generators/tests/AILevelFixture.h"

#include "World/Brushes/Custom/DoorParams.h"
#include "World/Visibility/PortalObject.h"

#include "Kernel/tests/ReportRecorder.h"
#include "Undo/UndoInterface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace Zint::Test {
namespace {

// Builds portals and doors out of box brushes and checks three manager operations: marking portals
// a grenade can pass, marking waypoints that stand in doorways, and making opened copies of door
// leaves. A brush becomes a door when door params are attached to it, and a double door is two
// leaves that each name the other as second door. The search for a grenade hole draws on the
// generator's random numbers, so the seed is set before each marking run to make its result
// repeatable.
class PortalDoorTest : public AILevelTest {
protected:
    // An upright square portal in the plane z = at.z, 20 wide and 20 high, from at.
    PortalObject* Portal(const Vector3& at)
    {
        auto portal = std::make_unique<PortalObject>();
        // The corners run from y = 0 to 20 above the given point, so the portal's centre lies 10
        // above it.
        const Vector3 points[4] = {at + Vector3(-10, 0, 0), at + Vector3(10, 0, 0), at + Vector3(10, 20, 0),
                                   at + Vector3(-10, 20, 0)};
        EXPECT_TRUE(portal->SetPoints(points, 4));
        // The plain pointer is taken before release() empties the smart pointer; the attached
        // portal is returned through it.
        PortalObject* raw = portal.get();
        EXPECT_TRUE(world->AttachObject(portal.release()));
        return raw;
    }
    DoorCustomParams* MakeDoor(WorldBrush* brush)
    {
        auto params = std::make_unique<DoorCustomParams>();
        // Taken before the move, since the brush holds the params afterwards.
        DoorCustomParams* raw = params.get();
        brush->AddCustomParam(std::move(params));
        return raw;
    }
    static bool Marked(const PortalObject* p) { return (p->m_PortalFlags & PORTAL_CAN_THROW_GRENADE) != 0; }
};

TEST_F(PortalDoorTest, PortalsAreMarkedThroughDoorsAndClearPoints)
{
    PortalObject* clear = Portal({0, 0, 0});
    PortalObject* covered = Portal({100, 0, 0});
    // The box reaches 5 past the portal on every side, so no point of the portal can be clear.
    Box({85, -5, -1}, {115, 25, 1});
    PortalObject* door = Portal({200, 0, 0});
    // The same covering box as before, but as a door it does not block: the portal is marked with
    // its hole at the centre.
    MakeDoor(Box({185, -5, -1}, {215, 25, 1}));
    PortalObject* middle = Portal({300, 0, 0});
    Box({296, 6, -1}, {304, 14, 1});   // over the centre only
    // A portal with the manual flag keeps its mark and the hole set by hand.
    PortalObject* manual = Portal({400, 0, 0});
    manual->m_PortalFlags |= PORTAL_MANUAL_THROW_GRENADE | PORTAL_CAN_THROW_GRENADE;
    manual->m_GrenadeHole = Vector3(7, 8, 0);
    covered->m_PortalFlags |= PORTAL_CAN_THROW_GRENADE;   // cleared when no point is clear

    SeedGeneratorRandom(21);
    EXPECT_TRUE(Manager().MarkPortals());
    EXPECT_TRUE(Marked(clear));
    // The hole is an offset from the portal's centre, so a zero vector means the centre itself.
    EXPECT_EQ(clear->m_GrenadeHole, Vector3());
    EXPECT_FALSE(Marked(covered));
    EXPECT_TRUE(Marked(door));
    EXPECT_EQ(door->m_GrenadeHole, Vector3());
    ASSERT_TRUE(Marked(middle));
    const Vector3 hole = middle->m_GrenadeHole;
    // The box reaches 4 from the centre in x and in y. A clear point must pass 4 on at least one
    // axis, so the two offsets add up to more than 4.
    EXPECT_GT(std::fabs(hole.x) + std::fabs(hole.y), 4.0f) << "off the blocked centre";
    EXPECT_TRUE(IsPortalPointClear(middle, hole));
    EXPECT_FALSE(IsPortalPointClear(middle, Vector3()));
    EXPECT_TRUE(Marked(manual));
    EXPECT_EQ(manual->m_GrenadeHole, Vector3(7, 8, 0));

    // The same seed finds the same hole.
    SeedGeneratorRandom(21);
    EXPECT_TRUE(Manager().MarkPortals());
    EXPECT_EQ(middle->m_GrenadeHole, hole);
}

TEST_F(PortalDoorTest, DoorWaypointsAroundSingleAndDoubleDoors)
{
    WorldBrush* single = Box({0, 0, 0}, {2, 20, 10});
    MakeDoor(single);
    Vector3 c;
    single->GetPosition(&c);
    WayPointObject* inDoor = Point(c + Vector3(1, 0, 1), 0, "inDoor");
    // The door is 2 thick in x, so 6 along x from its position is well outside the doorway.
    WayPointObject* aside = Point(c + Vector3(6, 0, 0), 0, "aside");
    WorldBrush* leafA = Box({100, 0, 0}, {102, 20, 10});
    WorldBrush* leafB = Box({100, 0, 20}, {102, 20, 30});
    // The link is set from both sides, as each leaf has its own params.
    MakeDoor(leafA)->SetSecondDoor(leafB);
    MakeDoor(leafB)->SetSecondDoor(leafA);
    Vector3 a, b;
    leafA->GetPosition(&a);
    leafB->GetPosition(&b);
    // Stands midway between two leaves that have a gap of 10 between them, so this checks the
    // opening of a pair rather than one leaf.
    WayPointObject* between = Point((a + b) * 0.5f, 0, "between");
    EXPECT_TRUE(Manager().MarkDoorWaypoints());
    EXPECT_TRUE(inDoor->IsDoor());
    EXPECT_FALSE(aside->IsDoor());
    EXPECT_TRUE(between->IsDoor());
}

TEST_F(PortalDoorTest, FictDoorsAreFourOpenedLeavesPerLeafAndUndoTakesThemAway)
{
    WorldBrush* leafA = Box({0, 0, 0}, {2, 20, 10});
    WorldBrush* leafB = Box({0, 0, 10}, {2, 20, 20});
    MakeDoor(leafA)->SetSecondDoor(leafB);
    MakeDoor(leafB)->SetSecondDoor(leafA);
    Box({50, 0, 0}, {60, 10, 10});   // not a door
    ClearUndoHistory();
    ScopedCollect log;
    std::vector<ObjectClass*> made;
    // The leaves come back in door order, four for each: indices 0 to 3 belong to leafA and 4 to 7
    // to leafB.
    EXPECT_TRUE(Manager().GenerateFictDoors(&made));
    EXPECT_TRUE(log.Saw("Doors number: 2"));
    ASSERT_EQ(made.size(), 8u);
    EXPECT_EQ(GetUndoCount(), 1);
    EXPECT_STREQ(GetUndoName(), "GenerateFictDoors");

    const float a = -90.0f * 0.017453292f;
    const float angles[4] = {a, -a, a, -a};
    for (size_t k = 0; k < made.size(); ++k) {
        SCOPED_TRACE(k);
        WorldBrush* leaf = AsBrush(made[k]);
        ASSERT_NE(leaf, nullptr);
        EXPECT_EQ(std::string(leaf->GetName()), "_FictDoor_" + std::to_string(k));
        // The copies carry no door params, so they do not count as doors themselves.
        EXPECT_EQ(leaf->GetNumCustomParams(), 0);
        EXPECT_FALSE(leaf->IsOutOfWorld());
        WorldBrush* door = k < 4 ? leafA : leafB;
        Quaternion dr, lr;
        door->GetRotation(&dr);
        leaf->GetRotation(&lr);
        const Quaternion expected = dr * Quaternion::FromAxisAngle(angles[k % 4], Vector3(0, 1, 0));
        // A quaternion and its negative are the same rotation, so the absolute value of the dot
        // product is compared with 1.
        EXPECT_NEAR(std::fabs(lr.x * expected.x + lr.y * expected.y + lr.z * expected.z + lr.w * expected.w), 1.0f, 1e-4f);
        // Leaves 0 and 2, 1 and 3 lie on opposite sides of the door.
        Vector3 dp, lp, other;
        door->GetPosition(&dp);
        leaf->GetPosition(&lp);
        // Pairs 0 with 2 and 1 with 3 inside each group of four: for k = 5 the partner is 7. Their
        // offsets from the door must cancel out, and the distance check after it rules out both
        // lying on the door itself.
        made[(k % 4 < 2 ? k + 2 : k - 2)]->GetPosition(&other);
        EXPECT_NEAR(((lp - dp) + (other - dp)).GetLength(), 0.0f, 1e-3f);
        EXPECT_GT((lp - dp).GetLength(), 1.0f);
    }

    UndoLast();
    // Three brushes were built by hand, the two leaves and the plain box; the redo adds eight,
    // which makes 11.
    EXPECT_EQ(world->CountObjects(OBJ_CLASSID_BRUSH), 3);
    RedoNext();
    EXPECT_EQ(world->CountObjects(OBJ_CLASSID_BRUSH), 11);
    UndoLast();
    // The history is cleared while the record is undone, so the pointers in made must not be used
    // after this.
    ClearUndoHistory();   // the undone record deletes its leaves
    EXPECT_EQ(world->CountObjects(OBJ_CLASSID_BRUSH), 3);
}

} // namespace
} // namespace Zint::Test
