// Waypoint creation, weld and relax, and the smart generator's one undoable step.
#include "World/AI/Generators/AreaObstacles.h"
#include "World/AI/Generators/GeneratorRandom.h"
#include "World/AI/Generators/SmartGenerationUndo.h"
#include "World/AI/Generators/SmartGenerator.h"
#include "World/AI/Generators/tests/AILevelFixture.h"

#include "Kernel/TaskProgress.h"
#include "Kernel/tests/ReportRecorder.h"
#include "Undo/UndoInterface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

namespace Zint::Test {
namespace {

// What undo must give back of a waypoint, exactly.
struct WaypointState {
    // The name is the sort key in Snapshot, so two snapshots line up by name whatever order the
    // world lists its waypoints in.
    std::string name;
    float x, y, z;
    int32_t group;
    uint32_t flags;
    // False when the waypoint has no fire point; the fire fields below are then zero, so two
    // waypoints without one compare equal.
    bool fire;
    uint32_t fireFlags;
    int32_t fireClass;
    float offX, offZ;
    // The floats are compared without a tolerance: a position that comes back from an undo
    // slightly off fails the test.
    bool operator==(const WaypointState&) const = default;
};

// Copies the state by value, so a snapshot stays good after the waypoints it was read from are
// removed or deleted. Sorting by name hides the world's own order, which the byte for byte test
// checks separately.
std::vector<WaypointState> Snapshot(const World& world)
{
    std::vector<WaypointState> out;
    for (WayPointObject* wp : GetWorldWayPoints(world)) {
        Vector3 p;
        wp->GetPosition(&p);
        const FirePointInfo* f = wp->GetFirePoint();
        // A null fire point is read as zeros rather than dereferenced.
        out.push_back({wp->GetName(), p.x, p.y, p.z, wp->GetGroupID(), wp->GetWayPointFlags(), f != nullptr,
                       f ? f->flags : 0u, f ? f->classIndex : 0, f ? f->offsetX : 0.0f, f ? f->offsetZ : 0.0f});
    }
    std::sort(out.begin(), out.end(), [](const WaypointState& a, const WaypointState& b) { return a.name < b.name; });
    return out;
}

// Counts the automatic updates that reach the generator hook.
class CountingHook final : public IWayPointGenerator {
public:
    // The one hook method that counts. CreationGroupsAndGround expects no call while points are
    // created in a batch and one call for a single move afterwards.
    void ComputeFreeBox(WayPointObject&) override { ++freeBoxes; }
    void ComputeVisionLevel(WayPointObject&) override {}
    bool TraceFreeBoxSides(WayPointObject&, Box3&) override { return false; }
    int freeBoxes = 0;
};

class SmartGenTest : public AILevelTest {
protected:
    // The pump hook is static and would stay set for the next test. One test installs a lambda
    // that refers to its own local counter, so the hook must be gone once that test has ended.
    void TearDown() override
    {
        TaskProgress::SetPumpHook(nullptr);
        AILevelTest::TearDown();
    }
    // A floor 0..200 with one tall box in it, and the area over it.
    AIAreaObject* OpenGround()
    {
        // The floor's top is at y = 0 and reaches 50 past the area on each side, so points near
        // the border still have ground under them.
        Box({-50, -1, -50}, {250, 0, 250});
        Box({90, 0, 90}, {110, 10, 110});
        return Area({{0, 0, 0}, {200, 0, 0}, {200, 0, 200}, {0, 0, 200}});
    }
    // Seeds the generator on each call, so equal seeds from equal worlds can be compared. The
    // result is checked against ok with EXPECT, because ASSERT cannot be used in a function that
    // returns a value; the caller still gets the list after a mismatch.
    std::vector<WayPointObject*> Generate(AIAreaObject* area, const SmartGenerationOptions& o, uint32_t seed, bool ok = true)
    {
        SeedGeneratorRandom(seed);
        std::vector<WayPointObject*> created;
        EXPECT_EQ(GenerateSmartWaypoints(area, o, &created), ok);
        return created;
    }
};

TEST_F(SmartGenTest, CreationGroupsAndGround)
{
    FlatTerrain* terrain = dynamic_cast<FlatTerrain*>(&world->GetTerrain());
    ASSERT_NE(terrain, nullptr);
    AIAreaObject* area = OpenGround();
    // This point and the next lie far outside the area and more than 100 from the points created
    // below. They occupy groups 0 and 1 without lending their group to a new waypoint.
    Point({500, 0, 500}, 0);
    Point({520, 0, 500}, 1);
    WayPointObject* near = Point({20, 0, 20}, 300);
    EXPECT_EQ(AutomaticGroupNumber(*world), 2) << "groups 0, 1 and 300 in use";

    // The hook lives on this test's stack, so the manager's own hook has to be set again before
    // the test returns.
    CountingHook hook;
    SetWayPointGenerator(&hook);
    SmartGenerationOptions o;
    o.AutomaticGroup = true;
    World_UndoSmartGenerate record;
    std::vector<WayPointObject*> created;
    // The first list holds generated points, the second door points. The results come back in that
    // order, so created[0] and created[1] are the generated ones and created[2] is the door.
    ASSERT_TRUE(CreateGeneratedWaypoints(area, o, {{25, 0, 25}, {150, 0, 150}}, {{60, 0, 60}}, {}, record, &created));
    EXPECT_EQ(hook.freeBoxes, 0) << "no automatic update while creating";
    EXPECT_TRUE(IsWayPointBatchOn());
    const Vector3 moved(20, 0, 21);
    // A move of 1 along z is enough to trigger an automatic update, which shows that the hook is
    // reached again once creation is over.
    near->SetPosition(&moved);
    EXPECT_EQ(hook.freeBoxes, 1) << "on again after";
    SetWayPointGenerator(Manager().GetWayPointHook());
    ASSERT_EQ(created.size(), 3u);
    EXPECT_EQ(record.GetCreatedObjects().size(), 3u);
    // (25, 25) is about 7 from the waypoint at (20, 20) and takes its group 300. (150, 150) is
    // about 184 from it, beyond the 100, and gets the automatic number 2.
    EXPECT_EQ(created[0]->GetGroupID(), 300) << "within 100 of a grouped waypoint";
    EXPECT_EQ(created[1]->GetGroupID(), 2);
    EXPECT_TRUE(created[2]->IsDoor());
    Vector3 p;
    created[1]->GetPosition(&p);
    EXPECT_FLOAT_EQ(p.y, 0.0f) << "indoors a generated point is kept as it is";
    created[2]->GetPosition(&p);
    EXPECT_FLOAT_EQ(p.y, 1.0f) << "a door point is raised by 1";

    // Outdoors: a generated point 1 above the ground, a door on it.
    terrain->m_valid = true;
    // The expected heights come from the terrain and not from the y = 40 passed in: -7 + 1 = -6
    // for the generated point and -7 for the door. This is the reverse of indoors, where the door
    // is the one raised.
    terrain->m_height = -7.0f;
    o.Outdoor = true;
    o.AutomaticGroup = false;
    o.GroupNumber = 5;
    created.clear();
    ASSERT_TRUE(CreateGeneratedWaypoints(area, o, {{150, 40, 30}}, {{170, 40, 30}}, {}, record, &created));
    ASSERT_EQ(created.size(), 2u);
    created[0]->GetPosition(&p);
    EXPECT_FLOAT_EQ(p.y, -6.0f);
    EXPECT_EQ(created[0]->GetGroupID(), 5);
    created[1]->GetPosition(&p);
    EXPECT_FLOAT_EQ(p.y, -7.0f);
}

TEST_F(SmartGenTest, AutomaticGroupPastAFullSet)
{
    // Fills groups 0 to 254 in rows of 16, 3 apart; group 17, for example, stands at (3, 0, 3).
    // With 255 and 1000 added below, the first free number is 256, so the search must go on past
    // 255.
    for (int g = 0; g < 255; ++g)
        Point({float(g % 16) * 3.0f, 0, float(g / 16) * 3.0f}, g);
    Point({100, 0, 100}, 255);
    Point({103, 0, 100}, 1000);
    EXPECT_EQ(AutomaticGroupNumber(*world), 256) << "never a group in use";
}

TEST_F(SmartGenTest, WeldRemovesTheLaterOfNearWaypoints)
{
    AIAreaObject* area = OpenGround();
    // The distances are fractions of the area's waypoint radius, so the test holds whatever that
    // radius is. b and c are each 0.1 of it from a and about 0.14 from each other, all below 0.3,
    // and a survives as the first one made.
    const float w = area->m_WpRadius;
    Point({20, 0, 20}, 0, "a");
    Point({20 + 0.1f * w, 0, 20}, 0, "b");
    Point({20, 0, 20 + 0.1f * w}, 0, "c");
    Point({150, 0, 20}, 0, "d");
    Point({150 + 0.3f * w, 0, 20}, 0, "e");   // exactly 0.3 apart: kept
    ScopedCollect log;
    ASSERT_TRUE(WeldAreaWaypoints(area, SmartGenerationOptions()));
    std::vector<std::string> names;
    for (WayPointObject* wp : GetWorldWayPoints(*world))
        names.push_back(wp->GetName());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "d", "e"}));
    int welds = 0, removes = 0;
    for (const std::string& line : log.device.lines) {
        // rfind with position 0 matches just at the start of the line, and the bool adds 0 or 1 to
        // the count.
        welds += line.rfind("Weld: ", 0) == 0;
        removes += line.rfind("Remove: ", 0) == 0;
    }
    EXPECT_EQ(welds, 2);
    EXPECT_EQ(removes, 2);
    // Welding removes waypoints without pushing an undo step.
    EXPECT_EQ(GetUndoCount(), 0);
}

TEST_F(SmartGenTest, RelaxSpreadsWaypointsAndKeepsThemOutOfObstacles)
{
    AIAreaObject* area = OpenGround();
    std::vector<WayPointObject*> close;
    // Four waypoints at x = 40 to 43, so the spread between the first and the last starts at 3 and
    // has to grow.
    for (int i = 0; i < 4; ++i)
        close.push_back(Point({40 + float(i), 0, 40}, 0));
    // Half a unit from the box's face at x = 90, close enough that a push from the crowd or a
    // wrong repulsion could carry it inside.
    WayPointObject* byWall = Point({89.5f, 0, 100}, 0);
    WayPointObject* door = Point({30, 0, 150}, 0);
    door->SetDoor(true);
    const auto spread = [&] {
        Vector3 a, b;
        close.front()->GetPosition(&a);
        close.back()->GetPosition(&b);
        return (a - b).GetLength();
    };
    const float before = spread();
    ASSERT_TRUE(RelaxAreaWaypoints(area, SmartGenerationOptions()));
    EXPECT_GT(spread(), before);
    Vector3 p;
    byWall->GetPosition(&p);
    // The comparisons are strict, so a waypoint exactly on a face still counts as outside.
    EXPECT_FALSE(p.x > 90 && p.x < 110 && p.z > 90 && p.z < 110) << "never into the box";
    door->GetPosition(&p);
    EXPECT_EQ(p, Vector3(30, 0, 150)) << "doors keep their place";
}

TEST_F(SmartGenTest, NoWaypointInsideTallSolidsAndNoLinkThroughThem)
{
    // A wall and a column taller than the point's box (y + 2 to y + 17): the box lies wholly inside
    // them and touches no face, yet no waypoint may stand there.
    Box({-50, -1, -50}, {250, 0, 250});
    // The lowest solid is 20 high, still above the 17 that the point's box reaches from the floor.
    // Each of the three can therefore swallow that box whole.
    const Box3 solids[] = {{{40, 0, 20}, {60, 30, 180}}, {{110, 0, 110}, {150, 60, 150}}, {{150, 0, 30}, {170, 20, 50}}};
    for (const Box3& b : solids)
        Box(b.min, b.max);
    AIAreaObject* area = Area({{0, 0, 0}, {200, 0, 0}, {200, 0, 200}, {0, 0, 200}});
    const std::vector<WayPointObject*> made = Generate(area, SmartGenerationOptions(), 7);
    // Guards the loop below, which would pass without checking anything if no waypoint had been
    // made.
    ASSERT_GT(made.size(), 50u);
    for (WayPointObject* wp : made) {
        Vector3 p;
        wp->GetPosition(&p);
        // Just x and z are compared: the footprint is forbidden at every height, so a waypoint on
        // top of a solid fails as well.
        for (const Box3& b : solids)
            EXPECT_FALSE(p.x > b.min.x && p.x < b.max.x && p.z > b.min.z && p.z < b.max.z) << wp->GetName();
    }

    // Links between two waypoints inside the wall (a level made before) are reported by the test.
    WayPointObject* a = Point({50, 0, 60}, 0, "inWallA");
    // Both points are on the wall's middle line, x = 50 in a wall from 40 to 60, so the whole link
    // runs inside it.
    WayPointObject* b = Point({50, 0, 75}, 0, "inWallB");
    ASSERT_TRUE(a->AddLink(b) && b->AddLink(a));
    std::vector<WayPointPair> incorrect;
    ASSERT_TRUE(Manager().FindIncorrectLinks(incorrect, nullptr));
    // Membership is what counts here; other incorrect links in the list would not fail the test.
    EXPECT_NE(std::find(incorrect.begin(), incorrect.end(), WayPointPair(a, b)), incorrect.end());
    EXPECT_FALSE(Manager().CanLinkPoints({50, 0, 60}, {50, 0, 75}, kLinkBoxHalfWidth)) << "a sweep inside the wall";
    // The same 15 long sweep moved to x = 20, clear of the wall, so the refusal above comes from
    // the solid and not from the length or direction.
    EXPECT_TRUE(Manager().CanLinkPoints({20, 0, 60}, {20, 0, 75}, kLinkBoxHalfWidth));
}

TEST_F(SmartGenTest, ScaledAndUnscaledObstaclesRepelAlike)
{
    // The unit cube at several scales: each side repels along a unit normal, as an unscaled side does
    // (the matrix rows once served as they were, and a scaled brush barely pushed points away).
    const Vector3 sizes[] = {{1, 30, 1}, {10, 30, 10}, {25, 30, 4}};
    // Listed in the order in which the set stores a box's sides, since they are compared by index:
    // -x, +z, +x, -z. A change in the order of the segments fails here even if the normals are
    // right.
    const Vector3 outward[4] = {{-1, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, -1}};
    for (const Vector3& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.x << " x " << size.z);
        WorldBrush* brush = Box({90, 0, 90}, Vector3(90, 0, 90) + size);
        AIAreaObject* area = Area({{0, 0, 0}, {200, 0, 0}, {200, 0, 200}, {0, 0, 200}});
        // With the border left out, the four sides of the box are the only segments, which the
        // size check below relies on.
        area->m_IncludeBorder = false;
        AreaObstacles set;
        set.Build(area, SmartGenerationOptions());
        ASSERT_EQ(set.m_Segments.size(), 4u);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_LT((set.m_Segments[i].normal - outward[i]).GetLength(), 1e-4f) << i;
        // Each size needs a world without the previous box and area, or their sides would be
        // counted too. They are detached before being deleted so that the world keeps no pointer
        // to freed objects.
        world->DetachObject(brush);
        world->DetachObject(area);
        delete brush;
        delete area;
    }
}

TEST_F(SmartGenTest, OneUndoTakesTheGenerationBackExactly)
{
    AIAreaObject* area = OpenGround();
    WayPointObject* oldFire = Point({30, 0, 30}, 0, "oldFire");
    // A type and an offset other than zero make a fire point that was merely created anew by undo
    // differ from the saved one.
    oldFire->CreateFirePoint();
    oldFire->SetFirePointType(3);
    oldFire->GetFirePoint()->offsetX = 0.75f;
    Point({170, 0, 170}, 4, "oldPlain");
    Point({400, 0, 400}, 0, "outside");
    // Drops whatever the setup recorded, so the count of 1 below belongs to the generation alone.
    ClearUndoHistory();
    const std::vector<WaypointState> before = Snapshot(*world);

    SmartGenerationOptions o;
    o.RemoveOldWaypoints = true;
    o.GenerateFirePoint = true;   // so the old fire point goes as well
    const std::vector<WayPointObject*> created = Generate(area, o, 7);
    ASSERT_GT(created.size(), 10u);
    ASSERT_EQ(GetUndoCount(), 1);
    EXPECT_STREQ(GetUndoName(), "Generate");
    const std::vector<WaypointState> after = Snapshot(*world);
    // oldFire and oldPlain are inside the area and go; the waypoint at (400, 400) is the one added
    // to the created ones.
    EXPECT_EQ(after.size(), created.size() + 1) << "only the waypoint outside stays";

    UndoLast();
    EXPECT_EQ(Snapshot(*world), before);
    RedoNext();
    EXPECT_EQ(Snapshot(*world), after);

    // The same seed again, from the same start, gives the same waypoints.
    const auto positions = [](const std::vector<WayPointObject*>& list) {
        std::vector<std::tuple<float, float, float>> out;
        for (WayPointObject* wp : list) {
            Vector3 p;
            wp->GetPosition(&p);
            out.emplace_back(p.x, p.y, p.z);
        }
        return out;
    };
    // Taken as plain numbers before the undo, so the comparison does not depend on waypoints the
    // undo has taken out of the world.
    const auto first = positions(created);
    UndoLast();
    EXPECT_EQ(positions(Generate(area, o, 7)), first);
}

TEST_F(SmartGenTest, UndoOfARegenerationGivesTheSavedLevelBackByteForByte)
{
    // Old waypoints inside the area between ones outside it: the removed ones must come back in place.
    AIAreaObject* area = OpenGround();
    Point({400, 0, 400}, 0, "outside1");
    Point({30, 0, 30}, 0, "old1");
    Point({420, 0, 400}, 0, "outside2");
    Point({170, 0, 170}, 2, "old2");
    Point({60, 0, 150}, 0, "old3");
    Point({440, 0, 400}, 0, "outside3");
    // Saves the world under the given name and returns the file's raw bytes. Binary mode keeps
    // line ends untranslated, so every byte counts in the comparison.
    const auto readLevel = [&](const char* name) {
        const std::filesystem::path path = dir / name;
        EXPECT_TRUE(world->SaveProject(path.string().c_str()));
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string before = readLevel("before.qlp");
    // Two failed saves would both read as empty and compare equal, so an empty first file ends the
    // test.
    ASSERT_FALSE(before.empty());

    SmartGenerationOptions o;
    o.RemoveOldWaypoints = true;
    ASSERT_GT(Generate(area, o, 11).size(), 10u);
    UndoLast();
    EXPECT_TRUE(readLevel("undone.qlp") == before) << "the level saved after the undo differs";
    std::vector<std::string> order;
    // Left unsorted, unlike Snapshot: old1 has to return between outside1 and outside2, not at the
    // end of the list.
    for (WayPointObject* wp : GetWorldWayPoints(*world))
        order.emplace_back(wp->GetName());
    EXPECT_EQ(order, (std::vector<std::string>{"outside1", "old1", "outside2", "old2", "old3", "outside3"}));
}

TEST_F(SmartGenTest, FailedAndStoppedGenerationsLeaveAnUndoableRecord)
{
    AIAreaObject* area = OpenGround();
    Point({30, 0, 30}, 0, "old1");
    Point({60, 0, 60}, 0, "old2");
    ClearUndoHistory();
    const std::vector<WaypointState> before = Snapshot(*world);
    SmartGenerationOptions o;
    o.RemoveOldWaypoints = true;

    // SimpleGeneration fails after the old waypoints were taken out: undo gives them back.
    o.SimpleGeneration = true;
    EXPECT_TRUE(Generate(area, o, 3, false).empty());
    // The failure does not roll back by itself: the world stays without its old waypoints until
    // the undo.
    EXPECT_TRUE(GetWorldWayPoints(*world).empty());
    ASSERT_EQ(GetUndoCount(), 1);
    UndoLast();
    EXPECT_EQ(Snapshot(*world), before);

    // A stop while points are placed creates nothing and still pushes the record.
    o.SimpleGeneration = false;
    ClearUndoHistory();
    // The stop is pressed on the status text of the placing step, so the old waypoints are already
    // out by then. The cast relies on the progress object being the headless one in these tests.
    TaskProgress::SetPumpHook([](TaskProgress& p) {
        auto& headless = static_cast<HeadlessTaskProgress&>(p);
        if (headless.m_Status == "Generating waypoints...")
            headless.PressStop();
    });
    bool stopped = false;
    std::vector<WayPointObject*> created;
    // A stop during the run still returns true; the separate flag is what tells it from a finished
    // generation.
    EXPECT_TRUE(GenerateSmartWaypoints(area, o, &created, &stopped));
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(created.empty());
    EXPECT_TRUE(GetWorldWayPoints(*world).empty());
    ASSERT_EQ(GetUndoCount(), 1);
    UndoLast();
    EXPECT_EQ(Snapshot(*world), before);
}

// Waypoints a generation takes out leave the selection, so dropping the record leaves none dangling.
TEST_F(SmartGenTest, RemovedWaypointsLeaveTheSelection)
{
    AIAreaObject* area = OpenGround();
    WayPointObject* old = Point({30, 0, 30}, 0, "old");
    WayPointObject* outside = Point({400, 0, 400}, 0, "outside");
    Select(old);
    Select(outside);
    SmartGenerationOptions o;
    o.RemoveOldWaypoints = true;
    Generate(area, o, 5);
    ISelectionManager& selection = world->GetSelectionManager();
    ASSERT_EQ(selection.GetNumSelected(), 1);
    EXPECT_EQ(selection.GetSelected(0), outside);
    // Has to be read before the history is cleared, since old no longer exists after that.
    EXPECT_FALSE(old->IsSelected());
    ClearUndoHistory();   // deletes the removed waypoint
    EXPECT_EQ(selection.GetNumSelected(), 1);
}

// A script's own progress window over a run of areas: each generation shows in it; a stop in the
// second area ends that one, the first keeps its record, and the next is not started.
TEST_F(SmartGenTest, OneProgressOverARunOfAreasStopsWhenAsked)
{
    AIAreaObject* first = OpenGround();
    Box({300, -1, -50}, {500, 0, 150});
    AIAreaObject* second = Area({{320, 0, 0}, {480, 0, 0}, {480, 0, 120}, {320, 0, 120}}, 0, "AIArea02");
    AIAreaObject* third = Area({{320, 0, 200}, {480, 0, 200}, {480, 0, 300}, {320, 0, 300}}, 0, "AIArea03");
    ClearUndoHistory();
    HeadlessTaskProgress progress;
    // Counts the pumps at the start of the placing step, told by its status and zero percent. The
    // first belongs to the first area, the second to the second, where stop is pressed. The
    // increment stands last in the condition so that other pumps do not count.
    int placing = 0;
    TaskProgress::SetPumpHook([&](TaskProgress& p) {
        auto& headless = static_cast<HeadlessTaskProgress&>(p);
        if (headless.m_Status == "Generating waypoints..." && headless.m_Percent == 0.0f && ++placing == 2)
            headless.PressStop();
    });
    SeedGeneratorRandom(9);
    std::vector<WayPointObject*> made;
    // Starts as true so that the false expected below must have been written by the call.
    bool stopped = true;
    EXPECT_TRUE(GenerateSmartWaypoints(first, SmartGenerationOptions(), &made, &stopped, &progress));
    EXPECT_FALSE(stopped);
    const size_t fromFirst = made.size();
    EXPECT_GT(fromFirst, 10u);
    EXPECT_TRUE(GenerateSmartWaypoints(second, SmartGenerationOptions(), &made, &stopped, &progress));
    EXPECT_TRUE(stopped);
    EXPECT_EQ(made.size(), fromFirst) << "the stopped area makes nothing";
    // The shared progress is still stopped, so this call returns false at once, unlike the call
    // during which the stop came. It pushes no record, which keeps the undo count at 2.
    EXPECT_FALSE(GenerateSmartWaypoints(third, SmartGenerationOptions(), &made, &stopped, &progress));
    EXPECT_TRUE(stopped);
    EXPECT_EQ(GetUndoCount(), 2) << "the first area's record and the stopped one's";
    EXPECT_EQ(GetWorldWayPoints(*world).size(), fromFirst);
}

TEST_F(SmartGenTest, SelectAndGenerateInTheSelection)
{
    AIAreaObject* area = OpenGround();
    WayPointObject* inside = Point({30, 0, 30}, 0);
    Point({400, 0, 400}, 0);
    Select(inside);
    Select(area);
    // A refusal must also leave the selection as it was, with both the waypoint and the area in
    // it.
    EXPECT_FALSE(SelectAreaWaypoints(SmartGenerationOptions())) << "a waypoint is selected too";
    EXPECT_EQ(world->GetSelectionManager().GetNumSelected(), 2);

    world->GetSelectionManager().Reset(true);
    Select(area);
    ClearUndoHistory();
    SeedGeneratorRandom(11);
    std::vector<WayPointObject*> created;
    ASSERT_TRUE(GenerateWaypointsInSelection(SmartGenerationOptions(), &created));
    EXPECT_FALSE(created.empty());
    EXPECT_EQ(GetUndoCount(), 1);
    // Generation may change the selection, so it is set back to the area alone before the
    // waypoints are selected through it.
    world->GetSelectionManager().Reset(true);
    Select(area);
    ASSERT_TRUE(SelectAreaWaypoints(SmartGenerationOptions()));
    EXPECT_EQ(world->GetSelectionManager().GetNumSelected(), int(created.size()) + 1);
}

} // namespace
} // namespace Zint::Test
