// The waypoint network builder, the connected walk and the correction of selected waypoints.
#include "World/AI/Generators/tests/AILevelFixture.h"

#include "World/Brushes/Custom/DoorParams.h"

#include "Kernel/TaskProgress.h"
#include "Undo/UndoInterface.h"

#include "Kernel/tests/ReportRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <random>
#include <set>

namespace Zint::Test {
namespace {

// Builds waypoint networks on the corridor level and checks the links against the wall, the
// groups, the given set and the undo history. BuildRooms lays out twelve waypoints on each side of
// the wall and a portal point in the gap, and Build sets both distances before it runs the
// builder. The links are then read back from the waypoints, or walked with
// CollectConnectedWayPoints and compared with FreshWalk. Pump hooks and recorders are put around a
// build to interrupt it or to see what it reports.
class NetworkTest : public AILevelTest {
protected:
    // Two rooms of the corridor: group 0 west of the wall, group 1 east, a portal point in the door gap.
    void BuildRooms(int32_t eastGroup = 1)
    {
        BuildCorridor();
        // A door away from the rooms: taken out of the World for the run.
        door = Box({80, 0, 20}, {82, 20, 30});
        door->AddCustomParam(std::make_unique<DoorCustomParams>());
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 3; ++j) {
                // Rows lie at z -15, 0 and 15. The columns run from x -40 to -10 and from 12 to
                // 42, so the nearest on each side are 10 from the wall.
                const float z = -15.0f + 15.0f * float(j);
                west.push_back(Point({-40.0f + 10.0f * float(i), 0, z}, 0));
                east.push_back(Point({12.0f + 10.0f * float(i), 0, z}, eastGroup));
            }
        portal = Point({1, 0, 0}, -1, "portal");
        for (WayPointObject* wp : GetWorldWayPoints(*world))
            all.push_back(wp);
    }
    void Build(float angle, const std::vector<WayPointObject*>* set, float distance = 30.0f)
    {
        manager->m_PointDistance = manager->m_PortalDistance = distance;
        manager->BuildWaypointNetworks(-2, true, true, angle, true, set);
    }
    // Whether the segment passes through a wall piece (x 0..2, |z| at least 6) seen from above.
    static bool CrossesWall(const Vector3& a, const Vector3& b)
    {
        // A product above 0 puts both ends on the same side of x = 1, the middle of the wall.
        // Equal x would divide by zero below.
        if ((a.x - 1.0f) * (b.x - 1.0f) > 0.0f || a.x == b.x)
            return false;
        // From (-10, 0) to (12, 15) in x and z, t is 11 / 22 = 0.5 and z there is 7.5, so the line
        // hits the wall. For the portal point the crossing is the point itself at z 0, in the gap.
        const float t = (1.0f - a.x) / (b.x - a.x);
        return std::fabs(a.z + (b.z - a.z) * t) >= 6.0f;
    }
    std::vector<WayPointObject*> west, east, all;
    WayPointObject* portal = nullptr;
    WorldBrush* door = nullptr;
};

Vector3 At(const WayPointObject* wp)
{
    Vector3 p;
    wp->GetPosition(&p);
    return p;
}

TEST_F(NetworkTest, TwoRoomsJoinedByAPortalPoint)
{
    BuildRooms();
    Build(35.0f, &all);
    size_t links = 0;
    for (WayPointObject* wp : all)
        for (WayPointObject* t : wp->GetLinkTargets()) {
            ++links;
            if (!wp->IsPortal() && !t->IsPortal())
                EXPECT_EQ(wp->GetGroupID(), t->GetGroupID()) << wp->GetName() << " " << t->GetName();
            EXPECT_FALSE(CrossesWall(At(wp), At(t))) << wp->GetName() << " " << t->GetName();
        }
    // Without any link the checks in the loop above would not run and the test would prove
    // nothing.
    EXPECT_GT(links, 0u);
    const auto targets = portal->GetLinkTargets();
    EXPECT_TRUE(std::any_of(targets.begin(), targets.end(), [](WayPointObject* t) { return t->GetGroupID() == 0; }));
    EXPECT_TRUE(std::any_of(targets.begin(), targets.end(), [](WayPointObject* t) { return t->GetGroupID() == 1; }));
    for (WayPointObject* wp : west)
        EXPECT_FALSE(wp->GetLinkTargets().empty()) << wp->GetName();

    // One record, through the real history: undo takes every link away, redo brings the same set.
    const LinkSet built = Links();
    ASSERT_NE(GetUndoName(), nullptr);
    EXPECT_STREQ(GetUndoName(), "Generate");
    UndoLast();
    EXPECT_TRUE(Links().empty());
    RedoNext();
    EXPECT_EQ(Links(), built);
    EXPECT_FALSE(door->IsOutOfWorld()) << "the door is back";
    EXPECT_FALSE(manager->IsPrepared()) << "the passable brushes were taken out and put back";

    // The walk from a west waypoint: exactly its component.
    std::vector<WayPointObject*> component;
    EXPECT_TRUE(CollectConnectedWayPoints(component, west[0], false, nullptr, 0, 100, 1));
    // The walk has its own order, so both lists are sorted and compared as sets.
    std::sort(component.begin(), component.end());
    std::vector<WayPointObject*> expected = west;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(component, expected);
    component.clear();
    // With portals excluded a portal point is no valid start: the walk returns false and adds
    // nothing.
    EXPECT_FALSE(CollectConnectedWayPoints(component, portal, false, nullptr, 0, 100, 1));
    EXPECT_TRUE(component.empty());
    EXPECT_TRUE(CollectConnectedWayPoints(component, west[0], true, nullptr, 0, 100, 1));
    EXPECT_EQ(component.size(), all.size()) << "through the portal point into the east room";
}

// The connected walk as a plain breadth-first search with a fresh visited set: the same rules of
// which link may be taken.
std::vector<WayPointObject*> FreshWalk(WayPointObject* start, bool includePortals)
{
    std::vector<WayPointObject*> out;
    if (!includePortals && start->IsPortal())
        return out;
    // A waypoint is marked when it is queued, not when it is taken out, so one reached over two
    // links appears once.
    std::set<WayPointObject*> seen{start};
    std::deque<WayPointObject*> queue{start};
    while (!queue.empty()) {
        WayPointObject* current = queue.front();
        queue.pop_front();
        out.push_back(current);
        for (WayPointObject* n : current->GetLinkTargets()) {
            if (seen.count(n) || (!includePortals && n->IsPortal()))
                continue;
            // A portal point leads on to local waypoints but not to another portal point; a local
            // waypoint leads to portal points and to its own group. A direct link from group 0 to
            // group 1 is therefore not followed.
            if (current->IsPortal() ? n->IsPortal() : !(n->IsPortal() || n->GetGroupID() == current->GetGroupID()))
                continue;
            seen.insert(n);
            queue.push_back(n);
        }
    }
    return out;
}

TEST_F(NetworkTest, EveryWalkInTurnMatchesAFreshSearch)
{
    // Four groups and five portals with random links, some one way: walks from every waypoint one after
    // the other, with and without portals, each as if it were the first.
    std::vector<WayPointObject*> points;
    for (int i = 0; i < 40; ++i)
        points.push_back(Point({-60.0f + 3.0f * float(i), 0, float(i % 5) * 4.0f - 30.0f}, i % 4));
    for (int i = 0; i < 5; ++i)
        points.push_back(Point({-50.0f + 20.0f * float(i), 0, 30.0f}, -1));
    std::mt19937 random(5);
    for (int k = 0; k < 120; ++k) {
        WayPointObject* a = points[random() % points.size()];
        WayPointObject* b = points[random() % points.size()];
        // The draw may repeat a pair or pick the same waypoint twice, so the result of AddLink is
        // not checked.
        a->AddLink(b);
        if (random() % 3 != 0)
            b->AddLink(a);
    }
    // The second round repeats each walk after all the others have run, so marks left behind by an
    // earlier walk would show as missing waypoints.
    for (int round = 0; round < 2; ++round)
        for (const bool portals : {false, true})
            for (WayPointObject* start : points) {
                std::vector<WayPointObject*> walk;
                const bool walked = CollectConnectedWayPoints(walk, start, portals, nullptr, 0, 100, 1);
                EXPECT_EQ(walked, portals || !start->IsPortal());
                // The lists are compared in order, so the walk must be breadth first and take
                // links in the order of GetLinkTargets.
                EXPECT_EQ(walk, FreshWalk(start, portals)) << start->GetName() << (portals ? " with portals" : "");
            }
}

TEST_F(NetworkTest, SectorsStayInRangeForEveryAngleStep)
{
    const float pi = 3.14159265f;
    for (const float step : {35.0f, 45.0f, 7.0f, 1.0f, 400.0f, -3.0f}) {
        // Steps such as 1, -3 and 400 must come back between 5 and 90 degrees, which also keeps
        // the divisor below above zero.
        const float clamped = ClampLinkAngleStep(step);
        EXPECT_GE(clamped, 5.0f);
        EXPECT_LE(clamped, 90.0f);
        const float width = clamped * pi / 180.0f;
        // For 35 degrees, 360 / 35 is 10.28, so there are 10 sectors covering 350 degrees. An
        // angle just under 2 pi would fall into an eleventh and must still get an index from 0 to
        // 9; 7.0 lies past a full turn.
        const int count = int(2.0f * pi / width);
        for (const float angle : {0.0f, 2.0f * pi - 1e-6f, 2.0f * pi, 7.0f}) {
            const int sector = LinkSectorIndex(angle, width, count);
            EXPECT_GE(sector, 0) << step << " " << angle;
            EXPECT_LT(sector, count) << step << " " << angle;
        }
    }
    // The builder over a dense grid with each step (the sanitizers watch the table).
    BuildCorridor();
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            Point({-50.0f + 5.0f * float(i), 0, -12.0f + 5.0f * float(j)}, 0);
    for (const float step : {35.0f, 45.0f, 7.0f}) {
        manager->m_PointDistance = manager->m_PortalDistance = 30.0f;
        manager->BuildWaypointNetworks(-2, false, false, step, false, nullptr);
        EXPECT_TRUE(Links().empty()) << "nothing selected";
        std::vector<WayPointObject*> everything = GetWorldWayPoints(*world);
        manager->BuildWaypointNetworks(-2, false, false, step, false, &everything);
        EXPECT_FALSE(Links().empty()) << step;
        // One undo for each of the two builds, so that the next step starts without links and its
        // first check means something.
        UndoLast();
        UndoLast();
    }
}

TEST_F(NetworkTest, ASetLimitsThePairs)
{
    BuildRooms();
    // These are the columns at x -40 and -30. The column at -20 lies within 30 of them, so it is
    // the set that keeps it out.
    const std::vector<WayPointObject*> half(west.begin(), west.begin() + 6);
    Build(35.0f, &half);
    for (WayPointObject* wp : all)
        for (WayPointObject* t : wp->GetLinkTargets()) {
            EXPECT_NE(std::find(half.begin(), half.end(), wp), half.end()) << wp->GetName();
            EXPECT_NE(std::find(half.begin(), half.end(), t), half.end()) << t->GetName();
        }
    EXPECT_FALSE(Links().empty());
}

TEST_F(NetworkTest, GroupsTheTableCannotIndexGetNoLinks)
{
    // Group 2000000000 once sized the slot table to the group; a group of -3 was taken for a portal.
    BuildRooms(2000000000);
    WayPointObject* odd = Point({-30, 0, 5}, 0, "odd");
    odd->SetGroupID(-3);
    // BuildRooms filled the list before odd existed, so it has to be added by hand.
    all.push_back(odd);
    ScopedCollect log;
    Build(45.0f, &all);
    for (WayPointObject* wp : east)
        EXPECT_TRUE(wp->GetLinkTargets().empty()) << wp->GetName();
    EXPECT_TRUE(odd->GetLinkTargets().empty());
    EXPECT_TRUE(log.Saw("have a group id outside -1..254 and get no links"));
    EXPECT_FALSE(west[0]->GetLinkTargets().empty()) << "the groups in range are linked";
}

TEST_F(NetworkTest, ARunWithoutLinksForWaypointsOffTheGroundSaysSo)
{
    // Waypoints of an area drawn 5 above the floor: every sweep box misses the ground until Project.
    BuildCorridor();
    std::vector<WayPointObject*> raised;
    // LinkTest already refuses a box at height 5.0, whose corners are 8 above the floor; 5.1 puts
    // them at 8.1.
    for (int i = 0; i < 4; ++i)
        raised.push_back(Point({-40.0f + 10.0f * float(i), 5.1f, 0}, 0));
    {
        ScopedCollect log;
        ScopedMessageBoxRecorder boxes;
        Build(45.0f, &raised);
        EXPECT_TRUE(Links().empty());
        EXPECT_TRUE(log.Saw("4 of 4 waypoints stand off the ground"));
        ASSERT_EQ(boxes.boxes.size(), 1u) << "said once";
        EXPECT_NE(boxes.boxes[0].text.find("run Project first"), std::string::npos);
    }
    // Nothing but the height changes before the same build runs again, so the links that follow
    // show the height was the cause.
    Manager().ProjectWaypointsToGround(&raised);
    ScopedCollect log;
    ScopedMessageBoxRecorder boxes;
    Build(45.0f, &raised);
    EXPECT_FALSE(Links().empty());
    EXPECT_FALSE(log.Saw("off the ground"));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(NetworkTest, StopKeepsWhatWasMadeAndSkipsDeletedWaypoints)
{
    BuildRooms();
    // The user deletes a waypoint the builder is about to reach, then stops.
    WayPointObject* victim = west.back();
    int pumps = 0;
    std::unique_ptr<ObjectClass> deleted;
    const auto old = TaskProgress::SetPumpHook([&](TaskProgress& progress) {
        ++pumps;
        if (pumps == 6 && !deleted) {
            // The waypoint leaves the World first and then passes to deleted, which keeps its
            // memory valid while the builder or the record may still hold the pointer.
            world->DetachObject(victim);
            victim->OnDelete();
            deleted.reset(victim);
        }
        // The hook is given the base type, and PressStop belongs to the headless dialog, hence the
        // cast.
        if (pumps == 9)
            if (auto* headless = dynamic_cast<HeadlessTaskProgress*>(&progress))
                headless->PressStop();
    });
    Build(35.0f, &all);
    // The hook refers to locals of this test, so it is put back before an ASSERT can return.
    TaskProgress::SetPumpHook(old);
    ASSERT_NE(GetUndoName(), nullptr) << "a stopped build pushes its record";
    // The door counts among the four, so a stopped run has to put it back too.
    EXPECT_EQ(world->CountObjects(OBJ_CLASSID_BRUSH), 4) << "every brush is back";
    const LinkSet made = Links();
    EXPECT_FALSE(made.empty());
    UndoLast();
    EXPECT_TRUE(Links().empty());
    RedoNext();
    EXPECT_EQ(Links(), made);
    // The history goes before the waypoint is freed, so no record is left that could point to it.
    ClearUndoHistory();
    deleted.reset();
}

TEST_F(NetworkTest, PortalPointsOfOneNetworkAreJoined)
{
    WayPointObject* a = Point({0, 0, 0}, 2, "a");
    WayPointObject* b = Point({500, 0, 0}, 2, "b");
    WayPointObject* p = Point({0, 0, 300}, -1, "p");
    WayPointObject* q = Point({300, 0, 300}, -1, "q");
    ASSERT_TRUE(p->AddLink(a) && a->AddLink(p) && q->AddLink(b) && b->AddLink(q));
    const std::vector<WayPointObject*> set = {a, b, p, q};
    // Reach excludes the limit itself, so 0 rules out a and b. p and q are 300 apart and still get
    // joined, because p links to a and q to b, both in network 2.
    manager->m_PointDistance = manager->m_PortalDistance = 0.0f;
    manager->BuildWaypointNetworks(-2, true, false, 35.0f, false, &set);
    EXPECT_TRUE(p->IsLinkedTo(q) && q->IsLinkedTo(p)) << "no distance test between portal points";
    EXPECT_FALSE(a->IsLinkedTo(b)) << "distance 0 makes no local link";
}

} // namespace
} // namespace Zint::Test
