// The waypoint network test over small networks with known faults: the consolidated findings, a
// group id beyond the tables reported, the portal rules, the proximity rule, and a stop; the walks
// over the test's copy of the network against the walks over the objects.
#include "Dialogs/WayPointNetworkTest.h"
#include "Dialogs/WayPointTestDlg.h"
#include "Dialogs/tests/MixedWayPointNetwork.h"
#include "World/AI/Generators/tests/AILevelFixture.h"

#include "Kernel/TaskProgress.h"
#include "World/AI/Generators/GeneratorRandom.h"
#include "Shell/ShellDialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace Zint::Test {
namespace {

using Finding = std::pair<std::string, std::vector<std::string>>;

class NetworkTestTest : public AILevelTest {
protected:
    void SetUp() override
    {
        AILevelTest::SetUp();
        BuildCorridor();
        SeedGeneratorRandom(1);
    }
    // A waypoint with its default free box, so that only the faults of the network show.
    WayPointObject* Point(const Vector3& at, int32_t group, const char* name = nullptr)
    {
        WayPointObject* wp = AILevelTest::Point(at, group, name);
        if (wp)
            wp->GetDefaultFreeBox();
        return wp;
    }
    static void Link(WayPointObject* a, WayPointObject* b, bool both = true)
    {
        a->AddLink(b);
        if (both)
            b->AddLink(a);
    }
    // Runs the phases (1 on) and consolidates: the findings left, each its text and object names.
    std::vector<Finding> Run(std::array<int, 6> phases, bool* ran = nullptr, bool walkObjects = false)
    {
        WayPointNetworkTest test(manager);
        test.m_Phases = phases;
        test.m_WalkObjects = walkObjects;
        return RunTest(test, ran);
    }
    static std::vector<Finding> RunTest(WayPointNetworkTest& test, bool* ran = nullptr)
    {
        const bool ok = test.RunChecks() && test.Consolidate();
        if (ran)
            *ran = ok;
        std::vector<Finding> out;
        for (const TestResultEntry& e : test.GetResults()) {
            if (e.objects.empty())
                continue;
            Finding f{e.message, {}};
            for (ObjectClass* o : test.GetObjects(e))
                f.second.push_back(o->GetName());
            out.push_back(f);
        }
        return out;
    }
};

TEST_F(NetworkTestTest, KnownFaultsGiveExactlyThoseFindings)
{
    // Group 0: a chain a0-a1-a2 joined by the portal q to b2 of group 1, whose b0-b1 are cut off.
    WayPointObject* a0 = Point({-40, 0, 0}, 0, "a0");
    WayPointObject* a1 = Point({-30, 0, 0}, 0, "a1");
    WayPointObject* a2 = Point({-20, 0, 0}, 0, "a2");
    WayPointObject* b0 = Point({30, 0, 0}, 1, "b0");
    WayPointObject* b1 = Point({40, 0, 0}, 1, "b1");
    WayPointObject* b2 = Point({20, 0, 0}, 1, "b2");
    WayPointObject* q = Point({1, 0, 0}, -1, "q");
    // A one-way link from a2 to c0.
    WayPointObject* c0 = Point({-20, 0, 10}, 0, "c0");
    // Group 3 linked through the wall, away from the door gap.
    WayPointObject* w0 = Point({-10, 0, 20}, 3, "w0");
    WayPointObject* w1 = Point({10, 0, 20}, 3, "w1");
    // Group 300 lies beyond the tables.
    WayPointObject* z0 = Point({-60, 0, -20}, 300, "z0");
    WayPointObject* z1 = Point({-50, 0, -20}, 300, "z1");
    Link(a0, a1);
    Link(a1, a2);
    Link(a0, q);
    Link(q, b2);
    Link(b0, b1);
    Link(a2, c0, false);
    Link(w0, w1);
    Link(z0, z1);

    const std::vector<Finding> findings = Run({1, 1, 1, 1, 1, 1});
    const std::vector<Finding> expected = {
        {"ERROR: One directed connection <a2> - <c0>", {"a2", "c0"}},
        {"ERROR: Doesn't have links: <c0>", {"c0"}},
        {"ERROR: Global compatibility test failed", {"b0", "b1"}},
        {"ERROR: Group id out of range: 300 - 2 waypoints", {"z0", "z1"}},
        {"ERROR: Local compatibility test failed", {"b2"}},
        {"WARNING: Probably link has obstacle: <w0> - <w1>", {"w0", "w1"}},
    };
    EXPECT_EQ(findings, expected);
}

// The findings of the network phases on a mixed network, as the test gave them when each group's walk
// still cleared the marks of the whole level and the static network test kept a queue per source.
TEST_F(NetworkTestTest, MixedNetworkGivesTheSameFindingsAsBefore)
{
    BuildMixedWayPointNetwork([&](const Vector3& at, int32_t group, const std::string& name) {
        return Point(at, group, name.c_str());
    });
    const std::vector<Finding> expected = {
        {"ERROR: Global compatibility test failed", {"n119", "n120", "n121", "n122", "n123"}},
        {"ERROR: Group id out of range: 300 - 2 waypoints", {"n132", "n133"}},
        {"WARNING: Bad local network architecture <n94, n69>", {"n69", "n94"}},
        {"WARNING: Bad local network architecture <n77, n95>", {"n77", "n95"}},
        {"WARNING: Bad local network architecture <n96, n64>", {"n64", "n96"}},
        {"WARNING: Bad local network architecture <n99, n64>", {"n64", "n99"}},
        {"WARNING: Bad local network architecture <n78, n96>", {"n78", "n96"}},
        {"WARNING: Bad local network architecture <n88, n64>", {"n64", "n88"}},
        {"WARNING: Bad local network architecture <n65, n87>", {"n65", "n87"}},
        {"WARNING: Bad local network architecture <n111, n64>", {"n64", "n111"}},
        {"WARNING: Bad local network architecture <n112, n64>", {"n64", "n112"}},
        {"WARNING: Bad local network architecture <n102, n64>", {"n64", "n102"}},
        {"WARNING: Bad local network architecture <n75, n97>", {"n75", "n97"}},
        {"WARNING: Bad local network architecture <n93, n69>", {"n69", "n93"}},
        {"WARNING: Bad local network architecture <n81, n99>", {"n81", "n99"}},
        {"WARNING: Bad local network architecture <n79, n97>", {"n79", "n97"}},
        {"WARNING: Bad local network architecture <n67, n85>", {"n67", "n85"}},
        {"WARNING: Bad local network architecture <n71, n89>", {"n71", "n89"}},
        {"WARNING: Bad local network architecture <n109, n64>", {"n64", "n109"}},
        {"WARNING: Bad local network architecture <n90, n66>", {"n66", "n90"}},
        {"WARNING: Bad local network architecture <n103, n64>", {"n64", "n103"}},
        {"WARNING: Bad local network architecture <n89, n65>", {"n65", "n89"}},
        {"WARNING: Bad local network architecture <n108, n64>", {"n64", "n108"}},
        {"WARNING: Bad local network architecture <n64, n86>", {"n64", "n86"}},
        {"ERROR: Need portal connection <n128> - <n130>", {"n128", "n130"}},
        {"ERROR: Bad portal connection <n129> - <n131>", {"n129", "n131"}},
        {"ERROR: Need portal connection <n129> - <n130>", {"n129", "n130"}},
    };
    EXPECT_EQ(Run({0, 1, 1, 1, 1, 0}), expected);
}

TEST_F(NetworkTestTest, PortalRules)
{
    struct Case {
        const char* what;
        bool shareGroup, bothWays;
        std::vector<Finding> expected;
    };
    const Case cases[] = {
        {"one way, a common group", true, false, {{"ERROR: Need portal connection <p> - <r>", {"p", "r"}}}},
        {"both ways, a common group", true, true, {}},
        {"both ways, no common group", false, true, {{"ERROR: Bad portal connection <p> - <r>", {"p", "r"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world->DeleteListObjects(OBJ_CLASSID_WAYPOINT);
        WayPointObject* p = Point({-20, 0, 0}, -1, "p");
        WayPointObject* r = Point({-20, 0, 20}, -1, "r");
        WayPointObject* g0 = Point({-30, 0, 10}, 0, "g0");
        WayPointObject* g1 = Point({-10, 0, 10}, 1, "g1");
        Link(p, g0);
        Link(r, c.shareGroup ? g0 : g1);
        Link(p, r, c.bothWays);
        EXPECT_EQ(Run({0, 0, 0, 0, 1, 0}), c.expected);
    }
}

TEST_F(NetworkTestTest, TooNearDependsOnTheHeightApart)
{
    for (const float dy : {9.9f, 10.0f}) {
        SCOPED_TRACE(dy);
        world->DeleteListObjects(OBJ_CLASSID_WAYPOINT);
        WayPointObject* a = Point({-20, 0, 0}, 0, "a");
        WayPointObject* b = Point({-20.05f, dy, 0}, 0, "b");
        Link(a, b);
        const std::vector<Finding> findings = Run({1, 0, 0, 0, 0, 0});
        const bool near = std::any_of(findings.begin(), findings.end(),
                                      [](const Finding& f) { return f.first == "WARNING: Too near: <a> - <b>; dist = 0.050"; });
        EXPECT_EQ(near, dy < 10.0f);
    }
}

TEST_F(NetworkTestTest, LongDetourIsABadLocalNetwork)
{
    // Ends 80 apart joined only by a path of 380 round a loop: well over the limit of about 4.1.
    std::vector<WayPointObject*> chain;
    const Vector3 corners[] = {{-90, 0, -25}, {-90, 0, 25}, {90, 0, 25}, {90, 0, -25}, {-10, 0, -25}};
    for (size_t c = 0; c + 1 < std::size(corners); ++c)
        for (int s = 0; s < 8; ++s) {
            const float t = float(s) / 8.0f;
            chain.push_back(Point(corners[c] + (corners[c + 1] - corners[c]) * t, 0));
        }
    chain.push_back(Point(corners[4], 0));
    for (size_t i = 0; i + 1 < chain.size(); ++i)
        Link(chain[i], chain[i + 1]);
    const std::vector<Finding> findings = Run({0, 0, 0, 1, 0, 0});
    ASSERT_FALSE(findings.empty());
    for (const Finding& f : findings) {
        EXPECT_EQ(f.first.rfind("WARNING: Bad local network architecture <", 0), 0u) << f.first;
        EXPECT_EQ(f.second.size(), 2u);
    }
    // A straight chain has no detour.
    world->DeleteListObjects(OBJ_CLASSID_WAYPOINT);
    chain.clear();
    for (int i = 0; i < 20; ++i)
        chain.push_back(Point({-90.0f + 9.0f * float(i), 0, 0}, 0));
    for (size_t i = 0; i + 1 < chain.size(); ++i)
        Link(chain[i], chain[i + 1]);
    EXPECT_TRUE(Run({0, 0, 0, 1, 0, 0}).empty());
}

TEST_F(NetworkTestTest, WaypointsDeletedWhileThePhasesRunDropOut)
{
    std::vector<WayPointObject*> chain;
    for (int i = 0; i < 40; ++i)
        chain.push_back(Point({-90.0f + 4.0f * float(i), 0, 0}, i < 20 ? 0 : 1));
    for (size_t i = 0; i + 1 < chain.size(); ++i)
        Link(chain[i], chain[i + 1], i % 3 != 0);
    // The user deletes every waypoint while the global test's progress window lets the editor run.
    World* level = world.get();
    TaskProgress::PumpHook old = TaskProgress::SetPumpHook([level](TaskProgress& p) {
        if (auto* h = dynamic_cast<HeadlessTaskProgress*>(&p); h && h->m_Status == WayPointNetworkTest::kStatusTexts[1])
            level->DeleteListObjects(OBJ_CLASSID_WAYPOINT);
    });
    WayPointNetworkTest test(manager);
    test.m_Phases = {1, 1, 1, 1, 1, 1};
    EXPECT_TRUE(test.RunChecks() && test.Consolidate());
    TaskProgress::SetPumpHook(std::move(old));
    EXPECT_TRUE(GetWorldWayPoints(*world).empty());
    for (const TestResultEntry& e : test.GetResults())
        EXPECT_TRUE(test.GetObjects(e).empty()) << e.message;
}

TEST_F(NetworkTestTest, StopEndsTheRunAndNothingIsShown)
{
    for (int i = 0; i < 60; ++i)
        Point({-90.0f + 3.0f * float(i), 0, 0}, 0);
    TaskProgress::PumpHook old = TaskProgress::SetPumpHook([](TaskProgress& p) {
        if (auto* h = dynamic_cast<HeadlessTaskProgress*>(&p); h && h->m_Status == WayPointNetworkTest::kStatusTexts[1])
            h->PressStop();
    });
    CWayPointTestPropertiesDialog dialog(nullptr);
    EXPECT_FALSE(dialog.RunChecks()) << "stopped in the global test";
    TaskProgress::SetPumpHook(std::move(old));
    ASSERT_NE(dialog.GetTest(), nullptr);
    EXPECT_FALSE(dialog.GetTest()->GetResults().empty()) << "the individual test's findings were made first";

    // All phases off: nothing to show and not stopped, so the command says the test is clear.
    CWayPointTestPropertiesDialog off(nullptr);
    off.m_Phases = {0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(off.RunChecks());
    bool stopped = false;
    EXPECT_EQ(off.RunComplexTest(stopped), nullptr);
    EXPECT_FALSE(stopped);
}

// Three close groups and four portals with random links, some one way, a group beyond the tables and
// a waypoint out of the quadtree.
void BuildRandomNetwork(const std::function<WayPointObject*(const Vector3&, int32_t, const char*)>& point)
{
    std::mt19937 random(23);
    std::vector<WayPointObject*> points;
    for (int i = 0; i < 36; ++i) {
        const int32_t group = i % 9 == 8 ? 300 : i % 3;
        points.push_back(point({-80.0f + 4.5f * float(i), 0, float(i % 4) * 12.0f - 20.0f}, group,
                               ("r" + std::to_string(i)).c_str()));
    }
    for (int i = 0; i < 4; ++i)
        points.push_back(point({-60.0f + 35.0f * float(i), 0, 25.0f}, -1, ("p" + std::to_string(i)).c_str()));
    for (int k = 0; k < 110; ++k) {
        WayPointObject* a = points[random() % points.size()];
        WayPointObject* b = points[random() % points.size()];
        a->AddLink(b);
        if (random() % 4 != 0)
            b->AddLink(a);
    }
    points[5]->RemoveFromQuadTree();
}

TEST_F(NetworkTestTest, WalksOverTheCopyGiveTheFindingsOfWalksOverTheObjects)
{
    // Each network with waypoints deleted, or not, while one of the phases runs; the same run with
    // the object walks gives the same findings.
    struct Case {
        const char* what;
        bool mixed;
        int deleteInPhase;   // -1: none
    };
    const Case cases[] = {
        {"mixed", true, -1},          {"random", false, -1},
        {"mixed, deleted in the global test", true, 1},  {"random, deleted in the global test", false, 1},
        {"random, deleted in the local test", false, 2}, {"random, deleted in the static test", false, 3},
    };
    const auto point = [&](const Vector3& at, int32_t group, const char* name) { return Point(at, group, name); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Finding> runs[2];
        for (const bool walkObjects : {false, true}) {
            world->DeleteListObjects(OBJ_CLASSID_WAYPOINT);
            if (c.mixed)
                BuildMixedWayPointNetwork([&](const Vector3& at, int32_t group, const std::string& name) {
                    return point(at, group, name.c_str());
                });
            else
                BuildRandomNetwork(point);
            SeedGeneratorRandom(1);
            // Every fifth waypoint goes at the first progress call of the phase.
            World* level = world.get();
            bool deleted = false;
            TaskProgress::PumpHook old = TaskProgress::SetPumpHook([&, level](TaskProgress& p) {
                auto* h = dynamic_cast<HeadlessTaskProgress*>(&p);
                if (deleted || c.deleteInPhase < 0 || !h || h->m_Status != WayPointNetworkTest::kStatusTexts[size_t(c.deleteInPhase)])
                    return;
                deleted = true;
                const std::vector<WayPointObject*> all = GetWorldWayPoints(*level);
                for (size_t i = 0; i < all.size(); i += 5) {
                    level->DetachObject(all[i]);
                    delete all[i];
                }
            });
            runs[walkObjects ? 1 : 0] = Run({1, 1, 1, 1, 1, 0}, nullptr, walkObjects);
            TaskProgress::SetPumpHook(std::move(old));
            EXPECT_EQ(deleted, c.deleteInPhase >= 0);
        }
        EXPECT_FALSE(runs[0].empty());
        EXPECT_EQ(runs[0], runs[1]);
    }
}

TEST_F(NetworkTestTest, WalksPassThroughAWaypointMadeAfterTheTestBegan)
{
    // a0 and a1 of group 0 are joined only through x, which the test does not hold; c2 of group 1 is
    // cut off from c0 and c1.
    WayPointObject* a0 = Point({-40, 0, 0}, 0, "a0");
    WayPointObject* a1 = Point({-20, 0, 0}, 0, "a1");
    Link(a0, Point({-40, 0, 20}, 0, "b0"));
    Link(Point({20, 0, 0}, 1, "c0"), Point({30, 0, 0}, 1, "c1"));
    Point({40, 0, 0}, 1, "c2");
    // The local test's finding about c2 is the same set: consolidated away.
    const std::vector<Finding> expected = {{"ERROR: Global compatibility test failed", {"c2"}}};
    for (const bool walkObjects : {false, true}) {
        SCOPED_TRACE(walkObjects ? "object walks" : "walks over the copy");
        WayPointNetworkTest test(manager);
        test.m_Phases = {0, 1, 1, 0, 0, 0};
        test.m_WalkObjects = walkObjects;
        WayPointObject* x = Point({-30, 0, 0}, 0, "x");
        Link(a0, x);
        Link(x, a1);
        EXPECT_EQ(RunTest(test), expected);
        world->DetachObject(x);
        delete x;
    }
}

TEST_F(NetworkTestTest, TooNearPairsAreThoseOfEveryPairInTurn)
{
    // Clusters of waypoints a few hundredths apart, across cell edges and round zero, some out of the
    // quadtree, and two far away at one place: the findings are those of a look at every later
    // waypoint in turn.
    std::mt19937 random(3);
    std::vector<WayPointObject*> points;
    const Vector3 centres[] = {{-20, 0, -10}, {0, 0, 0}, {0.1f, 0, 0.05f}, {35.05f, 5, -12.3f}};
    for (int i = 0; i < 60; ++i) {
        const Vector3 c = centres[size_t(i) % std::size(centres)];
        const auto off = [&] { return float(int(random() % 21) - 10) / 100.0f; };
        points.push_back(Point({c.x + off(), c.y + float(random() % 3) * 6.0f, c.z + off()}, 0, ("t" + std::to_string(i)).c_str()));
    }
    for (int i = 0; i < 2; ++i)
        points.push_back(Point({1e30f, 0, -1e30f}, 0, ("far" + std::to_string(i)).c_str()));
    for (size_t i = 0; i < points.size(); i += 7)
        points[i]->RemoveFromQuadTree();
    std::vector<std::string> expected;
    for (size_t k = 0; k < points.size(); ++k) {
        Vector3 a;
        points[k]->GetPosition(&a);
        for (size_t j = k + 1; j < points.size(); ++j) {
            Vector3 b;
            points[j]->GetPosition(&b);
            const float h = HorizontalDistance(b, a);
            if (points[j]->IsInQuadTree() && h < 0.1f && std::fabs(a.y - b.y) < 10.0f) {
                char text[256];
                std::snprintf(text, sizeof text, "WARNING: Too near: <%s> - <%s>; dist = %1.3f", points[k]->GetName(),
                              points[j]->GetName(), double(h));
                expected.push_back(text);
            }
        }
    }
    WayPointNetworkTest test(manager);
    test.m_Phases = {1, 0, 0, 0, 0, 0};
    ASSERT_TRUE(test.RunChecks());
    std::vector<std::string> found;
    for (const TestResultEntry& e : test.GetResults())
        if (e.message.rfind("WARNING: Too near", 0) == 0)
            found.push_back(e.message);
    EXPECT_GT(expected.size(), 20u);
    EXPECT_EQ(found, expected);
}

} // namespace
} // namespace Zint::Test
