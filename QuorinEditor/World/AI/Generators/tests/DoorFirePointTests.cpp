// Door points from narrow triangles and fire points by their classes' ray fans.
#include "World/AI/Generators/AreaObstacles.h"
#include "World/AI/Generators/DoorFirePoints.h"
#include "World/AI/Generators/tests/AILevelFixture.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/VScript.h"
#include "Kernel/VScriptSave.h"
#include "Undo/UndoInterface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Zint::Test {
namespace {

// One fire-point class of the generator's keys (sectors in degrees).
struct ClassSpec {
    // A name and a key joined by a colon, as in Wall:WALL. GetName gives back the part before the
    // colon.
    const char* id;
    bool machineGun;
    // A sector holds the first angle in x and the last in y, so x greater than y makes an empty
    // fan.
    Vector3 fireSector, hideSector, fireOffset, hideOffset;
    // Trace distances are ray lengths. The levels are the percentages of free fire rays and of
    // blocked hide rays that a place must reach.
    float fireTrace, hideTrace, fireLevel, hideLevel;
};

// Writes the classes as script bytes and parses them again, so that they pass through the real
// reader and loader. An ASSERT in here ends only this function, and the calling test runs on.
void LoadClasses(const std::vector<ClassSpec>& specs)
{
    VScriptSave root;
    root.InitRoot();
    for (const ClassSpec& c : specs) {
        VScriptSave* block = root.AddBlock("FirePoint", c.id);
        block->AddKey("Pistol")->AddBool(false);
        block->AddKey("MachineGun")->AddBool(c.machineGun);
        VScriptSave* editor = block->AddBlock("Editor");
        editor->AddKey("GenerateFirePoint")->AddBool(true);
        // Passes the address of x as an array of three floats, which relies on x, y and z lying
        // next to each other in Vector3.
        const auto vec = [&](const char* key, const Vector3& v) { editor->AddKey(key)->AddFloats(&v.x, 3); };
        vec("GeneratorOffset", {0, 0, 0});
        vec("GeneratorFireSector", c.fireSector);
        vec("GeneratorHideSector", c.hideSector);
        vec("GeneratorFireOffset", c.fireOffset);
        vec("GeneratorHideOffset", c.hideOffset);
        // The x and z values differ, so the offset checks at the end of the last test would notice
        // if they were swapped.
        vec("GeneratorPointOffset", {0.5f, 0, -0.25f});
        editor->AddKey("GeneratorFireTraceDistance")->AddFloat(c.fireTrace);
        editor->AddKey("GeneratorHideTraceDistance")->AddFloat(c.hideTrace);
        editor->AddKey("GeneratorFirePersentLevel")->AddFloat(c.fireLevel);
        editor->AddKey("GeneratorHidePersentLevel")->AddFloat(c.hideLevel);
    }
    const std::string bytes = root.ToBytes();
    VScript parsed;
    ASSERT_TRUE(parsed.ReadBytes(bytes.data(), bytes.size(), "classes"));
    GetFirePointClasses().Load(parsed);
    // Load replaces the earlier classes instead of adding to them; the test that loads a new list
    // for each case depends on this.
    ASSERT_EQ(GetFirePointClasses().Size(), int(specs.size()));
}

class DoorFireTest : public AILevelTest {
protected:
    void TearDown() override
    {
        // The class table and the machine gun switch are global, so what a test set there would
        // leak into the next one.
        GetFirePointClasses().Clear();
        generate_mg_firepoint.SetBool(true);
        AILevelTest::TearDown();
    }
    // An area of explicit triangles over world points.
    AIAreaObject* Triangles(const std::vector<Vector3>& points, const std::vector<AIAreaTriangle>& triangles)
    {
        auto area = std::make_unique<AIAreaObject>();
        area->SetName("AIArea01");
        EXPECT_TRUE(area->SetGeometry(points.data(), int(points.size()), triangles.data(), int(triangles.size())));
        AIAreaObject* raw = area.get();
        EXPECT_TRUE(world->AttachObject(area.release()));
        return raw;
    }
    // A floor, and a wall x 0..2 from z -50 to its end at z 0.
    void WallCorner()
    {
        Box({-100, -1, -100}, {100, 0, 100});
        Box({0, 0, -50}, {2, 20, 0});
    }
    // Facing +x the frame's z runs along -z: a fire offset of z -7 looks past the wall's end.
    static ClassSpec Fits(const char* id, bool machineGun = false)
    {
        // At the place (-3, 0, -5) the hide fan starts at (-3, 3, -5), 3 units before the wall;
        // even at 30 degrees a ray meets it after about 3.5, within its reach of 10. The fire fan
        // starts at z 2, past the wall's end at z 0, and 10 degrees is too little to turn a ray
        // into the wall.
        return {id, machineGun, {-10, 10, 0}, {-30, 30, 0}, {0, 3, -7}, {0, 3, 0}, 30, 10, 90, 90};
    }
    static ClassSpec HideInTheOpen(const char* id)
    {
        // The hide start is moved 8 along the facing axis and the reach is only 5, so the rays
        // miss the wall and even the lower level of 50 is not met.
        return {id, false, {-10, 10, 0}, {-30, 30, 0}, {0, 3, -7}, {-8, 3, 0}, 30, 5, 90, 50};
    }
};

TEST_F(DoorFireTest, NarrowTrianglesAndDoorPoints)
{
    // Two rooms joined by a neck: the neck's triangle has edges 1, 3.5 and 3.64.
    AIAreaObject* corridor = Triangles({{0, 0, 0}, {40, 0, 0}, {0, 0, 40}, {40, 0, 1}, {43.5f, 0, 0},
                                        {80, 0, 0}, {80, 0, 40}},
                                       {{0, 1, 2}, {1, 3, 4}, {4, 5, 6}});
    std::vector<NarrowTriangle> narrow;
    FindNarrowTriangles(*corridor, narrow);
    ASSERT_EQ(narrow.size(), 1u);
    AreaObstacles set;
    // Only the area is filled in by hand: finding door points needs the triangles, not the
    // gathered obstacles.
    set.m_Area = corridor;
    GenerateDoorPoints(set, nullptr);
    ASSERT_EQ(set.m_DoorPoints.size(), 1u);
    // The door point is the centroid of the narrow triangle, about (41.17, 0, 0.33).
    const Vector3 neck = (Vector3(40, 0, 0) + Vector3(40, 0, 1) + Vector3(43.5f, 0, 0)) * 0.33333334f;
    EXPECT_NEAR((set.m_DoorPoints[0] - neck).GetLength(), 0.0f, 1e-4f);

    // Two slivers whose centroids lie 9.9 apart merge at their midpoint; 10 apart they stay two.
    for (const float gap : {9.9f, 10.0f}) {
        world->DetachObject(corridor);
        delete corridor;
        // Each sliver's centroid lies 1 unit in x from its corner, at x 1 and gap + 1, so the
        // centroids are exactly gap apart. Merging at 9.9 puts the point at x 1 + 4.95 = 5.95.
        corridor = Triangles({{0, 0, 0}, {3, 0, 0}, {0, 0, 0.6f}, {gap, 0, 0}, {gap + 3, 0, 0}, {gap, 0, 0.6f},
                              {0, 0, 50}},
                             {{0, 1, 2}, {3, 4, 5}});
        // A fresh set drops the points of the round before and the pointer to the area just
        // deleted.
        set = AreaObstacles();
        set.m_Area = corridor;
        GenerateDoorPoints(set, nullptr);
        ASSERT_EQ(set.m_DoorPoints.size(), gap < 10.0f ? 1u : 2u) << gap;
        if (gap < 10.0f)
            EXPECT_NEAR(set.m_DoorPoints[0].x, 1.0f + gap / 2.0f, 1e-3f);
    }
}

TEST_F(DoorFireTest, FireClassesAtAWallCorner)
{
    WallCorner();
    // Three units in front of the wall's face and five short of its end, facing the wall.
    const Vector3 place(-3, 0, -5), facing(1, 0, 0);
    const struct {
        const char* what;
        std::vector<ClassSpec> classes;
        bool machineGuns;
        bool fits;
        const char* name;
    } cases[] = {
        {"free fire, blocked hide", {Fits("Wall:WALL")}, true, true, "Wall"},
        {"too few blocked hide rays", {HideInTheOpen("Open:OPEN")}, true, false, ""},
        {"the first class that fits", {HideInTheOpen("Open:OPEN"), Fits("Gun:MGUN", true), Fits("Wall:WALL")}, true,
         true, "Gun"},
        {"machine guns off", {Fits("Gun:MGUN", true), Fits("Wall:WALL")}, false, true, "Wall"},
        {"only a machine gun, off", {Fits("Gun:MGUN", true)}, false, false, ""},
    };
    for (const auto& c : cases) {
        LoadClasses(c.classes);
        generate_mg_firepoint.SetBool(c.machineGuns);
        FirePointCandidate candidate;
        ASSERT_EQ(EvaluateFirePoint(place, facing, candidate, false), c.fits) << c.what;
        if (!c.fits)
            continue;
        // The candidate carries the class key, not an index, so it is looked up while this case's
        // classes are still loaded.
        const int index = GetFirePointClasses().FindByKey(candidate.classKey);
        ASSERT_GE(index, 0);
        EXPECT_STREQ(GetFirePointClasses().GetName(index), c.name) << c.what;
        EXPECT_NEAR((candidate.ground - place).GetLength(), 0.0f, 1e-4f) << c.what;
        EXPECT_EQ(candidate.flags, 1u);
    }

    // An empty fan (first angle past the last) casts no ray and fails the test.
    ClassSpec empty = Fits("Empty:EMPT");
    empty.fireSector = {10, 5, 0};
    LoadClasses({empty});
    // Starts below zero so that the 0 expected afterwards shows that the call wrote the score even
    // though it failed.
    float score = -1.0f;
    EXPECT_FALSE(CheckFireAndHideSectors({-3, 3, 2}, {-3, 3, -5}, facing, *GetFirePointClasses().Get(0), &score));
    EXPECT_EQ(score, 0.0f);
}

TEST_F(DoorFireTest, SegmentProbesDuplicatesAndThePickedFirePoint)
{
    // Both ends come first, then the middle once the segment is long enough, then further points.
    // The order is checked, and a point may appear twice, as 15 does for length 30.
    const struct {
        float length;
        std::vector<float> along;
    } probes[] = {
        {9, {0, 9}},
        {15, {0, 15, 7.5f}},
        {30, {0, 30, 15, 10, 15}},
    };
    for (const auto& c : probes) {
        const std::vector<Vector3> got = SegmentProbePoints({0, 0, 0}, {c.length, 0, 0});
        ASSERT_EQ(got.size(), c.along.size()) << c.length;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i].x, c.along[i], 1e-4f) << c.length << " #" << i;
    }

    // Two candidates from the two ends of a 5-unit segment, facing the same way: the first stays.
    FirePointCandidate a, b, other;
    a.flags = b.flags = other.flags = 1;
    a.direction = b.direction = {1, 0, 0};
    other.direction = {0, 0, 1};
    a.ground = {0, 0, 0};
    b.ground = {5, 0, 0};
    // Lies between the other two, only 2 from the first, but faces another way, so closeness alone
    // must not remove it.
    other.ground = {2, 0, 0};
    std::vector<FirePointCandidate> list{a, b, other};
    RemoveDuplicateFirePoints(list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].ground.x, 0.0f);
    EXPECT_EQ(list[1].direction.z, 1.0f);

    WallCorner();
    LoadClasses({Fits("Wall:WALL")});
    ClearUndoHistory();
    // The wall is 3 units to the side here, so only hide rays turned more than about 17 degrees
    // towards it meet it within 10, far from the 90 percent needed.
    EXPECT_EQ(CreateWayPointByRay({-3, 0, -40}, {0, 0, 1}, false), nullptr) << "facing along the wall";
    WayPointObject* wp = CreateWayPointByRay({-3, 0, -5}, {1, 0, 0}, true);
    ASSERT_NE(wp, nullptr);
    ASSERT_TRUE(wp->IsFirePoint());
    EXPECT_EQ(wp->GetGroupID(), 0);
    // Only the low two bits are compared, so other flags on the waypoint do not matter here.
    EXPECT_EQ(wp->GetFirePoint()->flags & 0x3u, 1u);
    EXPECT_EQ(wp->GetFirePoint()->classIndex, 0);
    EXPECT_FLOAT_EQ(wp->GetFirePoint()->offsetX, 0.5f);
    EXPECT_FLOAT_EQ(wp->GetFirePoint()->offsetZ, -0.25f);
    // The failed call above must not have left an entry, so the only one belongs to the waypoint
    // that was made.
    ASSERT_EQ(GetUndoCount(), 1);
    EXPECT_STREQ(GetUndoName(), "Generate");
    UndoLast();
    EXPECT_TRUE(GetWorldWayPoints(*world).empty());
    RedoNext();
    EXPECT_EQ(GetWorldWayPoints(*world).size(), 1u);
}

} // namespace
} // namespace Zint::Test
