// Choosing the reflection of the next frame: the winner and its group, the map size, the far distance
// and the reflection view's render flags.
#include "World/Render/Reflection.h"

#include <gtest/gtest.h>

namespace Zint {
namespace {

// A made-up address that stands for some area: it can be compared with another pointer or with
// null, but never read through.
ObjectClass* const kArea = reinterpret_cast<ObjectClass*>(uintptr_t(0x100));

// Fields not set here keep the defaults of the parameters, and several expected values rest on
// those; a changed default shows up as failures in these tests.
ReflectionCandidate Candidate(const Vector3& at, uint8_t priority, uint16_t mask = 0x1)
{
    ReflectionCandidate c;
    c.position = at;
    c.yAxis = {0, 1, 0};
    c.params.priority = priority;
    c.params.mask = mask;
    return c;
}

TEST(ReflectionTest, SizeTurnsIntoAMapWidth)
{
    // Small sizes divide the back buffer's width: 8 gives 800 / 8 = 100. Large ones are a width in
    // pixels, held to the back buffer: 512 stays, 1024 becomes 800. Zero and negative sizes act
    // like 2. The height keeps the proportions, so 512 wide gives 512 * 600 / 800 = 384.
    const struct {
        int32_t size;
        int back, width, height;
    } cases[] = {{2, 800, 400, 300}, {1, 800, 800, 600}, {8, 800, 100, 75},   {0, 800, 400, 300},
                 {-3, 800, 400, 300}, {1024, 800, 800, 600}, {512, 800, 512, 384}};
    for (const auto& c : cases) {
        std::vector<ReflectionCandidate> list = {Candidate({0, 0, 0}, 0)};
        list[0].params.size = c.size;
        const ReflectionRequest r = ChooseReflection(list, {0, 5, 0}, nullptr, c.back, 600, 1500);
        ASSERT_TRUE(r.requested);
        EXPECT_EQ(r.width, c.width) << "size " << c.size;
        EXPECT_EQ(r.height, c.height) << "size " << c.size;
    }
}

TEST(ReflectionTest, EqualPrioritiesMergeAndLaterMasksJoin)
{
    // Walked in order, the first candidate leads until priority 5 replaces it and its mask 0x4 is
    // lost. The third has the same priority and is averaged in: x (0 + 4) / 2 = 2, y (2 + 4) / 2 =
    // 3. The last, of priority 3, adds its mask but not its position.
    std::vector<ReflectionCandidate> list = {Candidate({0, 0, 0}, 1, 0x4), Candidate({0, 2, 0}, 5, 0x1),
                                             Candidate({4, 4, 0}, 5, 0x2), Candidate({9, 9, 9}, 3, 0x8)};
    // Only this member of the group gives up low detail, and that is enough to turn it off for the
    // whole request.
    list[2].params.flags = 0;   // no low detail
    const ReflectionRequest r = ChooseReflection(list, {0, 5, 0}, nullptr, 800, 600, 1500);
    ASSERT_TRUE(r.requested);
    EXPECT_EQ(r.point.x, 2.0f) << "the two of priority 5 averaged";
    EXPECT_EQ(r.point.y, 3.0f);
    EXPECT_EQ(r.mask, 0x1u | 0x2u | 0x8u) << "the later lower one joins the mask, the earlier one does not";
    EXPECT_FALSE(r.lowDetail);
    EXPECT_EQ(r.normal.y, 1.0f);
    EXPECT_EQ(r.farDistance, 1500.0f) << "10000 is out of range: the view distance";
}

TEST(ReflectionTest, EligibilityOfTheWinnerOnly)
{
    // The first is too far for its ViewDist; the second of its priority wins and takes it in its group.
    std::vector<ReflectionCandidate> list = {Candidate({0, 0, 100}, 2), Candidate({0, 0, 0}, 2)};
    list[0].params.viewDist = 5;   // 50 units
    list[0].params.cameraOffset = 0;
    // From the eye at z = 10 the first candidate is 90 units away, beyond its 50, and the second
    // only 10.
    ReflectionRequest r = ChooseReflection(list, {0, 0, 10}, nullptr, 800, 600, 1500);
    ASSERT_TRUE(r.requested);
    EXPECT_EQ(r.point.z, 0.0f) << "the farther one is not in the group: it stands before the winner";
    std::swap(list[0], list[1]);
    r = ChooseReflection(list, {0, 0, 10}, nullptr, 800, 600, 1500);
    // The average of both positions: (0 + 100) / 2.
    EXPECT_EQ(r.point.z, 50.0f) << "after the winner it joins the group though it is not eligible";

    // Indoor-only and area-only rules.
    std::vector<ReflectionCandidate> indoor = {Candidate({0, 0, 0}, 0)};
    indoor[0].params.flags = REFLECT_INDOOR_ONLY;
    EXPECT_FALSE(ChooseReflection(indoor, {}, nullptr, 800, 600, 1500).requested);
    EXPECT_TRUE(ChooseReflection(indoor, {}, kArea, 800, 600, 1500).requested);
    indoor[0].params.flags = REFLECT_VISAREA_ONLY;
    // The candidate's own area is still null here, so it does not match the camera's; the indoor
    // rule above asked only that the camera be in some area.
    EXPECT_FALSE(ChooseReflection(indoor, {}, kArea, 800, 600, 1500).requested);
    indoor[0].visArea = kArea;
    EXPECT_TRUE(ChooseReflection(indoor, {}, kArea, 800, 600, 1500).requested);
    EXPECT_FALSE(ChooseReflection({}, {}, nullptr, 800, 600, 1500).requested);
}

TEST(ReflectionTest, PlaneFarDistanceAndClipOffset)
{
    std::vector<ReflectionCandidate> list = {Candidate({0, 1, 0}, 0), Candidate({0, 3, 0}, 0)};
    list[0].params.cameraOffset = 0.5f;
    list[0].params.cameraFarClip = 200;   // 2000
    list[0].yAxis = {0, 2, 0};
    list[1].params.cameraFarClip = 50;
    // Size 1 gives the full 800 and makes this the widest member, so the clip offset is taken from
    // it.
    list[1].params.size = 1;
    list[1].params.planeOffset = 0.25f;
    const ReflectionRequest r = ChooseReflection(list, {}, nullptr, 800, 600, 1500);
    EXPECT_EQ(r.farDistance, 2000.0f);
    EXPECT_EQ(r.normal.y, 1.0f) << "normalised";
    // The camera offset counts twice along the normal: the first point moves from 1 to 1 - 2 * 0.5
    // = 0, and its average with 3 is 1.5.
    EXPECT_EQ(r.point.y, (1.0f - 2 * 0.5f + 3.0f) / 2);
    EXPECT_EQ(r.width, 800);
    EXPECT_EQ(r.clipOffset, 0.25f) << "the widest member's offset";
}

TEST(ReflectionTest, MaskClearsRenderFlags)
{
    // The bits taken away add up to 0x77A, which leaves 0x885. Of these 0x1 is kept by the mask;
    // 0x4, 0x80 and 0x800 are not governed by it.
    EXPECT_EQ(MaskReflectionRenderFlags(0xFFFu, 0x1), 0xFFFu & ~(0x2u | 0x8 | 0x10 | 0x20 | 0x40 | 0x100 | 0x200 | 0x400));
    EXPECT_EQ(MaskReflectionRenderFlags(0x7FFu, 0x7FF), 0x7FFu);
    EXPECT_EQ(MaskReflectionRenderFlags(0x84u, 0), 0x84u) << "attachments and decals are not render flags here";
}

} // namespace
} // namespace Zint
