// Brush preparation and the link tests of the AI generation manager, on a small corridor level.
#include "World/AI/Generators/tests/AILevelFixture.h"

#include "World/Brushes/BrushPhysics.h"
#include "World/Brushes/Custom/DoorParams.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Zint::Test {
namespace {

// Checks how the manager readies brushes and how the link tests then judge a line between two
// waypoints. The preparation tests place boxes, have the manager build its brush lists for rooms
// and for the outside, and read back which brushes were entered and which carry the AI ignore
// mark. Moving, attaching or detaching a brush makes the lists stale until EnsureBrushesUpdated
// rebuilds them. LinkTest therefore builds the corridor first and prepares the brushes second,
// before it asks about segments, swept boxes, reach, pairing and yaw.
class BrushPreparationTest : public AILevelTest {};

// A parameter block of a kind named in lower case.
class WaterParamsLower : public IBrushCustomParams {
public:
    // The lower case is the point of this class: the brush must be marked all the same, so keep
    // the spelling.
    const char* GetTypeName() const override { return "water"; }
    uint32_t GetTypeId() const override { return 0x57415452; }
    std::unique_ptr<IBrushCustomParams> Clone() const override { return std::make_unique<WaterParamsLower>(); }
    bool Serialize(FILE*, bool) override { return true; }
};

TEST_F(BrushPreparationTest, TablesHoldEachSolidBrushOnceTallestFirst)
{
    VisAreaObject* room = VisRoom({200, -10, 200}, {260, 40, 260});
    WorldBrush* inRoomLow = Box({210, 0, 210}, {212, 5, 212});
    WorldBrush* inRoomHigh = Box({220, 0, 220}, {222, 12, 222});
    WorldBrush* tall = Box({-10, 0, -10}, {-8, 3.5f, -8});        // exactly 3.5: entered
    WorldBrush* flat = Box({-20, 0, -20}, {-18, 3.4f, -18});      // 3.4: not entered
    WorldBrush* ignored = Box({-30, 0, -30}, {-28, 10, -28});
    ignored->SetFlag1(WBF_IGNORE_AI_GENERATOR, true);
    WorldBrush* playerOnly = Box({-40, 0, -40}, {-38, 10, -38});
    playerOnly->SetFlag2(WBF2_COLLIDE_PLAYER_ONLY, true);
    WorldBrush* body = Box({-50, 0, -50}, {-48, 10, -48});
    // The template lists belong to a shared object, so copies are kept and put back at the end.
    auto& templates = StaticPhysicsTemplates::Get();
    const auto savedTemplates = templates.templates;
    const auto savedExcluded = templates.freeboxExcluded;
    // The two lists run in parallel. Index 1 is Barrel with true, which leaves body out; index 0
    // is Crate with false, which lets fixedBody in.
    templates.templates = {"Crate", "Barrel"};
    templates.freeboxExcluded = {false, true};
    body->SetFlag1(WBF_PHYSICS, true);
    body->m_PhysicsTemplate = 1;
    WorldBrush* fixedBody = Box({-60, 0, -60}, {-58, 10, -58});
    fixedBody->SetFlag1(WBF_PHYSICS, true);
    fixedBody->m_PhysicsTemplate = 0;

    ASSERT_EQ(world->FindVisAreaAt({211, 2.5f, 211}), room);
    ASSERT_EQ(inRoomLow->GetVisArea(), room);
    manager->UpdateBrushes(false);
    EXPECT_TRUE(manager->IsPrepared());
    const auto* roomList = manager->FindVisAreaBrushes(room);
    ASSERT_NE(roomList, nullptr);
    EXPECT_EQ(*roomList, (std::vector<WorldBrush*>{inRoomHigh, inRoomLow})) << "tallest first";
    // Heights 10 and 3.5 give the order. ignored, playerOnly and body are as tall as fixedBody, so
    // it is their flags and template that keep them out.
    EXPECT_EQ(manager->GetOutsideBrushes(), (std::vector<WorldBrush*>{fixedBody, tall}));
    EXPECT_TRUE(body->IsIgnoredPhysicsBody());
    EXPECT_FALSE(body->HasAIIgnore()) << "left out of the tables, not marked";
    EXPECT_TRUE(ignored->HasAIIgnore()) << "the model test marks it";
    EXPECT_TRUE(playerOnly->HasAIIgnore());
    EXPECT_FALSE(flat->HasAIIgnore());
    templates.templates = savedTemplates;
    templates.freeboxExcluded = savedExcluded;
}

TEST_F(BrushPreparationTest, CustomParametersAndCollisionSetsDecideTheMark)
{
    WorldBrush* water = Box({0, 0, 0}, {2, 10, 2});
    water->AddCustomParam(std::make_unique<WaterParamsLower>());
    WorldBrush* door = Box({10, 0, 0}, {12, 10, 2});
    WorldBrush* leaf = Box({20, 0, 0}, {22, 10, 2});
    auto params = std::make_unique<DoorCustomParams>();
    // leaf has no parameters of its own; this reference from the door is what gets it marked.
    params->SetSecondDoor(leaf);
    door->AddCustomParam(std::move(params));
    WorldBrush* plain = Box({30, 0, 0}, {32, 10, 2});
    WorldBrush* bare = AsBrush(world->CreateBrush("game:missing.zmf", {40, 0, 0}, {1, 1, 1}, Quaternion(), 0));
    ASSERT_NE(bare, nullptr);

    manager->EnsureBrushesUpdated();
    EXPECT_TRUE(water->HasAIIgnore()) << "kind names without regard to case";
    EXPECT_TRUE(door->HasAIIgnore());
    EXPECT_TRUE(leaf->HasAIIgnore()) << "the second leaf of a door";
    EXPECT_FALSE(plain->HasAIIgnore()) << "two collision sets";
    EXPECT_FALSE(bare->HasAIIgnore()) << "no model, no parameters";
    EXPECT_FALSE(IsBrushObstacle(door));
    EXPECT_TRUE(IsBrushObstacle(plain));
    // water, door, leaf and plain make the four; bare has no model and gets no entry.
    EXPECT_EQ(manager->GetOutsideBrushes().size(), 4u) << "marked brushes stay in the tables";
}

TEST_F(BrushPreparationTest, BrushChangesClearThePreparedFlag)
{
    WorldBrush* wall = Box({0, 0, 0}, {2, 10, 2});
    manager->EnsureBrushesUpdated();
    ASSERT_TRUE(manager->IsPrepared());
    const Vector3 moved(50, 0, 0);
    wall->SetPosition(&moved);
    EXPECT_FALSE(manager->IsPrepared()) << "moved";
    // The flag has to be true again before the detach, or the next check would pass without
    // testing anything.
    manager->EnsureBrushesUpdated();
    world->DetachObject(wall);
    EXPECT_FALSE(manager->IsPrepared()) << "detached";
    manager->EnsureBrushesUpdated();
    EXPECT_TRUE(manager->GetOutsideBrushes().empty()) << "the next command rebuilds";
    world->AttachObject(wall);
    EXPECT_FALSE(manager->IsPrepared()) << "attached";
    manager->EnsureBrushesUpdated();
    EXPECT_EQ(manager->GetOutsideBrushes().size(), 1u);
}

class LinkTest : public AILevelTest {
protected:
    void SetUp() override
    {
        AILevelTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check the corridor would be built on an unfinished fixture.
        if (HasFatalFailure())
            return;
        BuildCorridor();
        manager->EnsureBrushesUpdated();
    }
};

TEST_F(LinkTest, PairsOfTheCorridor)
{
    // The three answers are independent. Beyond the floor the raised segment is clear and the
    // sweep is blocked, yet the line counts as open ground.
    const struct {
        const char* what;
        Vector3 a, b;
        bool raisedClear, sweepBlocked, openGround;
    } cases[] = {
        {"through the door gap", {-20, 0, 0}, {20, 0, 0}, true, false, false},
        {"through the wall", {-20, 0, 20}, {20, 0, 20}, false, true, false},
        {"past the plants", {-40, 0, 0}, {-80, 0, 0}, true, true, false},
        {"off the floor's edge", {80, 0, 0}, {130, 0, 0}, true, true, false},
        {"beyond the floor", {150, 0, 0}, {190, 0, 0}, true, true, true},
        {"one point", {-20, 0, 0}, {-20, 0, 0}, true, false, true},
        // The end 3 from the wall: its box reaches into the wall, the box 1 short of it does not.
        {"ending by the wall", {-14, 0, 20}, {-3, 0, 20}, true, true, false},
        {"starting by the wall", {-3, 0, 20}, {-14, 0, 20}, true, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(manager->IsRaisedSegmentClear(c.a, c.b), c.raisedClear) << c.what;
        EXPECT_EQ(IsSweepBlocked(c.a, c.b, kLinkBoxHalfWidth), c.sweepBlocked) << c.what;
        // The answer must not depend on the direction, also when just one end stands by the wall.
        EXPECT_EQ(IsSweepBlocked(c.b, c.a, kLinkBoxHalfWidth), c.sweepBlocked) << c.what << ", from the other end";
        // IsLinkBlocked follows the sweep even beyond the floor, so a caller that wants to allow
        // open ground has to ask IsOpenGroundLine as well.
        EXPECT_EQ(IsLinkBlocked(c.a, c.b, kLinkBoxHalfWidth), c.sweepBlocked) << c.what;
        // The pairs differ along x, so this skips just the one-point row, whose openGround value
        // is not read.
        if (c.a.x != c.b.x)
            EXPECT_EQ(IsOpenGroundLine(c.a, c.b, 1.0f), c.openGround) << c.what;
    }
    const struct {
        Vector3 at;
        bool standable;
    } spots[] = {
        {{-20, 0, 0}, true},   {{1, 0, 0}, true},     // in the door gap
        {{1, 0, 20}, false},   // in the wall
        {{-57, 0, 0}, false},  // in the plants
        {{150, 0, 0}, false},  // no ground
        {{-20, 4.9f, 0}, true}, {{-20, 5.0f, 0}, false},   // corners 7.9 and 8 above the floor
    };
    for (const auto& s : spots)
        EXPECT_EQ(IsBoxStandable(LinkAgentBox(s.at, kLinkBoxHalfWidth)), s.standable)
            << s.at.x << " " << s.at.y << " " << s.at.z;
}

TEST_F(LinkTest, ReachIsStrictAndAWaypointReachesItself)
{
    WayPointObject* a = Point({-20, 0, 0}, 0);
    WayPointObject* b = Point({20, 0, 0}, 0);
    WayPointObject* behind = Point({20, 0, 20}, 0);
    // The waypoints are 40 apart and the limit itself is excluded: 40.0 refuses, 40.01 accepts.
    EXPECT_FALSE(manager->IsWithinLinkReach(a, b, 40.0f)) << "exactly the distance";
    EXPECT_TRUE(manager->IsWithinLinkReach(a, b, 40.01f));
    EXPECT_TRUE(manager->IsWithinLinkReach(a, a, 1.0f));
    EXPECT_FALSE(manager->IsWithinLinkReach(b, behind, 30.0f) && manager->IsWithinLinkReach(a, behind, 60.0f))
        << "the wall blocks the raised segment from a";
    // The distance is about 44.7, so the limit of 100 is not what refuses the pair. The line
    // reaches x 1 at z 10.5, which is in the wall and not in the door gap.
    EXPECT_FALSE(manager->TryLinkWaypoints(a, behind, 100.0f));
    EXPECT_TRUE(a->GetLinks().empty());
    EXPECT_TRUE(manager->TryLinkWaypoints(a, b, 100.0f));
    EXPECT_TRUE(a->IsLinkedTo(b) && b->IsLinkedTo(a));
}

TEST_F(LinkTest, PairPredicatesAndYaw)
{
    WayPointObject* a = Point({-20, 0, 0}, 0);
    WayPointObject* b = Point({-10, 0, 0}, 0);
    WayPointObject* p = Point({-15, 0, 5}, -1);
    WayPointObject* q = Point({90, 0, 5}, -1);
    Select(a);
    EXPECT_FALSE(AIGenerationManager::CanPairWaypoints(a, b, nullptr)) << "one of two selected";
    Select(b);
    EXPECT_TRUE(AIGenerationManager::CanPairWaypoints(a, b, nullptr));
    std::vector<WayPointObject*> set = {a, p};
    std::sort(set.begin(), set.end());
    // A set replaces the selection: p is accepted though unselected, and b below is refused though
    // selected.
    EXPECT_TRUE(AIGenerationManager::CanPairWaypoints(a, p, &set));
    EXPECT_FALSE(AIGenerationManager::CanPairWaypoints(a, b, &set));
    EXPECT_EQ(manager->GetSelectedWaypoints(nullptr), (std::vector<WayPointObject*>{a, b}));

    EXPECT_FALSE(AIGenerationManager::ShareLocalNetwork(p, q));
    // One-way links are enough. p leads to a and q to b, both in group 0, and the 105 between p
    // and q does not matter.
    p->AddLink(a);
    q->AddLink(b);
    EXPECT_TRUE(AIGenerationManager::ShareLocalNetwork(p, q)) << "both reach group 0";

    const float pi = 3.14159265f;
    const struct {
        Vector3 d;
        float yaw;
    } yaws[] = {{{0, 0, -1}, 0.0f}, {{1, 0, 0}, 1.5f * pi}, {{0, 0, 1}, pi}, {{-1, 0, 0}, 0.5f * pi}};
    // Yaw 0 faces -z and grows through -x, so +x gives 1.5 pi and not -0.5 pi. The range includes
    // 0 and excludes 2 pi.
    for (const auto& y : yaws) {
        EXPECT_NEAR(YawOfDirection(y.d), y.yaw, 1e-5f) << y.d.x << " " << y.d.z;
        EXPECT_GE(YawOfDirection(y.d), 0.0f);
        EXPECT_LT(YawOfDirection(y.d), 2.0f * pi);
    }
}

} // namespace
} // namespace Zint::Test
