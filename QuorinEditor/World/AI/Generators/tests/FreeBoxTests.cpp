// Free boxes: the extent search, traced and stair boxes in a test level, their failures, and the
// command under the progress window.
#include "World/AI/Generators/FreeBoxes.h"
#include "World/AI/Generators/tests/AILevelFixture.h"

#include "Kernel/TaskProgress.h"
#include "Undo/UndoInterface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace Zint::Test {
namespace {

float g_Limit = 0.0f;
// Free while the probe's maximum x stays below the limit.
bool FreeBelowLimit(const Box3& box) { return box.max.x < g_Limit; }

TEST(TraceFreeExtent, DoublesHalvesAndBisects)
{
    g_Limit = std::numeric_limits<float>::infinity();
    EXPECT_FLOAT_EQ(TraceFreeExtent(100.0f, 1.0f, &FreeBelowLimit, SideProbe{Box3(), FreeBoxSide::PlusX}),
                    100.0f * std::pow(2.0f, 62.0f));
    g_Limit = -1.0f;
    EXPECT_EQ(TraceFreeExtent(100.0f, 1.0f, &FreeBelowLimit, SideProbe{Box3(), FreeBoxSide::PlusX}), 0.0f);
    for (float limit : {37.0f, 3.3f, 420.0f}) {
        g_Limit = limit;
        const float r = TraceFreeExtent(100.0f, 1.0f, &FreeBelowLimit, SideProbe{Box3(), FreeBoxSide::PlusX});
        EXPECT_GT(r, limit - 1.0f) << limit;
        EXPECT_LE(r, limit + 0.5f) << limit;
    }
    const Box3 square = MakeSquareProbeBox({1, 2, 3}, 4);
    EXPECT_EQ(square.min, Vector3(-3, 4, -1));
    EXPECT_EQ(square.max, Vector3(5, 20, 7));
}

class FreeBoxTest : public AILevelTest {
protected:
    void TearDown() override
    {
        TaskProgress::SetPumpHook(nullptr);
        AILevelTest::TearDown();
    }
    // A floor 200 by 200 walled in at x and z = +-50, walls 40 high.
    void Room()
    {
        Box({-100, -1, -100}, {100, 0, 100});
        Box({50, 0, -60}, {52, 40, 60});
        Box({-52, 0, -60}, {-50, 40, 60});
        Box({-60, 0, 50}, {60, 40, 52});
        Box({-60, 0, -52}, {60, 40, -50});
    }
    static Box3 DefaultAt(const Vector3& p) { return Box3(p + Vector3(-1, -3, -1), p + Vector3(1, 20, 1)); }
    // A waypoint with an empty box, its box computed as the command does.
    WayPointObject* Computed(const Vector3& at, uint32_t extraFlags = 0, const char* uid = nullptr)
    {
        WayPointObject* wp = Point(at, 0);
        wp->SetWayPointFlags(wp->GetWayPointFlags() | extraFlags);
        if (uid)
            wp->SetGameUID(uid);
        wp->SetFreeBox(Box3());
        std::vector<WayPointObject*> list{wp};
        EXPECT_TRUE(Manager().GenerateFreeBoxes(&list));
        return wp;
    }
};

void ExpectBox(const Box3& box, const Box3& expected, float slack)
{
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR((&box.min.x)[axis], (&expected.min.x)[axis], slack) << "min axis " << axis;
        EXPECT_NEAR((&box.max.x)[axis], (&expected.max.x)[axis], slack) << "max axis " << axis;
    }
}

TEST_F(FreeBoxTest, TracedBoxesReachTheWallsAndCeilings)
{
    Room();
    // The open room: each side within the search's step of the wall, less the margin of 2.5.
    ExpectBox(Computed({0, 0, 0})->GetFreeBox(), Box3({-46, -4, -46}, {46, 18, 46}), 4.0f);

    // A low ceiling over x > 20 stops the +x side at its edge.
    WorldBrush* ceiling = Box({20, 12, -100}, {100, 16, 100});
    const Box3 low = Computed({0, 0, 0})->GetFreeBox();
    EXPECT_GT(low.max.x, 14.0f);
    EXPECT_LE(low.max.x, 20.0f);
    EXPECT_LT(low.min.x, -42.0f);
    world->DetachObject(ceiling);
    delete ceiling;

    // A corridor 16 wide along x: the box takes its width, less the margins.
    Box({-40, 0, 8}, {40, 40, 10});
    Box({-40, 0, -10}, {40, 40, -8});
    const Box3 corridor = Computed({0, 0, 0})->GetFreeBox();
    EXPECT_GE(corridor.min.z, -8.0f);
    EXPECT_LE(corridor.min.z, -3.0f);
    EXPECT_LE(corridor.max.z, 8.0f);
    EXPECT_GE(corridor.max.z, 3.0f);
    EXPECT_GT(corridor.max.x - corridor.min.x, 60.0f);
}

TEST_F(FreeBoxTest, StairBoxesAndTheFailuresThatGiveTheDefaultBox)
{
    Room();
    // Stair rays: the nearest wall at 50 gives a half-width of 45.5, from 6 below to 20 above.
    ExpectBox(Computed({0, 0, 0}, WAYPOINT_STAIR_FREEBOX)->GetFreeBox(), Box3({-45.5f, -6, -45.5f}, {45.5f, 20, 45.5f}),
              0.01f);

    Box({-20, 0, 20}, {-18, 40, 40});   // a post in the room
    struct Case {
        const char* what;
        Vector3 at;
        uint32_t flags;
        const char* uid;
    };
    for (const Case& c : {Case{"stair waypoint 3 from a wall", {-15, 0, 30}, WAYPOINT_STAIR_FREEBOX, nullptr},
                          Case{"square search too small", {-48.5f, 0, 0}, 0u, nullptr}}) {
        SCOPED_TRACE(c.what);
        ExpectBox(Computed(c.at, c.flags, c.uid)->GetFreeBox(), DefaultAt(c.at), 1e-4f);
    }
    // 3 from the post the margin of 2.5 used to pull the box's -x side past the waypoint, and that box was
    // kept when it had no game UID, though the network test calls it an error. The side now stops at
    // the waypoint, with or without a game UID.
    for (const char* uid : {static_cast<const char*>(nullptr), "AB"}) {
        SCOPED_TRACE(uid ? uid : "no game UID");
        const Box3 traced = Computed({-15, 0, 30}, 0u, uid)->GetFreeBox();
        EXPECT_TRUE(traced.ContainsPoint({-15, 0, 30}));
        EXPECT_FLOAT_EQ(traced.min.x, -15.0f);
        EXPECT_GT(traced.max.x, 40.0f);
    }

    // Walls 7 apart: the x extent's margin of 2.5 turned the box inside out in z (the default box); the
    // z extent's own margin keeps a traced box between the walls.
    Box({-40, 0, -40}, {40, 40, -33.5f});
    Box({-40, 0, -26.5f}, {40, 40, -20});
    const Box3 narrow = Computed({0, 0, -30})->GetFreeBox();
    EXPECT_TRUE(narrow.ContainsPoint({0, 0, -30}));
    EXPECT_GE(narrow.min.z, -33.5f);
    EXPECT_LE(narrow.max.z, -26.5f);
    EXPECT_GT(narrow.max.x - narrow.min.x, 60.0f);
}

TEST_F(FreeBoxTest, BoxesNarrowInOneAxisHoldTheirWaypoints)
{
    // Corridors 10 wide and 80 long: the long axis's margin of 2.5 on the narrow sides left a sliver
    // beside an off-centre waypoint, or nothing. Each axis's own extent sets its margin now, and a
    // traced box holds its waypoint within the corridor's walls.
    Room();
    for (bool narrowInZ : {true, false}) {
        const auto at = [&](float across, float along) {
            return narrowInZ ? Vector3(along, 0, across) : Vector3(across, 0, along);
        };
        WorldBrush* wallA = Box(at(5, -40), at(7, 40) + Vector3(0, 40, 0));
        WorldBrush* wallB = Box(at(-7, -40), at(-5, 40) + Vector3(0, 40, 0));
        for (float across : {0.0f, 1.0f, 2.0f, -2.0f}) {
            SCOPED_TRACE(std::string(narrowInZ ? "narrow in z, " : "narrow in x, ") + std::to_string(across));
            const Vector3 p = at(across, 10);
            const Box3 box = Computed(p)->GetFreeBox();
            EXPECT_TRUE(box.ContainsPoint(p));
            const float minAcross = narrowInZ ? box.min.z : box.min.x, maxAcross = narrowInZ ? box.max.z : box.max.x;
            const float length = narrowInZ ? box.max.x - box.min.x : box.max.z - box.min.z;
            EXPECT_GE(minAcross, -5.0f);
            EXPECT_LE(maxAcross, 5.0f);
            EXPECT_GT(length, 60.0f) << "traced, not the default box";
        }
        for (WorldBrush* wall : {wallA, wallB}) {
            world->DetachObject(wall);
            delete wall;
        }
    }
}

TEST_F(FreeBoxTest, RememberedBoxTestsGiveTheSameBoxes)
{
    // Posts and raised steps the probes' corners stand on or start inside, a visibility area holding
    // some of them, and plants: the boxes of box tests that remember what they found and read the ground
    // from quadtree cells are those of every box test asking the World anew, bit for bit.
    VisAreaObject* area = VisRoom({-48, -10, -48}, {-2, 40, -2});
    Room();
    Plant({20, 0, -20}, 3.0f);
    Plant({-30, 0, 25}, 2.0f);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> at(-45.0f, 40.0f), size(1.0f, 8.0f), step(0.5f, 9.0f);
    for (int i = 0; i < 12; ++i) {
        const Vector3 min(at(rng), 0, at(rng));
        Box(min, min + Vector3(size(rng), i % 3 == 0 ? step(rng) : 30.0f, size(rng)));
    }
    std::vector<WayPointObject*> points;
    for (int i = 0; i < 40; ++i)
        points.push_back(Point(Vector3(at(rng), 0, at(rng)), 0));
    const auto boxes = [&](bool memo) {
        Manager().m_RememberBoxTests = memo;
        for (WayPointObject* wp : points)
            wp->SetFreeBox(Box3());
        EXPECT_TRUE(Manager().GenerateFreeBoxes(&points));
        Manager().m_RememberBoxTests = true;
        std::vector<Box3> out;
        for (WayPointObject* wp : points)
            out.push_back(wp->GetFreeBox());
        return out;
    };
    const std::vector<Box3> fresh = boxes(false), remembered = boxes(true);
    ASSERT_NE(Manager().FindVisAreaBrushes(area), nullptr);
    int traced = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        Vector3 p;
        points[i]->GetPosition(&p);
        EXPECT_EQ(fresh[i].min, remembered[i].min) << i;
        EXPECT_EQ(fresh[i].max, remembered[i].max) << i;
        traced += !(fresh[i].min == DefaultAt(p).min && fresh[i].max == DefaultAt(p).max);
    }
    EXPECT_GT(traced, 20) << "most boxes are traced, not the default";
}

TEST_F(FreeBoxTest, InsideOutProbeBoxesAreNeverStandable)
{
    // A side search that moves a side inward past the other one probes an inside-out box. The quadtree
    // finds no brush for it when its two x sides lie in different cells, a scan of the brushes' boxes
    // finds those spanning the gap between them. It holds no point: both lookups refuse it.
    Room();
    for (int i = 0; i < 6; ++i)   // more outside brushes than the tables scan: they ask the quadtree
        Box({-45.0f + 4.0f * float(i), 0, 40}, {-44.0f + 4.0f * float(i), 30, 41});
    const QuadTree& tree = world->GetQuadTree();
    const float edge = tree.GetNode(tree.GetCellZ(0.0f) * tree.GetGrid() + tree.GetCellX(0.0f)).box.min.x;
    Box({edge - 2, 0, 10}, {edge + 2, 30, 14});   // a post across a cell edge
    Box({20, 0, 10}, {24, 30, 14});               // and one inside a cell
    Manager().EnsureBrushesUpdated();
    ASSERT_GE(Manager().GetOutsideBrushes().size(), 10u);
    ASSERT_NE(tree.GetCellX(edge - 1), tree.GetCellX(edge + 1));
    ASSERT_EQ(tree.GetCellX(21), tree.GetCellX(23));

    struct Case {
        const char* what;
        Box3 box;
        bool standable;
    };
    for (const Case& c : {Case{"inside out across the cell edge", {{edge + 1, 2, 8}, {edge - 1, 18, 16}}, false},
                          Case{"inside out within a cell", {{23, 2, 8}, {21, 18, 16}}, false},
                          Case{"inside out in the open", {{-20, 2, -20}, {-30, 18, -10}}, false},
                          Case{"the open box the right way round", {{-30, 2, -20}, {-20, 18, -10}}, true},
                          Case{"across the post", {{edge - 1, 2, 8}, {edge + 1, 18, 16}}, false}}) {
        for (bool scan : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (scan ? ", scan" : ", tables"));
            Manager().m_ScanAllBrushes = scan;
            EXPECT_EQ(IsBoxStandable(c.box), c.standable);
        }
    }
    Manager().m_ScanAllBrushes = false;
}

TEST_F(FreeBoxTest, BoxesTurnedInsideOutOnTheWayTraceAlikeWhicheverWayBrushesAreFound)
{
    // A generated level of 500 brushes (quadtree cells of 37.5) with a waypoint whose probe boxes turn
    // inside out on the way: the quadtree took such a box across a cell edge as free and ended with the
    // default box, the scan traced a box 225 wide. Both now trace the same box, and it is free.
    ASSERT_TRUE(world->RebuildQuadTree(1200.0f, 1200.0f, -100.0f, 100.0f, 50.0f));
    Box({-520, -1, -520}, {520, 0, 520});
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> at(-490.0f, 470.0f), size(3.0f, 20.0f), height(10.0f, 40.0f);
    std::vector<Box3> posts;
    for (int i = 1; i < 500; ++i) {
        // Drawn in a fixed order (the waypoint below was chosen on this layout).
        const float minZ = at(rng), minX = at(rng);
        const float extentZ = size(rng), extentY = height(rng), extentX = size(rng);
        const Vector3 min(minX, 0, minZ), extent(extentX, extentY, extentZ);
        posts.emplace_back(min, min + extent);
        Box(min, min + extent);
    }
    const Vector3 p(-48.8662415f, 0, -186.920502f);
    WayPointObject* wp = Point(p, 0);
    std::vector<WayPointObject*> list{wp};
    std::vector<Box3> traced;
    for (bool scan : {false, true}) {
        Manager().m_ScanAllBrushes = scan;
        wp->SetFreeBox(Box3());
        EXPECT_TRUE(Manager().GenerateFreeBoxes(&list));
        traced.push_back(wp->GetFreeBox());
    }
    Manager().m_ScanAllBrushes = false;
    EXPECT_EQ(traced[0].min, traced[1].min);
    EXPECT_EQ(traced[0].max, traced[1].max);
    EXPECT_GT(traced[0].max.x - traced[0].min.x, 100.0f);
    const Box3 room({traced[0].min.x, p.y + 2, traced[0].min.z}, {traced[0].max.x, p.y + 18, traced[0].max.z});
    for (const Box3& post : posts)
        EXPECT_FALSE(post.Intersects(room)) << post.min.x << " " << post.min.z;
}

TEST_F(FreeBoxTest, ManualBoxesMovesAndCorrection)
{
    Room();
    WayPointObject* manual = Point({0, 0, 0}, 0);
    const Box3 mine({-3, -3, -3}, {3, 3, 3});
    manual->SetManualFreeBox(true);
    manual->SetWayPointFlags(manual->GetWayPointFlags() | WAYPOINT_STAIR_FREEBOX);
    manual->SetFreeBox(mine);
    std::vector<WayPointObject*> list{manual};
    EXPECT_TRUE(Manager().GenerateFreeBoxes(&list));
    const Vector3 moved(10, 0, 0);
    manual->SetPosition(&moved);
    EXPECT_EQ(manual->GetFreeBox().min, mine.min);
    EXPECT_EQ(manual->GetFreeBox().max, mine.max);

    // An automatic waypoint follows its move; an empty box is traced by the correction.
    WayPointObject* wp = Point({0, 0, 0}, 0);
    const Vector3 corner(40, 0, 40);
    wp->SetPosition(&corner);
    EXPECT_GT(wp->GetFreeBox().max.x, 40.0f);
    EXPECT_LT(wp->GetFreeBox().max.x, 50.0f);
    wp->SetFreeBox(Box3());
    wp->Correct();
    EXPECT_GT(wp->GetFreeBox().max.x, 40.0f);
}

TEST_F(FreeBoxTest, SelectionStopAndDeletionMidRun)
{
    Room();
    std::vector<WayPointObject*> points;
    for (int i = 0; i < 4; ++i) {
        points.push_back(Point({-30.0f + 20.0f * float(i), 0, 0}, 0));
        points.back()->SetFreeBox(Box3());
    }
    // A selection with another kind of object computes nothing.
    for (WayPointObject* wp : points)
        Select(wp);
    WorldBrush* post = Box({-20, 0, 20}, {-18, 40, 40});
    Select(post);
    EXPECT_FALSE(Manager().GenerateFreeBoxes());
    for (WayPointObject* wp : points)
        EXPECT_EQ(wp->GetFreeBox().max, Vector3()) << wp->GetName();

    // Stopped at 25 percent: the first two have their boxes, the others keep theirs.
    world->GetSelectionManager().Reset(true);
    for (WayPointObject* wp : points)
        Select(wp);
    std::vector<float> seen;
    TaskProgress::SetPumpHook([&](TaskProgress& p) {
        auto& headless = static_cast<HeadlessTaskProgress&>(p);
        seen.push_back(headless.m_Percent);
        if (headless.m_Percent == 25.0f)
            headless.PressStop();
    });
    EXPECT_FALSE(Manager().GenerateFreeBoxes());
    EXPECT_EQ(seen, (std::vector<float>{0, 0, 0, 25}));
    EXPECT_NE(points[0]->GetFreeBox().max, Vector3());
    EXPECT_NE(points[1]->GetFreeBox().max, Vector3());
    EXPECT_EQ(points[2]->GetFreeBox().max, Vector3());
    EXPECT_EQ(points[3]->GetFreeBox().max, Vector3());

    // The user deletes the third waypoint while the first is computed: it is passed over.
    std::unique_ptr<ObjectClass> deleted;
    TaskProgress::SetPumpHook([&](TaskProgress&) {
        if (!deleted) {
            world->GetSelectionManager().DropObject(points[2]);
            world->DetachObject(points[2]);
            points[2]->OnDelete();
            deleted.reset(points[2]);
        }
    });
    EXPECT_TRUE(Manager().GenerateFreeBoxes());
    EXPECT_NE(points[3]->GetFreeBox().max, Vector3());
    TaskProgress::SetPumpHook(nullptr);
    ClearUndoHistory();
    deleted.reset();
}

} // namespace
} // namespace Zint::Test
