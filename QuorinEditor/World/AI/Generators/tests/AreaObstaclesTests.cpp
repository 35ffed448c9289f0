// The obstacle set of an AI area and the tests against the area, on a small level: an area of 100 by
// 100 over a floor, a box brush in it and two plants.
#include "World/AI/Generators/AreaObstacles.h"
#include "World/AI/Generators/GeneratorRandom.h"
#include "World/AI/Generators/SmartGenerationUndo.h"
#include "World/AI/Generators/tests/AILevelFixture.h"

#include "Undo/UndoInterface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace Zint::Test {
namespace {

constexpr float kPi = 3.1415927f;

class AreaObstaclesTest : public AILevelTest {
protected:
    // Called by each test that needs the level, since the undo test does without it. The floor
    // reaches 50 beyond the area on each side, so a point just outside the area still has ground
    // under it and fails only because of the border.
    void BuildLevel()
    {
        Box({-50, -1, -50}, {150, 0, 150});
        brush = Box({40, 0, 40}, {50, 10, 50});
        Plant({20, 0, 80}, 6.0f);
        Plant({80, 0, 20}, 6.0f);
        area = Area({{0, 0, 0}, {100, 0, 0}, {100, 0, 100}, {0, 0, 100}});
        options.IncludeVegetation = true;
    }
    // The set is a snapshot of the level: brushes added afterwards are missing from it until Build
    // is called again, as the later tests do.
    AreaObstacles Build()
    {
        AreaObstacles set;
        set.Build(area, options);
        return set;
    }
    static bool Near(const Vector3& a, const Vector3& b) { return (a - b).GetLength() < 1e-3f; }

    WorldBrush* brush = nullptr;
    AIAreaObject* area = nullptr;
    SmartGenerationOptions options;
};

TEST_F(AreaObstaclesTest, BrushSidesBorderEdgesAndPlants)
{
    BuildLevel();
    const AreaObstacles set = Build();
    EXPECT_EQ(set.m_Area, area);
    ASSERT_EQ(set.m_Brushes, std::vector<WorldBrush*>{brush}) << "the floor is 1 unit tall: no obstacle";
    // Four brush sides come first, then four border edges. The two loops below depend on that
    // order.
    ASSERT_EQ(set.m_Segments.size(), 8u);
    // The brush is the unit cube scaled by 10: its sides' normals keep unit length.
    const ObstacleSegment sides[4] = {{{40, 5, 40}, {40, 5, 50}, {-1, 0, 0}},
                                      {{40, 5, 50}, {50, 5, 50}, {0, 0, 1}},
                                      {{50, 5, 50}, {50, 5, 40}, {1, 0, 0}},
                                      {{50, 5, 40}, {40, 5, 40}, {0, 0, -1}}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(Near(set.m_Segments[size_t(i)].a, sides[i].a)) << i;
        EXPECT_TRUE(Near(set.m_Segments[size_t(i)].b, sides[i].b)) << i;
        EXPECT_TRUE(Near(set.m_Segments[size_t(i)].normal, sides[i].normal)) << "unit normals " << i;
    }
    // The four outer edges of the two triangles, not the diagonal; unit normals across the edge.
    std::vector<std::pair<Vector3, Vector3>> border;
    for (size_t i = 4; i < set.m_Segments.size(); ++i) {
        const ObstacleSegment& s = set.m_Segments[i];
        EXPECT_NEAR(s.normal.GetLength(), 1.0f, 1e-4f);
        EXPECT_NEAR(s.normal.Dot(s.b - s.a), 0.0f, 1e-3f);
        border.emplace_back(std::min(s.a.x, s.b.x) == s.a.x && std::min(s.a.z, s.b.z) == s.a.z ? s.a : s.b,
                            std::min(s.a.x, s.b.x) == s.a.x && std::min(s.a.z, s.b.z) == s.a.z ? s.b : s.a);
        // One unit along the normal from the middle of the edge must land inside the area: for the
        // edge at z 0 the middle moves from z 0 to z 1. A flipped normal would land outside.
        const Vector3 mid = (s.a + s.b) * 0.5f;
        EXPECT_TRUE(IsPointInArea(area, mid + s.normal, 0)) << "repels into the area";
        // The diagonal's middle is (50, 50) in x and z, which lies on none of the four outer
        // lines, so an inner edge among the segments would fail here.
        EXPECT_TRUE(std::fabs(mid.x) < 1e-3f || std::fabs(mid.x - 100) < 1e-3f || std::fabs(mid.z) < 1e-3f ||
                    std::fabs(mid.z - 100) < 1e-3f)
            << "an outer edge";
    }
    EXPECT_EQ(set.m_Plants.size(), 2u);
    ASSERT_EQ(set.m_PlantPoints.size(), 2u);
    // The area's corners were given at y 0, but its surface is expected 0.1 higher; the projected
    // points below show the same lift.
    for (const Vector3& p : set.m_PlantPoints)
        EXPECT_NEAR(p.y, 0.1f, 1e-4f) << "on the area's surface";
    // Each plant takes a circle of radius 20 off the area, though its block is only 6 wide: 10000
    // - 2 * 3.14159 * 400 is about 7487. The brush takes nothing off.
    EXPECT_NEAR(set.m_TotalArea, 10000.0f - 2 * kPi * 20 * 20, 0.5f);
    EXPECT_FALSE(set.m_Outdoor);
}

TEST_F(AreaObstaclesTest, SwitchesLimitWhatIsGathered)
{
    BuildLevel();
    options.IncludeBrush = false;
    options.IncludeVegetation = false;
    // The border switch belongs to the area itself, unlike the other two, which are generation
    // options.
    area->m_IncludeBorder = false;
    const AreaObstacles none = Build();
    EXPECT_TRUE(none.m_Segments.empty());
    EXPECT_TRUE(none.m_Brushes.empty());
    EXPECT_TRUE(none.m_Plants.empty());
    // Without gathered plants no circles are subtracted, so the full 100 by 100 remains.
    EXPECT_FLOAT_EQ(none.m_TotalArea, 10000.0f);

    Box({60, 0, 60}, {62, 3, 62});        // 3 tall: no obstacle
    // The height limit is strict: a brush 3 tall is left out and one of 3.01 counts.
    WorldBrush* tall = Box({70, 0, 70}, {72, 3.01f, 72});
    options.IncludeBrush = true;
    const AreaObstacles some = Build();
    EXPECT_EQ(some.m_Brushes, (std::vector<WorldBrush*>{brush, tall}));

    // A path gives an empty set with a null area even though brushes are switched on, so code that
    // uses the set must expect m_Area to be null.
    AIAreaObject* path = Area({{0, 0, 200}, {50, 0, 200}, {50, 0, 250}}, AIAREA_PATH, "Path01");
    AreaObstacles fromPath;
    fromPath.Build(path, options);
    EXPECT_EQ(fromPath.m_Area, nullptr);
    EXPECT_TRUE(fromPath.m_Segments.empty());
    EXPECT_EQ(fromPath.m_TotalArea, 0.0f);
}

TEST_F(AreaObstaclesTest, PointFreeTable)
{
    BuildLevel();
    Box({60, 0, 60}, {70, 30, 70});    // a wall taller than the point's box: the box lies wholly inside
    Box({60, 0, 20}, {70, 20, 30});    // a crate
    Box({10, 18, 40}, {30, 24, 44});   // a bar to walk under: its underside is above the box
    const AreaObstacles set = Build();
    // The points lie at the area's surface height except the one far above. The brush keeps a
    // margin: its face is at x 40, so x 38.5 (1.5 away) is blocked and x 37.5 (2.5 away) is free.
    // Plants and the border do not: x 27 is 1 unit beside the plant that ends at x 26, and x 99.5
    // is half a unit from the border, yet both are free.
    const struct {
        Vector3 p;
        bool free;
        const char* what;
    } cases[] = {
        {{45, 0.1f, 45}, false, "inside the brush"},
        {{38.5f, 0.1f, 45}, false, "within 2 of the brush"},
        {{37.5f, 0.1f, 45}, true, "2.5 from the brush"},
        {{99.5f, 0.1f, 50}, true, "just inside the border"},
        {{101, 0.1f, 50}, false, "just outside the border"},
        {{23, 0.1f, 83}, false, "in a plant"},
        {{27, 0.1f, 83}, true, "beside a plant"},
        {{30, 0.1f, 30}, true, "clear"},
        {{30, 150.0f, 30}, false, "far above the area"},
        {{65, 0.1f, 65}, false, "inside the tall wall"},
        {{61, 0.1f, 69}, false, "inside the tall wall by its corner"},
        {{57.5f, 0.1f, 65}, true, "2.5 from the tall wall"},
        {{65, 0.1f, 25}, false, "inside the crate"},
        {{57.5f, 0.1f, 25}, true, "2.5 from the crate"},
        {{20, 0.1f, 42}, true, "under the bar"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(set.IsPointFree(c.p), c.free) << c.what;
}

TEST_F(AreaObstaclesTest, ProjectionBorderAndWaypointMembership)
{
    BuildLevel();
    const AreaObstacles set = Build();
    Vector3 out;
    // The start height matters only within limits: 50 above and 50 below both reach the surface,
    // 500 above does not. The last call fails because x 130 lies outside the area.
    ASSERT_TRUE(ProjectOntoArea(area, 30, 50, 60, out));
    EXPECT_TRUE(Near(out, {30, 0.1f, 60}));
    ASSERT_TRUE(ProjectOntoArea(area, 30, -50, 60, out)) << "from below";
    EXPECT_TRUE(Near(out, {30, 0.1f, 60}));
    EXPECT_FALSE(ProjectOntoArea(area, 30, 500, 60, out));
    EXPECT_FALSE(ProjectOntoArea(area, 130, 0, 60, out));

    EXPECT_TRUE(set.IsAreaBorderPoint({100, 0, 50}));
    EXPECT_TRUE(set.IsAreaBorderPoint({0, 0, 0}));
    EXPECT_FALSE(set.IsAreaBorderPoint({50, 0, 50}));
    // Both ends are corners of the border, so testing the two points alone would accept this edge;
    // the edge itself must be an outer one.
    EXPECT_FALSE(set.IsAreaBorderEdge({0, 0, 0}, {100, 0, 100})) << "the diagonal";

    // The last argument is how far below the area a point may lie: with 20, y -19 is in and y -21
    // is out.
    EXPECT_TRUE(IsPointInArea(area, {20, -19, 20}, 20));
    EXPECT_FALSE(IsPointInArea(area, {20, -21, 20}, 20));
    EXPECT_TRUE(IsPointInArea(area, {20, -500, 20}, 0)) << "height 0: anywhere below";
    // Indoors the box reaches 5 below the area's box (which stands 1 below its surface).
    WayPointObject* on = Point({10, 0, 10}, 0);
    // The limit is therefore y -6, which is 0 - 1 - 5. This waypoint at -5.9 is found and the next
    // one at -6.1 is not; the last one is at a fitting height but outside in x.
    WayPointObject* below4 = Point({20, -5.9f, 20}, 0);
    Point({30, -6.1f, 30}, 0);
    Point({130, 0, 30}, 0);
    std::vector<WayPointObject*> found;
    CollectAreaWaypoints(area, found, false);
    EXPECT_EQ(found, (std::vector<WayPointObject*>{on, below4}));

    WayPointObject* box[2];
    // Four waypoints lie in this box but the array holds two, so the count returned stops at the
    // capacity and nothing is written past the end.
    EXPECT_EQ(CollectWaypointsInBox(Box3({-1000, -1000, -1000}, {1000, 1000, 1000}), box, 2), 2) << "capacity";

    // The closing segment runs from (50, 250) back to (0, 200) in x and z, so at x 25 it passes z
    // 225. The reach to either side lies between 2, which is near, and 3, which is not.
    AIAreaObject* path = Area({{0, 0, 200}, {50, 0, 200}, {50, 0, 250}}, AIAREA_PATH | AIAREA_CLOSED_PATH, "Path01");
    EXPECT_TRUE(IsPointNearPath(path, {25, 0, 202}));
    EXPECT_FALSE(IsPointNearPath(path, {25, 0, 203}));
    EXPECT_TRUE(IsPointNearPath(path, {25, 0, 225})) << "on the closing segment";
    EXPECT_TRUE(IsPointInArea(path, {50, 0, 240}, 20));
}

TEST_F(AreaObstaclesTest, RandomPointsAreFreeOrFailAfterTheTries)
{
    BuildLevel();
    // A fixed seed makes the points the same on each run, so a failure can be repeated.
    SeedGeneratorRandom(11);
    const AreaObstacles set = Build();
    for (int i = 0; i < 50; ++i) {
        Vector3 p;
        ASSERT_TRUE(set.FindRandomPoint(p));
        EXPECT_TRUE(set.IsPointFree(p));
        EXPECT_NEAR(p.y, 0.1f, 1e-4f);
    }
    Box({-10, 0, -10}, {110, 10, 110});   // covers the whole area; every test box crosses its top
    // The first set does not know the new brush, so another is built. With no free spot left the
    // search must give up and return false instead of looping on.
    const AreaObstacles covered = Build();
    Vector3 p;
    EXPECT_FALSE(covered.FindRandomPoint(p));
}

TEST_F(AreaObstaclesTest, UndoRecordSwapsRemovedAndCreatedWaypoints)
{
    // The two rounds drop the record in its two states: after Undo it holds the created waypoint,
    // after Redo the removed one.
    for (const bool releaseUndone : {true, false}) {
        WayPointObject* old = Point({10, 0, 10}, 0);
        WayPointObject* made = Point({20, 0, 20}, 0);
        auto record = std::make_unique<World_UndoSmartGenerate>();
        EXPECT_STREQ(record->GetName(), "Generate");
        // RemoveObject takes the waypoint out of the World at once, while AddCreatedObject only
        // notes one that is already in it.
        record->RemoveObject(old);
        record->AddCreatedObject(made);
        EXPECT_TRUE(old->IsOutOfWorld());
        record->Undo();
        EXPECT_FALSE(old->IsOutOfWorld());
        EXPECT_TRUE(made->IsOutOfWorld());
        EXPECT_TRUE(record->HoldsCreated());
        if (!releaseUndone) {
            record->Redo();
            EXPECT_TRUE(old->IsOutOfWorld());
            EXPECT_FALSE(made->IsOutOfWorld());
        }
        record.reset();   // deletes what is out of the World; the sanitizer sees any slip
        const std::vector<WayPointObject*> left = GetWorldWayPoints(*world);
        // Only the waypoint still in the World survives the record: old after Undo, made after
        // Redo.
        EXPECT_EQ(left, std::vector<WayPointObject*>{releaseUndone ? old : made});
        // The survivor is detached and deleted by hand, so the next round starts with an empty
        // World and its list again holds one waypoint.
        world->DetachObject(left[0]);
        delete left[0];
    }
}

} // namespace
} // namespace Zint::Test
