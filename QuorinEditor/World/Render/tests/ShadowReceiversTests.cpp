// Cascade receiver marks across a cascade's mark and retire steps and the reset; the caster visibility
// test of a local light.
#include "World/Render/ShadowReceivers.h"

#include "Visibility/Camera.h"

#include <gtest/gtest.h>

namespace Zint {
namespace {

TEST(ShadowReceiversTest, MarkRetireAndReset)
{
    ShadowReceiver inside, straddling, outside;
    inside.box = Box3({1, 1, 1}, {2, 2, 2});
    straddling.box = Box3({9, 0, 0}, {12, 1, 1});
    outside.box = Box3({50, 0, 0}, {51, 1, 1});
    std::vector<ShadowReceiver*> pending = {&inside, &straddling, &outside};
    const Box3 first({0, 0, 0}, {10, 10, 10});
    AssignCascadeReceivers(pending, 1, first, ReceiverMode::Mark);
    EXPECT_EQ(inside.cascade, 1);
    EXPECT_EQ(inside.inside, 1);
    EXPECT_EQ(inside.flags & kReceiverPending, 0u);
    EXPECT_EQ(straddling.cascade, 1);
    EXPECT_EQ(straddling.inside, 0);
    EXPECT_EQ(outside.cascade, 0);
    EXPECT_NE(outside.flags & kReceiverPending, 0u);
    AssignCascadeReceivers(pending, 1, first, ReceiverMode::Retire);
    ASSERT_EQ(pending.size(), 2u) << "the one wholly inside leaves the list";
    EXPECT_EQ(inside.inside, -1);
    EXPECT_NE(inside.flags & kReceiverPending, 0u);
    EXPECT_EQ(straddling.inside, -1);
    // The next cascade takes the straddling one again.
    AssignCascadeReceivers(pending, 2, Box3({8, -5, -5}, {60, 5, 5}), ReceiverMode::Mark);
    EXPECT_EQ(straddling.cascade, 2);
    EXPECT_EQ(straddling.inside, 1);
    EXPECT_EQ(outside.cascade, 2);
    EXPECT_TRUE(ResetShadowReceivers(pending));
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(straddling.cascade, kNoCascade);
    EXPECT_EQ(straddling.flags & kReceiverPending, 0u);
    EXPECT_FALSE(ResetShadowReceivers(pending)) << "nothing left to reset";
}

TEST(ShadowReceiversTest, CasterVisibilityOfALocalLight)
{
    Camera camera;
    camera.SetMode(Camera::kModeTarget);
    camera.SetNearPlane(1.0f);
    camera.SetFarPlane(100.0f);
    camera.SetPosition(Vector3(0, 0, 0));
    camera.SetTarget(Vector3(0, 0, 10));
    Matrix world;
    world.SetIdentity();
    const Box3 unit({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f});
    const Plane facing({0, 0, -1}, 20);   // in front: z < 20
    auto at = [&](const Vector3& p) {
        Matrix m = world;
        m.SetTranslation(p);
        return m;
    };
    // Stamped: visible whatever else; only-if-visible without a stamp: not.
    EXPECT_TRUE(IsShadowCasterVisible(camera, true, unit, at({0, 0, -50}), true, true, 0, {}, facing));
    EXPECT_FALSE(IsShadowCasterVisible(camera, false, unit, at({0, 0, 10}), true, false, 0, {}, facing));
    // Behind the camera, lit from behind: its shadow falls into the view.
    EXPECT_TRUE(IsShadowCasterVisible(camera, false, unit, at({0, 0, -3}), false, false, 20, {0, 0, -6}, facing));
    // Lit from the front: the shadow goes away from the view.
    EXPECT_FALSE(IsShadowCasterVisible(camera, false, unit, at({0, 0, -3}), false, false, 20, {0, 0, 6}, facing));
    // Wholly behind the given plane.
    EXPECT_FALSE(IsShadowCasterVisible(camera, false, unit, at({0, 0, 30}), false, true, 1, {0, 0, 0}, facing));
    EXPECT_TRUE(IsShadowCasterVisible(camera, false, unit, at({0, 0, 10}), false, true, 1, {0, 0, 0}, facing));
}

} // namespace
} // namespace Zint
