// The area-fill and path generators with a fixed seed.
#include "World/AI/Generators/AreaObstacles.h"
#include "World/AI/Generators/GeneratorRandom.h"
#include "World/AI/Generators/PointGenerators.h"
#include "World/AI/Generators/tests/AILevelFixture.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/TaskProgress.h"
#include "Kernel/tests/ReportRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Zint::Test {
namespace {

class AreaFillTest : public AILevelTest {
protected:
    void BuildLevel()
    {
        Box({-50, -1, -50}, {250, 0, 250});
        Box({60, 0, 60}, {80, 10, 70});
        Box({120, 0, 30}, {125, 12, 150});
        Plant({30, 0, 150}, 6.0f);
        Plant({150, 0, 40}, 6.0f);
        area = Area({{0, 0, 0}, {200, 0, 0}, {200, 0, 200}, {0, 0, 200}});
        old = Point({100, 0, 100}, 0);
        options.IncludeVegetation = true;
        obstacles.Build(area, options);
    }
    // One generation from the seed.
    bool Fill(uint32_t seed, int count, std::vector<Vector3>& out, TaskProgress* dialog = nullptr)
    {
        SeedGeneratorRandom(seed);
        std::vector<WayPointObject*> initial;
        CollectAreaWaypoints(area, initial, false);
        Generator generator(obstacles, initial, options);
        const bool done = generator.Generate(dialog, count, out);
        bridges = generator.GetBridgeCount();
        return done;
    }
    int bridges = 0;

    AIAreaObject* area = nullptr;
    WayPointObject* old = nullptr;
    SmartGenerationOptions options;
    AreaObstacles obstacles;
};

TEST_F(AreaFillTest, AcceptedPointsWereBelowBarrierAndFree)
{
    BuildLevel();
    for (const bool gradient : {true, false}) {
        options.GradientFlow = gradient;
        std::vector<Vector3> points;
        ASSERT_TRUE(Fill(5, 20000, points));
        EXPECT_GT(points.size(), 40u) << gradient;
        // Each point against the field of the initial waypoint and the points placed before it, summed
        // over every source: the trees count a long segment once in each leaf a query meets, so their
        // sums depend on where the last query was, and the true sum is never above them.
        PotentialField field(obstacles, 0);
        field.m_ScanAllSources = true;
        field.m_Points = {{100, 0, 100}};
        // The bridges round obstacles' corners come last and stand where the field may be higher.
        ASSERT_LE(size_t(bridges), points.size());
        for (size_t i = 0; i < points.size(); ++i) {
            const Vector3& p = points[i];
            field.Rebuild();
            if (i + size_t(bridges) < points.size())
                EXPECT_LT(field.GetPotential(p), area->m_Barrier + 1e-6f) << gradient << " at " << p.x << ", " << p.z;
            EXPECT_TRUE(obstacles.IsPointFree(p));
            EXPECT_TRUE(obstacles.HasRoomToLink(p));
            field.m_Points.push_back(p);
        }
    }
}

TEST_F(AreaFillTest, SameSeedSamePointsAndTheCapHolds)
{
    BuildLevel();
    std::vector<Vector3> a, b, capped, one;
    ASSERT_TRUE(Fill(42, 20000, a));
    ASSERT_TRUE(Fill(42, 20000, b));
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ((a[i] - b[i]).GetLength(), 0.0f) << i;

    ai_genseed.SetInt(42);   // the console variable seeds the same way
    std::vector<WayPointObject*> initial{old};
    Generator generator(obstacles, initial, options);
    std::vector<Vector3> viaConsole;
    ASSERT_TRUE(generator.Generate(nullptr, 20000, viaConsole));
    EXPECT_EQ(viaConsole.size(), a.size());
    ai_genseed.SetInt(0);

    ASSERT_TRUE(Fill(42, 7, capped));
    ASSERT_EQ(capped.size(), 7u);
    EXPECT_EQ((capped[6] - a[6]).GetLength(), 0.0f);
    ASSERT_TRUE(Fill(42, 1, one));
    EXPECT_EQ(one.size(), 1u);
}

TEST_F(AreaFillTest, StopThroughTheProgressKeepsThePointsSoFar)
{
    BuildLevel();
    std::vector<Vector3> all;
    ASSERT_TRUE(Fill(9, 20000, all));
    HeadlessTaskProgress dialog;
    int pumps = 0;
    const auto previous = TaskProgress::SetPumpHook([&](TaskProgress& p) {
        if (++pumps == 4)
            static_cast<HeadlessTaskProgress&>(p).PressStop();
    });
    std::vector<Vector3> stopped;
    EXPECT_FALSE(Fill(9, 20000, stopped, &dialog));
    TaskProgress::SetPumpHook(previous);
    ASSERT_FALSE(stopped.empty());
    ASSERT_LT(stopped.size(), all.size());
    for (size_t i = 0; i < stopped.size(); ++i)
        EXPECT_EQ((stopped[i] - all[i]).GetLength(), 0.0f) << i;
    EXPECT_EQ(dialog.m_Status, "Generate waypoints...");
    EXPECT_EQ(dialog.m_Labels[5], "Waypoints:");
    EXPECT_EQ(dialog.m_Labels[6], "Free area:");
}

TEST_F(AreaFillTest, UnusableAreaValuesAreRefusedAtOnce)
{
    BuildLevel();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float AIAreaObject::*field;
        float value;
        const char* text;
    } cases[] = {
        {&AIAreaObject::m_Accurancy, 0.0f, "Accurancy 0.000000 must be above 0"},
        {&AIAreaObject::m_Accurancy, -0.1f, "Accurancy -0.100000 must be above 0"},
        {&AIAreaObject::m_WpRadius, 0.0f, "WpRadius 0.000000 must be above 0"},
        {&AIAreaObject::m_BrRadius, nan, "BrRadius nan must be above 0"},
        {&AIAreaObject::m_VegRadius, -3.0f, "VegRadius -3.000000 must be above 0"},
        {&AIAreaObject::m_SimulatorStep, 0.0f, "SimulatorStep 0.000000 must be above 0"},
        {&AIAreaObject::m_Barrier, std::numeric_limits<float>::infinity(), "Barrier inf must be a finite number"},
    };
    for (const auto& c : cases) {
        const float kept = area->*c.field;
        area->*c.field = c.value;
        HeadlessTaskProgress dialog;
        ScopedCollect log;
        std::vector<Vector3> points{{1, 2, 3}};
        EXPECT_FALSE(Fill(3, 20000, points, &dialog)) << c.text;
        EXPECT_TRUE(points.empty());
        EXPECT_EQ(dialog.m_Pumps, 0) << "refused before it starts";
        EXPECT_TRUE(log.Saw(std::string("WARNING: AI area \"AIArea01\": ") + c.text)) << c.text;
        area->*c.field = kept;
    }
}

TEST_F(AreaFillTest, NoFreeStartPoint)
{
    BuildLevel();
    Box({-10, 0, -10}, {210, 10, 210});
    AreaObstacles covered;
    covered.Build(area, options);
    Generator generator(covered, {}, options);
    ScopedCollect log;
    std::vector<Vector3> points;
    EXPECT_FALSE(generator.Generate(nullptr, 100, points));
    EXPECT_TRUE(points.empty());
    EXPECT_TRUE(log.Saw("Start point generating error!"));
}

// An area drawn 5 above its floor (as the Create Area tool leaves it) over a platform 5 high, a slot
// between two walls narrower than the agent box and a plate 2 high. The point test's box starts 2 above
// the area, so the platform's top is no solid to it; Project drops a point there onto the top, and one
// near the top's edge has its agent box hanging over the drop: no link can leave it.
class LedgeFillTest : public AILevelTest {
protected:
    void SetUp() override
    {
        AILevelTest::SetUp();
        Box({-20, -1, -20}, {120, 0, 120});   // the floor, top at 0
        Box({30, 0, 30}, {60, 5, 60});        // the platform
        Box({80, 0, 0}, {82, 20, 40});        // the slot x 82..88
        Box({88, 0, 0}, {90, 20, 40});
        Box({0, 0, 80}, {20, 2, 100});        // the plate
        area = Area({{-10, 5, -10}, {110, 5, -10}, {110, 5, 110}, {-10, 5, 110}});
        obstacles.Build(area, options);
    }

    AIAreaObject* area = nullptr;
    SmartGenerationOptions options;
    AreaObstacles obstacles;
};

TEST_F(LedgeFillTest, RoomToLinkWhereProjectPutsThePoint)
{
    const struct {
        const char* where;
        Vector3 at;
        bool room;
    } cases[] = {
        {"open floor", {10, 5.1f, 10}, true},
        {"middle of the platform", {45, 5.1f, 45}, true},
        {"platform edge: a corner over the drop", {31.5f, 5.1f, 45}, false},
        {"floor beside the platform: the box touches it", {27, 5.1f, 45}, false},
        {"slot narrower than the box", {85, 5.1f, 20}, false},
        {"the plate's top, a step of 2", {10, 5.1f, 90}, true},
        {"nothing below: left to the link run", {300, 5.1f, 300}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(obstacles.HasRoomToLink(c.at), c.room) << c.where;
    // The point test alone takes the platform's top, edge and middle alike.
    EXPECT_TRUE(obstacles.IsPointFree({31.5f, 5.1f, 45}));
    EXPECT_TRUE(obstacles.IsPointFree({45, 5.1f, 45}));
}

TEST_F(LedgeFillTest, EveryFilledPointGetsALinkOnceProjected)
{
    for (const bool gradient : {true, false}) {
        options.GradientFlow = gradient;
        SeedGeneratorRandom(17);
        Generator generator(obstacles, {}, options);
        std::vector<Vector3> points;
        ASSERT_TRUE(generator.Generate(nullptr, 20000, points));
        ASSERT_GT(points.size(), 20u);
        std::vector<WayPointObject*> made;
        int onPlatform = 0;
        for (const Vector3& p : points) {
            EXPECT_TRUE(obstacles.HasRoomToLink(p)) << gradient << " at " << p.x << ", " << p.z;
            onPlatform += p.x > 30 && p.x < 60 && p.z > 30 && p.z < 60;
            made.push_back(Point(p, 0));
        }
        EXPECT_GT(onPlatform, 0) << "the platform's middle holds points";
        ASSERT_TRUE(Manager().ProjectWaypointsToGround(&made));
        std::sort(made.begin(), made.end());
        Manager().SetLinkDistances(60.0f, 60.0f);
        Manager().BuildWaypointNetworks(-2, true, true, 35.0f, true, &made);
        for (WayPointObject* wp : made) {
            Vector3 at;
            wp->GetPosition(&at);
            EXPECT_FALSE(wp->GetLinkTargets().empty()) << gradient << " " << wp->GetName() << " at " << at.x << ", "
                                                       << at.y << ", " << at.z;
        }
        for (WayPointObject* wp : made) {
            world->DetachObject(wp);
            delete wp;
        }
        ClearUndoHistory();
    }
}

// The point at arc length s along a polyline.
Vector3 AlongPath(const std::vector<Vector3>& path, float s)
{
    for (size_t i = 1; i < path.size(); ++i) {
        const float l = (path[i] - path[i - 1]).GetLength();
        if (s <= l)
            return path[i - 1] + (path[i] - path[i - 1]) * (s / l);
        s -= l;
    }
    return path.back();
}

TEST(PathGenerator, PointsEverySpacingAlongOpenAndClosedPaths)
{
    const std::vector<Vector3> open = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}};
    const std::vector<Vector3> closed = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}, {0, 0, 0}};
    const struct {
        const std::vector<Vector3>* path;
        float length;
    } cases[] = {{&open, 20.0f}, {&closed, 40.0f}};
    for (const auto& c : cases) {
        PathGenerator generator(*c.path, 2.0f, {}, {});
        std::vector<Vector3> out;
        ASSERT_TRUE(generator.Generate(nullptr, 20000, out));
        // The first point, then one each 41 steps of 0.05 (the step at which 2 is first exceeded).
        std::vector<Vector3> expected{c.path->front()};
        for (float s = 2.0f; s < c.length; s += 2.05f)
            expected.push_back(AlongPath(*c.path, s));
        ASSERT_EQ(out.size(), expected.size()) << c.length;
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_LT((out[i] - expected[i]).GetLength(), 2e-3f) << c.length << " point " << i;
    }
    PathGenerator capped(open, 2.0f, {}, {});
    std::vector<Vector3> out;
    EXPECT_TRUE(capped.Generate(nullptr, 1, out));
    EXPECT_EQ(out.size(), 2u);
}

TEST(PathGenerator, RefusedPaths)
{
    std::vector<Vector3> out;
    PathGenerator two({{0, 0, 0}, {10, 0, 0}}, 2.0f, {}, {});
    EXPECT_FALSE(two.Generate(nullptr, 100, out));
    EXPECT_TRUE(out.empty());
    for (const float spacing : {0.04f, 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        PathGenerator tight({{0, 0, 0}, {10, 0, 0}, {10, 0, 10}}, spacing, {}, {});
        EXPECT_FALSE(tight.Generate(nullptr, 100, out)) << spacing;
        EXPECT_EQ(out.size(), 1u) << "the first point only";
    }
    // A segment so long that a step of 0.05 no longer moves a float along it ends at the step limit.
    PathGenerator huge({{0, 0, 0}, {1e8f, 0, 0}, {1e8f, 0, 10}}, 1e9f, {}, {});
    ScopedCollect log;
    EXPECT_TRUE(huge.Generate(nullptr, 100, out));
    EXPECT_TRUE(log.Saw("WARNING: the path is too long"));
}

} // namespace
} // namespace Zint::Test
