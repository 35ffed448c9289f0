// The potentially visible set of chains of areas joined by square portals, in line and bent back.
#include "RenderLevelFixture.h"

#include <gtest/gtest.h>

#include <set>

namespace Zint::RenderLevel {
namespace {

class PvsTest : public RenderLevelTest {
protected:
    // Area i spans x 10 i .. 10 (i + 1).
    RenderVisArea* AreaAt(int i)
    {
        RenderVisArea* area = Area(Box3({10.0f * float(i), 0, 0}, {10.0f * float(i + 1), 6, 10}));
        area->SetName(("Area" + std::to_string(i)).c_str());
        return area;
    }
    // A square door in the plane x = x between two areas, the normal from the first to the second.
    RenderPortal* DoorX(float x, RenderVisArea* first, RenderVisArea* second)
    {
        return Portal({{x, 1, 4}, {x, 1, 6}, {x, 3, 6}, {x, 3, 4}}, {1, 0, 0}, first, second);
    }
    static std::set<IRenderVisArea*> Listed(const RenderVisArea* area)
    {
        return std::set<IRenderVisArea*>(area->pvs.begin(), area->pvs.end());
    }
};

TEST_F(PvsTest, ChainsInLine)
{
    RenderVisArea* a[4];
    for (int i = 0; i < 4; ++i)
        a[i] = AreaAt(i);
    DoorX(10, a[0], a[1]);
    EXPECT_EQ(BuildPotentialVisibleSet(*world), 4);
    EXPECT_EQ(Listed(a[0]), (std::set<IRenderVisArea*>{a[1]}));
    EXPECT_EQ(Listed(a[1]), (std::set<IRenderVisArea*>{a[0]}));
    EXPECT_TRUE(a[2]->pvs.empty());

    DoorX(20, a[1], a[2]);
    BuildPotentialVisibleSet(*world);
    EXPECT_EQ(Listed(a[0]), (std::set<IRenderVisArea*>{a[1], a[2]}));
    EXPECT_EQ(Listed(a[1]), (std::set<IRenderVisArea*>{a[0], a[2]}));
    EXPECT_EQ(Listed(a[2]), (std::set<IRenderVisArea*>{a[1], a[0]}));

    DoorX(30, a[2], a[3]);
    BuildPotentialVisibleSet(*world);
    EXPECT_EQ(Listed(a[0]), (std::set<IRenderVisArea*>{a[1], a[2], a[3]}));
    EXPECT_EQ(Listed(a[3]), (std::set<IRenderVisArea*>{a[2], a[1], a[0]}));
}

// The fourth area's door lies wholly on the first area's side of the first door's plane: it cannot
// be seen from the first area.
TEST_F(PvsTest, ChainBentBackPastTheFirstDoor)
{
    RenderVisArea* a0 = Area(Box3({0, 0, 0}, {10, 6, 10}));
    RenderVisArea* a1 = Area(Box3({10, 0, 0}, {20, 6, 20}));
    RenderVisArea* a2 = Area(Box3({0, 0, 20}, {20, 6, 30}));
    RenderVisArea* a3 = Area(Box3({0, 0, 30}, {10, 6, 40}));
    DoorX(10, a0, a1);
    // a1 to a2 through z = 20 (x 12..14), then a2 to a3 through z = 30 at x 2..4, behind x = 10.
    Portal({{12, 1, 20}, {14, 1, 20}, {14, 3, 20}, {12, 3, 20}}, {0, 0, 1}, a1, a2);
    Portal({{2, 1, 30}, {4, 1, 30}, {4, 3, 30}, {2, 3, 30}}, {0, 0, 1}, a2, a3);
    BuildPotentialVisibleSet(*world);
    EXPECT_EQ(Listed(a0).count(a1), 1u);
    EXPECT_EQ(Listed(a0).count(a2), 1u) << "beyond any door of the second area that is not in the first's plane";
    EXPECT_EQ(Listed(a0).count(a3), 0u);
}

TEST_F(PvsTest, DoorInThePlaneOfTheFirstAndAreasWithoutDoors)
{
    RenderVisArea* a0 = AreaAt(0);
    RenderVisArea* a1 = AreaAt(1);
    RenderVisArea* side = Area(Box3({10, 0, 10}, {20, 6, 20}));
    RenderVisArea* lone = AreaAt(5);
    DoorX(10, a0, a1);
    // A second door of a1 in the same plane x = 10 leads elsewhere: it does not extend a0's list.
    Portal({{10, 1, 12}, {10, 1, 14}, {10, 3, 14}, {10, 3, 12}}, {1, 0, 0}, side, a1);
    BuildPotentialVisibleSet(*world);
    EXPECT_EQ(Listed(a0), (std::set<IRenderVisArea*>{a1}));
    EXPECT_TRUE(lone->pvs.empty());

    // Areas but no doors at all: every list is empty, and the command reports the count.
    ::Zint::Test::ScopedCollect log;
    a0->inner.clear();
    a1->inner.clear();
    side->inner.clear();
    RunBuildPvsCommand(*world);
    for (RenderVisArea* area : {a0, a1, side, lone})
        EXPECT_TRUE(area->pvs.empty());
    EXPECT_TRUE(log.Saw("Building PVS for 4 visareas..."));
    EXPECT_TRUE(log.Saw("Finished..."));
}

TEST_F(PvsTest, CommandWithoutAreas)
{
    ::Zint::Test::ScopedCollect log;
    RunBuildPvsCommand(*world);
    EXPECT_TRUE(log.Saw("No VisArea objects found..."));
    EXPECT_FALSE(log.Saw("Building PVS"));
}

} // namespace
} // namespace Zint::RenderLevel
