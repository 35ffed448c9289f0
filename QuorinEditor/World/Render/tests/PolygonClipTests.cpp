// The polygon routines of portal culling: classification tolerances, splitting with points on the
// plane, Sutherland-Hodgman clipping and the fixed capacities refused at their limits.
#include "World/Render/PolygonClip.h"

#include "Kernel/tests/ReportRecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace Zint {
namespace {

const Vector3 kOrigin(0, 0, 0);
const Vector3 kUp(0, 1, 0);

TEST(PolygonClassify, PointsWithinTheToleranceLieOnThePlane)
{
    const struct {
        float y;
        int side;
    } cases[] = {{0.0f, SIDE_ON}, {0.0005f, SIDE_ON}, {-0.0005f, SIDE_ON}, {0.002f, SIDE_FRONT}, {-0.002f, SIDE_BACK}};
    for (const auto& c : cases)
        EXPECT_EQ(ClassifyPointToPlane(kUp, {3, c.y, -2}, kOrigin), c.side) << c.y;
}

TEST(PolygonClassify, PolygonSidesAndTheMatrix)
{
    const Vector3 flat[3] = {{0, 0.0004f, 0}, {1, -0.0004f, 0}, {0, 0, 1}};
    const Vector3 above[3] = {{0, 1, 0}, {1, 0, 0}, {0, 2, 1}};     // one point on the plane
    const Vector3 below[3] = {{0, -1, 0}, {1, 0, 0}, {0, -2, 1}};
    const Vector3 spans[3] = {{0, -1, 0}, {1, 1, 0}, {0, 0, 1}};
    // In the plane counts as 0 although every point is also within both side tolerances.
    EXPECT_EQ(ClassifyPolygonToPlane(kOrigin, kUp, flat, 3, nullptr), SIDE_ON);
    EXPECT_EQ(ClassifyPolygonToPlane(kOrigin, kUp, above, 3, nullptr), SIDE_FRONT);
    EXPECT_EQ(ClassifyPolygonToPlane(kOrigin, kUp, below, 3, nullptr), SIDE_BACK);
    EXPECT_EQ(ClassifyPolygonToPlane(kOrigin, kUp, spans, 3, nullptr), SIDE_SPANNING);
    // The matrix moves the points first: the flat triangle raised by 5 lies in front.
    Matrix raise;
    raise.SetTranslation({0, 5, 0});
    EXPECT_EQ(ClassifyPolygonToPlane(kOrigin, kUp, flat, 3, &raise), SIDE_FRONT);
}

TEST(PolygonSplit, VertexOnThePlaneGoesToBothSidesOnce)
{
    const Vector3 tri[3] = {{0, 0, 0}, {1, 1, 0}, {-1, -1, 1}};
    Vector3 front[kMaxSplitPoints], back[kMaxSplitPoints];
    int nb = -1, nf = -1;
    ASSERT_TRUE(SplitPolygonByPlane(&nb, &nf, tri, 3, kOrigin, kUp, front, back));
    ASSERT_EQ(nf, 3);
    ASSERT_EQ(nb, 3);
    EXPECT_EQ(front[0], tri[0]);
    EXPECT_EQ(back[0], tri[0]);
    int inFront = 0, inBack = 0;
    for (int i = 0; i < 3; ++i) {
        inFront += front[i] == tri[0];
        inBack += back[i] == tri[0];
        EXPECT_GE(front[i].y, -0.001f);
        EXPECT_LE(back[i].y, 0.001f);
    }
    EXPECT_EQ(inFront, 1);
    EXPECT_EQ(inBack, 1);
}

TEST(PolygonSplit, SquareAcrossThePlaneSplitsIntoTwoQuads)
{
    const Vector3 square[4] = {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}};
    Vector3 front[kMaxSplitPoints], back[kMaxSplitPoints];
    int nb = 0, nf = 0;
    ASSERT_TRUE(SplitPolygonByPlane(&nb, &nf, square, 4, kOrigin, kUp, front, back));
    EXPECT_EQ(nf, 4);
    EXPECT_EQ(nb, 4);
    for (int i = 0; i < nf; ++i)
        EXPECT_GE(front[i].y, 0.0f);
    for (int i = 0; i < nb; ++i)
        EXPECT_LE(back[i].y, 0.0f);
}

// A polygon of many points zig-zagging across the plane needs more than 64 points on one side: the split
// is refused and nothing is written past the outputs.
TEST(PolygonSplit, PartsPastTheLimitAreRefused)
{
    std::vector<Vector3> zigzag;
    for (int i = 0; i < 80; ++i) {
        const float a = float(i) * 6.2831853f / 80.0f;
        zigzag.push_back({std::cos(a) * 10, (i % 2) ? 1.0f : -1.0f, std::sin(a) * 10});
    }
    struct Guarded {
        Vector3 out[kMaxSplitPoints];
        Vector3 guard{123, 456, 789};
    } front, back;
    int nb = 0, nf = 0;
    ::Zint::Test::ScopedCollect log;
    EXPECT_FALSE(SplitPolygonByPlane(&nb, &nf, zigzag.data(), int(zigzag.size()), kOrigin, kUp, front.out, back.out));
    EXPECT_EQ(nb, 0);
    EXPECT_EQ(nf, 0);
    EXPECT_EQ(front.guard, Vector3(123, 456, 789));
    EXPECT_EQ(back.guard, Vector3(123, 456, 789));
    EXPECT_TRUE(log.Saw("not split"));
}

TEST(PolygonClip, OneStepKeepsTheFrontAndAddsCrossings)
{
    const Vector3 square[4] = {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}};
    Vector3 out[8];
    // Keep x >= 0.
    const Plane right({1, 0, 0}, 0);
    const int n = ClipPolygonByPlane(out, 8, right, square, 4);
    ASSERT_EQ(n, 4);
    for (int i = 0; i < n; ++i)
        EXPECT_GE(out[i].x, 0.0f);
    // The crossing points lie on the plane.
    int onPlane = 0;
    for (int i = 0; i < n; ++i)
        onPlane += out[i].x == 0.0f;
    EXPECT_EQ(onPlane, 2);
    // A buffer too small for the result is never written past.
    Vector3 small[3] = {};
    EXPECT_EQ(ClipPolygonByPlane(small, 3, right, square, 4), -1);
}

TEST(PolygonClip, ClipperAlternatesBuffersAndRefusesGrowingPastItsLimit)
{
    PolygonClipper clipper;
    const Vector3 square[4] = {{-2, -2, 0}, {-2, 2, 0}, {2, 2, 0}, {2, -2, 0}};
    const Plane planes[2] = {Plane({1, 0, 0}, 1), Plane({0, 1, 0}, 1)};   // x >= -1, y >= -1
    int n = 0;
    const Vector3* result = clipper.Clip(square, 4, planes, 2, &n);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(n, 4);
    for (int i = 0; i < n; ++i) {
        EXPECT_GE(result[i].x, -1.0f);
        EXPECT_GE(result[i].y, -1.0f);
    }
    // Every plane cutting a corner off a 40-gon adds a point: 40 + 10 reaches the limit of 48.
    std::vector<Vector3> round;
    for (int i = 0; i < 40; ++i) {
        const float a = float(i) * 6.2831853f / 40.0f;
        round.push_back({std::cos(a), std::sin(a), 0});
    }
    std::vector<Plane> cuts;
    for (int i = 0; i < 10; ++i) {
        const float a = float(i * 4) * 6.2831853f / 40.0f;
        cuts.push_back(Plane({-std::cos(a), -std::sin(a), 0}, 0.9995f));
    }
    ::Zint::Test::ScopedCollect log;
    EXPECT_EQ(clipper.Clip(round.data(), 40, cuts.data(), 10, &n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(log.Saw("dropped"));
    // Fewer cuts fit.
    EXPECT_NE(clipper.Clip(round.data(), 40, cuts.data(), 3, &n), nullptr);
    EXPECT_EQ(n, 43);
}

} // namespace
} // namespace Zint
