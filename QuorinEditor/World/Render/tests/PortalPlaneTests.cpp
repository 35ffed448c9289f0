// The plane sets of portal culling: edge planes facing into the frustum, the outdoor plane set that
// widens for each further portal and refuses a result past its 48 planes, and the plane stack that
// grows by retiring its array.
#include "World/Render/PortalPlanes.h"

#include "Kernel/tests/ReportRecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace Zint {
namespace {

// A square portal in the plane z = 10, seen from the origin; its points ordered so the planes face in.
std::vector<Vector3> Square(float cx, float cy, float half, float z = 10)
{
    return {{cx - half, cy - half, z}, {cx - half, cy + half, z}, {cx + half, cy + half, z}, {cx + half, cy - half, z}};
}

bool Inside(const Plane* planes, int n, const Vector3& p)
{
    for (int i = 0; i < n; ++i)
        if (planes[i].Distance(p) < 0)
            return false;
    return true;
}

TEST(PortalPlanes, EdgePlanesFaceIntoTheFrustum)
{
    PortalPlaneSet set;
    const auto sq = Square(0, 0, 1);
    ASSERT_TRUE(set.Add(sq.data(), 4, {0, 0, 0}));
    ASSERT_EQ(set.GetCount(), 4);
    EXPECT_TRUE(Inside(set.GetPlanes(), 4, {0, 0, 20}));
    EXPECT_FALSE(Inside(set.GetPlanes(), 4, {5, 0, 20}));
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(set.GetPlanes()[i].Distance({0, 0, 0}), 0.0f, 1e-5f) << "through the eye";
    Box3 far({-0.5f, -0.5f, 30}, {0.5f, 0.5f, 31});
    Box3 aside({10, 10, 30}, {11, 11, 31});
    EXPECT_FALSE(IsBoxOutsidePlanes(set.GetPlanes(), 4, far));
    EXPECT_TRUE(IsBoxOutsidePlanes(set.GetPlanes(), 4, aside));
}

TEST(PortalPlanes, ASecondPortalBesideTheFirstWidensTheSet)
{
    PortalPlaneSet set;
    const auto left = Square(-1, 0, 1), right = Square(1.5f, 0, 1);
    ASSERT_TRUE(set.Add(left.data(), 4, {0, 0, 0}));
    ASSERT_TRUE(set.Add(right.data(), 4, {0, 0, 0}));
    // The right portal lies behind the left one's right plane and its own left plane faces against it:
    // both go.
    EXPECT_EQ(set.GetCount(), 6);
    EXPECT_TRUE(Inside(set.GetPlanes(), set.GetCount(), {-1.5f, 0, 20}));
    EXPECT_TRUE(Inside(set.GetPlanes(), set.GetCount(), {1.5f, 0, 20}));
    EXPECT_FALSE(Inside(set.GetPlanes(), set.GetCount(), {0, 5, 20}));
}

// Sets of more than 32 planes merge with a keep bit per plane (no 32-bit mask), and a result past 48
// planes is refused with the set as it was.
TEST(PortalPlanes, LargeSetsMergeAndTheLimitIsKept)
{
    PortalPlaneSet set;
    auto gon = [](float r, int n) {
        std::vector<Vector3> p;
        for (int i = 0; i < n; ++i) {
            const float a = -float(i) * 6.2831853f / float(n);
            p.push_back({r * std::cos(a), r * std::sin(a), 10});
        }
        return p;
    };
    const auto a = gon(2, 30), b = gon(1, 16), c = gon(0.5f, 4);
    ASSERT_TRUE(set.Add(a.data(), 30, {0, 0, 0}));
    EXPECT_EQ(set.GetCount(), 30);
    // Inside the first: it lies behind none of its planes, so every plane stays.
    ASSERT_TRUE(set.Add(b.data(), 16, {0, 0, 0}));
    EXPECT_EQ(set.GetCount(), 46);
    const Plane before = set.GetPlanes()[45];
    ::Zint::Test::ScopedCollect log;
    EXPECT_FALSE(set.Add(c.data(), 4, {0, 0, 0}));
    EXPECT_EQ(set.GetCount(), 46);
    EXPECT_EQ(set.GetPlanes()[45].normal, before.normal);
    // A polygon past 32 points is never added.
    const auto big = gon(1, 33);
    PortalPlaneSet fresh;
    EXPECT_FALSE(fresh.Add(big.data(), 33, {0, 0, 0}));
    EXPECT_EQ(fresh.GetCount(), 0);
    const auto edge = gon(1, 32);
    EXPECT_TRUE(fresh.Add(edge.data(), 32, {0, 0, 0}));
}

TEST(PlaneStack, GrowsByRetiringAndKeepsPlanesHeldUpThePath)
{
    PlaneStack stack(6);
    const auto sq = Square(0, 0, 1);
    const Plane* first = stack.Push(sq.data(), 4, {0, 0, 0});
    ASSERT_NE(first, nullptr);
    const Plane copy = first[0];
    ::Zint::Test::ScopedCollect log;
    const Plane* second = stack.Push(sq.data(), 4, {0, 0, 1});
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(log.Saw("WARNING: Not enough planes stack space for 4 new planes"));
    EXPECT_EQ(stack.GetCapacity(), 14);
    EXPECT_EQ(stack.GetNumRetired(), 1);
    EXPECT_EQ(first[0].normal, copy.normal) << "the retired array is still there";
    EXPECT_EQ(stack.GetTop(), 8);
    stack.FreeRetired();
    EXPECT_EQ(stack.GetNumRetired(), 0);

    // A growth that cannot be had leaves the stack as it was.
    PlaneStack limited(4);
    limited.SetCapacityLimit(8);
    ASSERT_NE(limited.Push(sq.data(), 4, {0, 0, 0}), nullptr);
    EXPECT_EQ(limited.Push(sq.data(), 4, {0, 0, 0}), nullptr);
    EXPECT_TRUE(log.Saw("WARNING: Failed to allocate planes stack of 12 size"));
    EXPECT_EQ(limited.GetTop(), 4);
    EXPECT_EQ(limited.GetCapacity(), 4);
}

} // namespace
} // namespace Zint
