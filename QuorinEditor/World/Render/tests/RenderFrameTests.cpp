// A small level drawn through the whole frame on the software device: two areas joined by a portal, a
// few boxes inside and outside them, one occluder. The perspective view stands in the first area; the
// orthographic views look at the level from outside. Compared with golden images
// (ZINT_UPDATE_GOLDEN=1 writes them anew).
#include "FixtureLevel.h"

#include <gtest/gtest.h>

namespace Zint::RenderLevel {
namespace {

TEST_F(FixtureLevelTest, PerspectiveFromInsideTheFirstArea)
{
    PerspectiveCamera({-9, 2.5f, 5}, {5, 2, 5});
    Draw("level_perspective.png");
    EXPECT_EQ(renderer->GetCameraVisArea(), a);
    EXPECT_EQ(inA->slot.record.count, 1);
    EXPECT_EQ(seenInB->slot.record.count, 1) << "through the door";
    EXPECT_EQ(hiddenInB->slot.record.count, 0) << "beside the door";
    EXPECT_EQ(behindWall->slot.record.count, 0) << "behind the occluder";
    EXPECT_EQ(renderer->GetStats().occludedEntities, 1);
    EXPECT_EQ(ground->slot.record.count, 0) << "outdoors, and no outdoor portal in view";
    EXPECT_EQ(renderer->GetNumOutdoorPortals(), 0);
}

TEST_F(FixtureLevelTest, OrthographicViews)
{
    const struct {
        int type;
        const char* golden;
    } views[] = {{VIEW_TOP, "level_top.png"}, {VIEW_FRONT, "level_front.png"}, {VIEW_LEFT, "level_left.png"}};
    for (const auto& v : views) {
        SCOPED_TRACE(v.golden);
        UseView(1, v.type);
        Draw(v.golden);
        EXPECT_FALSE(renderer->IsFogOn());
        EXPECT_EQ(ground->slot.record.frame, world->GetFrameNumber());
        EXPECT_EQ(renderer->GetCameraVisArea(), nullptr);
    }
}

} // namespace
} // namespace Zint::RenderLevel
