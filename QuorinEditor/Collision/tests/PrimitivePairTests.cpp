/*
 * Checks the contact and overlap functions for sphere, box, plane and ray pairs by calling them
 * directly, without InitCollision or the dispatch. Most configurations are rows of one table, and
 * a single loop builds both shapes of a row, runs its two functions and compares the first contact
 * with the row. The remaining tests cover what a row can't hold: several box corners in a fixed
 * order, a ray whose frame has no direction, and three pair functions agreeing about one rotated
 * box.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "Collision/CollisionDispatch.h"
#include "Collision/CollisionPairs.h"
#include "Collision/tests/CollisionTestUtil.h"

namespace Zint {
namespace {

using namespace Test;

const float kC30 = std::cos(0.5235988f), kS30 = std::sin(0.5235988f);
const float kR2 = 0.70710678f;

// Members from Normal on have defaults, so a row that expects no contact can end after Count.
struct PairCase {
    const char* Name;
    // The order matters: A is the first argument of both functions and must come back as Object1.
    // For separated centres the expected normal points from B towards A, as in "spheres touching",
    // where B lies at +X and the normal is -X.
    Shape A, B;
    CollideFunction Fn;
    CollideTestFunction TestFn;  // null where the pair has no overlap test
    // Capacity handed to Fn, which may cut the result short. It must not exceed the eight slots of
    // the loop's array.
    int Max;
    int Count;
    Vector3 Normal{};  // of the first contact
    // Penetration for the solid pairs, but for rays the distance from the origin to the hit: from
    // z = 5 onto a unit sphere it is 4. The ray and mesh pair differs, reporting the length left
    // beyond the hit.
    float Depth = 0.0f;
    // Needed because the origin is a valid expected position, so a zero Pos can't mean "not
    // checked".
    bool CheckPos = false;
    // Which point is expected depends on the pair. Overlapping spheres give the middle of the
    // overlap (surfaces at y = 0.5 and 1 give 0.75), a sphere in a plane gives its own lowest
    // point (0.3 - 0.5 = -0.2), and a sphere centred inside a box gives its centre.
    Vector3 Pos{};
};

// Touching, apart, coincident and inside configurations of the sphere, box, plane and ray pairs.
const PairCase kCases[] = {
    {"spheres apart", SphereAt({0, 0, 0}, 1), SphereAt({2.01f, 0, 0}, 1), CollideSphereSphere, TestSphereSphere, 1, 0},
    {"spheres touching", SphereAt({0, 0, 0}, 1), SphereAt({2, 0, 0}, 1), CollideSphereSphere, TestSphereSphere, 1, 1,
     {-1, 0, 0}, 0.0f, true, {1, 0, 0}},
    {"spheres coincident", SphereAt({1, 2, 3}, 1), SphereAt({1, 2, 3}, 0.5f), CollideSphereSphere, TestSphereSphere, 1,
     1, {1, 0, 0}, 1.5f, true, {1, 2, 3}},
    {"spheres overlapping", SphereAt({0, 0, 0}, 1), SphereAt({0, 1.5f, 0}, 1), CollideSphereSphere, TestSphereSphere,
     1, 1, {0, -1, 0}, 0.5f, true, {0, 0.75f, 0}},

    {"sphere at box centre", SphereAt({0, 0, 0}, 0.5f), BoxAt({0, 0, 0}, {2, 2, 2}), CollideSphereBox, TestSphereBox, 1,
     1, {-1, 0, 0}, 1.5f, true, {0, 0, 0}},
    {"sphere inside long box: largest coordinate wins", SphereAt({9.5f, 0.9f, 0}, 0.25f), BoxAt({0, 0, 0}, {20, 2, 2}),
     CollideSphereBox, TestSphereBox, 1, 1, {1, 0, 0}, 0.75f, true, {9.5f, 0.9f, 0}},
    {"sphere touching box face", SphereAt({0, 0, 1.5f}, 0.5f), BoxAt({0, 0, 0}, {2, 2, 2}), CollideSphereBox,
     TestSphereBox, 1, 1, {0, 0, 1}, 0.0f, true, {0, 0, 1}},
    {"sphere off box face", SphereAt({0, 0, 1.6f}, 0.5f), BoxAt({0, 0, 0}, {2, 2, 2}), CollideSphereBox, TestSphereBox,
     1, 0},
    {"sphere at box edge", SphereAt({1.5f, 1.5f, 0}, 1), BoxAt({0, 0, 0}, {2, 2, 2}), CollideSphereBox, TestSphereBox, 1,
     1, {kR2, kR2, 0}, 1.0f - 0.70710678f, true, {1, 1, 0}},
    {"sphere at face of box rotated 30 deg (rows)", SphereAt({2.2f * kC30, 2.2f * kS30, 0}, 0.5f),
     BoxAt({0, 0, 0}, {4, 2, 2}, 0.5235988f), CollideSphereBox, TestSphereBox, 1, 1, {kC30, kS30, 0}, 0.3f, true,
     {2 * kC30, 2 * kS30, 0}},
    {"sphere a hair outside a face", SphereAt({0, 0, 1.0000001f}, 0.5f), BoxAt({0, 0, 0}, {2, 2, 2}), CollideSphereBox,
     TestSphereBox, 1, 1, {0, 0, 1}, 0.5f},

    {"sphere above plane", SphereAt({0, 0, 0.6f}, 0.5f), PlaneOf({0, 0, 1}, 0), CollideSpherePlane, TestSpherePlane, 1,
     0},
    {"sphere in plane", SphereAt({0, 0, 0.3f}, 0.5f), PlaneOf({0, 0, 1}, 0), CollideSpherePlane, TestSpherePlane, 1, 1,
     {0, 0, 1}, 0.2f, true, {0, 0, -0.2f}},
    {"sphere touching plane", SphereAt({0, 0, 1.5f}, 0.5f), PlaneOf({0, 0, 1}, 1), CollideSpherePlane, TestSpherePlane,
     1, 1, {0, 0, 1}, 0.0f},
    {"sphere below plane", SphereAt({0, 0, -5}, 0.5f), PlaneOf({0, 0, 1}, 0), CollideSpherePlane, TestSpherePlane, 1, 1,
     {0, 0, 1}, 5.5f},

    {"box above plane", BoxAt({0, 0, 1.1f}, {2, 2, 2}), PlaneOf({0, 0, 1}, 0), CollideBoxPlane, TestBoxPlane, 3, 0},
    {"box touching plane", BoxAt({0, 0, 1}, {2, 2, 2}), PlaneOf({0, 0, 1}, 0), CollideBoxPlane, TestBoxPlane, 1, 1,
     {0, 0, 1}, 0.0f},
    {"box turned about Z, sunk 0.1, max 1", BoxAt({0, 0, 0.9f}, {2, 2, 2}, 0.7853982f), PlaneOf({0, 0, 1}, 0), CollideBoxPlane,
     TestBoxPlane, 1, 1, {0, 0, 1}, 0.1f},

    {"ray down onto plane", RayAt({0, 0, 5}, {0, 0, -1}, 10), PlaneOf({0, 0, 1}, 0), CollideRayPlane, TestRayPlane, 1,
     1, {0, 0, 1}, 5.0f, true, {0, 0, 0}},
    {"ray up from below plane", RayAt({1, 0, -2}, {0, 0, 1}, 10), PlaneOf({0, 0, 1}, 0), CollideRayPlane, TestRayPlane,
     1, 1, {0, 0, -1}, 2.0f, true, {1, 0, 0}},
    {"ray in plane, parallel", RayAt({0, 0, 0}, {1, 0, 0}, 10), PlaneOf({0, 0, 1}, 0), CollideRayPlane, TestRayPlane, 1,
     0},
    {"ray starting on plane", RayAt({0, 0, 0}, {0, 0.6f, 0.8f}, 10), PlaneOf({0, 0, 1}, 0), CollideRayPlane,
     TestRayPlane, 1, 1, {0, 0, 1}, 0.0f, true, {0, 0, 0}},
    {"ray hit exactly at its length", RayAt({0, 0, 5}, {0, 0, -1}, 5), PlaneOf({0, 0, 1}, 0), CollideRayPlane,
     TestRayPlane, 1, 1, {0, 0, 1}, 5.0f},
    {"ray hit beyond its length", RayAt({0, 0, 5}, {0, 0, -1}, 4.999f), PlaneOf({0, 0, 1}, 0), CollideRayPlane,
     TestRayPlane, 1, 0},
    {"ray pointing away from plane", RayAt({0, 0, 5}, {0, 0, 1}, 100), PlaneOf({0, 0, 1}, 0), CollideRayPlane,
     TestRayPlane, 1, 0},

    {"ray onto sphere", RayAt({0, 0, 5}, {0, 0, -1}, 10), SphereAt({0, 0, 0}, 1), CollideRaySphere, TestRaySphere, 1, 1,
     {0, 0, 1}, 4.0f, true, {0, 0, 1}},
    {"ray from inside sphere", RayAt({0, 0, 0.5f}, {0, 0, 1}, 10), SphereAt({0, 0, 0}, 1), CollideRaySphere,
     TestRaySphere, 1, 1, {0, 0, -1}, 0.5f, true, {0, 0, 1}},
    {"ray leaving sphere surface", RayAt({0, 0, 1}, {0, 0, 1}, 10), SphereAt({0, 0, 0}, 1), CollideRaySphere,
     TestRaySphere, 1, 1, {0, 0, 1}, 0.0f, true, {0, 0, 1}},
    {"ray missing sphere", RayAt({0, 1.01f, 5}, {0, 0, -1}, 10), SphereAt({0, 0, 0}, 1), CollideRaySphere,
     TestRaySphere, 1, 0},
    {"ray too short for sphere", RayAt({0, 0, 5}, {0, 0, -1}, 3.9f), SphereAt({0, 0, 0}, 1), CollideRaySphere,
     TestRaySphere, 1, 0},
    {"sphere behind ray", RayAt({0, 0, 5}, {0, 0, 1}, 10), SphereAt({0, 0, 0}, 1), CollideRaySphere, TestRaySphere, 1,
     0},

    {"ray onto box", RayAt({0, 0, 5}, {0, 0, -1}, 10), BoxAt({0, 0, 0}, {2, 2, 2}), CollideRayBox, TestRayBox, 1, 1,
     {0, 0, 1}, 4.0f, true, {0, 0, 1}},
    {"ray from inside box takes the exit", RayAt({0, 0, 0}, {1, 0, 0}, 10), BoxAt({0, 0, 0}, {2, 2, 2}), CollideRayBox,
     TestRayBox, 1, 1, {-1, 0, 0}, 1.0f, true, {1, 0, 0}},
    {"ray onto box rotated 30 deg (rows)", RayAt({5 * kC30, 5 * kS30, 0}, {-kC30, -kS30, 0}, 10),
     BoxAt({0, 0, 0}, {4, 2, 2}, 0.5235988f), CollideRayBox, TestRayBox, 1, 1, {kC30, kS30, 0}, 3.0f},
    {"ray past box", RayAt({0, 1.01f, 5}, {0, 0, -1}, 10), BoxAt({0, 0, 0}, {2, 2, 2}), CollideRayBox, TestRayBox, 1, 0},
    {"ray away from box", RayAt({0, 0, 5}, {0, 0, 1}, 10), BoxAt({0, 0, 0}, {2, 2, 2}), CollideRayBox, TestRayBox, 1, 0},
    {"box beyond ray length", RayAt({0, 0, 5}, {0, 0, -1}, 3.99f), BoxAt({0, 0, 0}, {2, 2, 2}), CollideRayBox,
     TestRayBox, 1, 0},
};

TEST(PrimitivePairs, CaseTable)
{
    for (const PairCase& pc : kCases) {
        SCOPED_TRACE(pc.Name);
        const Built a(pc.A), b(pc.B);
        CollisionContact c[8];
        const int n = pc.Fn(a.Obj, b.Obj, pc.Max, c);
        // A wrong count ends the whole test, so later rows don't run; the checks below index the
        // array by this count.
        ASSERT_EQ(n, pc.Count);
        if (pc.TestFn) {
            // Exact touching counts as overlap: rows of depth 0 expect one contact, so the test
            // function must return true for them too.
            EXPECT_EQ(pc.TestFn(a.Obj, b.Obj), n > 0);
        }
        if (n == 0)
            continue;
        // In "sphere a hair outside a face" the gap between centre and face is only about 1e-7,
        // and the normal must still come out as a unit +Z.
        EXPECT_TRUE(VecNear(c[0].Normal, pc.Normal));
        EXPECT_NEAR(c[0].Depth, pc.Depth, 1e-4f);
        if (pc.CheckPos) {
            EXPECT_TRUE(VecNear(c[0].Position, pc.Pos));
        }
        for (int k = 0; k < n; ++k) {
            EXPECT_EQ(c[k].Object1, a.Obj);
            EXPECT_EQ(c[k].Object2, b.Obj);
            EXPECT_NEAR(c[k].Normal.GetLength(), 1.0f, 1e-5f);
        }
    }
}

TEST(PrimitivePairs, BoxPlaneCornersAlongTheFlatEdges)
{
    const Built box(BoxAt({0, 0, 0.9f}, {2, 2, 2})), plane(PlaneOf({0, 0, 1}, 0));
    CollisionContact c[8];
    // Resting flat: the deepest corner, then the corners along the two edges of zero projection.
    ASSERT_EQ(CollideBoxPlane(box.Obj, plane.Obj, 5, c), 3);
    // All four bottom corners are equally deep, yet the one diagonally opposite the first, (-1,
    // -1), is not reported even with room for five. The order of the three is part of the check.
    EXPECT_TRUE(VecNear(c[0].Position, {1, 1, -0.1f}));
    EXPECT_TRUE(VecNear(c[1].Position, {1, -1, -0.1f}));
    EXPECT_TRUE(VecNear(c[2].Position, {-1, 1, -0.1f}));
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(c[k].Depth, 0.1f, 1e-5f);
    // A smaller capacity shortens the result to exactly that many contacts.
    ASSERT_EQ(CollideBoxPlane(box.Obj, plane.Obj, 2, c), 2);
    ASSERT_EQ(CollideBoxPlane(box.Obj, plane.Obj, 1, c), 1);

    // Tilted about X: one corner below, the edges through it climb out of the plane.
    Matrix tilted = Placed({0, 0, 1.3f}, 0.6f, 0.0f, 0.0f);
    const CollisionBox tiltedBox(&tilted, {2, 2, 2});
    // The lowest point is 1.3 - (cos 0.6 + sin 0.6), about -0.09, so the box dips just below the
    // plane.
    const int n = CollideBoxPlane(&tiltedBox, plane.Obj, 3, c);
    ASSERT_GE(n, 1);
    // The deepest corner is the lowest corner of the box.
    float lowest = 1e9f;
    // Bits 0, 1 and 2 of i pick the signs of x, y and z: i = 5 gives (1, -1, 1). This finds the
    // lowest corner without using the function under test.
    for (int i = 0; i < 8; ++i) {
        const Vector3 local((i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f);
        lowest = std::fmin(lowest, tilted.TransformPoint(local).z);
    }
    // Only z is compared: turning about X keeps the box's X edges level, so two corners share the
    // lowest height.
    EXPECT_NEAR(c[0].Position.z, lowest, 1e-5f);
    EXPECT_NEAR(c[0].Depth, -lowest, 1e-5f);
}

TEST(PrimitivePairs, RayBoxWithoutDirection)
{
    Matrix frame;  // the third column is all zero: no direction
    frame.m[2][2] = 0.0f;
    // The origin is 4 above the box's top, within the ray's length of 10. Pointing down it would
    // hit, as in "ray onto box", so the position alone doesn't explain a miss.
    frame.SetRow(3, {0, 0, 5});
    const CollisionRay ray(&frame, 10.0f);
    const Built box(BoxAt({0, 0, 0}, {2, 2, 2}));
    CollisionContact c[1];
    EXPECT_EQ(CollideRayBox(&ray, box.Obj, 1, c), 0);
    EXPECT_FALSE(TestRayBox(&ray, box.Obj));
}

TEST(PrimitivePairs, RotatedBoxesReadTheSameEverywhere)
{
    // Every box function reads the axes from the rows: a sphere, a ray and a plane agree on
    // where the rotated box's face is.
    const Built box(BoxAt({0, 0, 0}, {4, 1, 1}, 0.5235988f));
    // The box reaches 2 along this axis. Were its axes read from the columns, it would be turned
    // the other way and reach only about 1.43 here, so the sphere, the ray and the plane below
    // would all miss it.
    const Vector3 axis(kC30, kS30, 0);
    // The sphere's near side is at 2.4 - 0.5 = 1.9, which is 0.1 inside the face at 2.
    const Built sphere(SphereAt(axis * 2.4f, 0.5f));
    // Runs back from 2.4 to 1.4 and so crosses the face at 2 after 0.4.
    const Built ray(RayAt(axis * 2.4f, -axis, 1.0f));
    CollisionContact c[3];
    ASSERT_EQ(CollideSphereBox(sphere.Obj, box.Obj, 1, c), 1);
    EXPECT_NEAR(c[0].Depth, 0.1f, 1e-4f);
    ASSERT_EQ(CollideRayBox(ray.Obj, box.Obj, 1, c), 1);
    EXPECT_NEAR(c[0].Depth, 0.4f, 1e-4f);
    const Built plane(PlaneOf(-axis, -1.9f));  // solid side beyond 1.9 along the axis
    ASSERT_TRUE(TestBoxPlane(box.Obj, plane.Obj));
    ASSERT_EQ(CollideBoxPlane(box.Obj, plane.Obj, 1, c), 1);
    // The box's end at 2 goes 0.1 past the plane at 1.9, the same depth as for the sphere.
    EXPECT_NEAR(c[0].Depth, 0.1f, 1e-4f);
}

}  // namespace
}  // namespace Zint
