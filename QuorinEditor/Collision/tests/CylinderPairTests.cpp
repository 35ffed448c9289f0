/*
 * Runs the pair functions that take a capsule, against spheres, boxes, planes, rays and other
 * capsules, and compares their contacts with hand-worked answers. Most answers sit in one table:
 * each row describes two shapes by value, and a single loop builds them, calls the row's function
 * and checks the count and the first contact. Separate tests cover what a row cannot express: the
 * second contact of a pair, the effect of lowering the contact limit, and an axis index outside
 * the matrix rows.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "Collision/CollisionPairs.h"
#include "Collision/tests/CollisionTestUtil.h"
#include "Kernel/tests/ReportRecorder.h"

namespace Zint {
namespace {

using namespace Test;

// One table row. Everything after Count has a default, so a row that expects no contact stops
// there.
struct CapsuleCase {
    const char* Name;
    Shape A, B;
    CollideFunction Fn;
    // Contact limit handed to Fn, which may be larger than the Count expected back: an upright
    // capsule on a plane is allowed 2 contacts but gives 1 when its top end is clear.
    int Max;
    int Count;
    // Points from B towards A. With the capsule at the origin and the sphere at x = 2 it is (-1,
    // 0, 0).
    Vector3 Normal{};  // of the first contact
    // Overlap for solid pairs, but distance along the ray for ray rows: a ray from z = 5 down to
    // the capsule's top at z = 0.5 gives 4.5.
    float Depth = 0.0f;
    // Left false where the row does not pin the contact point; Pos then keeps its default and is
    // not compared.
    bool CheckPos = false;
    // For two round shapes this is halfway between the surfaces. In the first row the capsule ends
    // at x = 1.5 and the sphere starts at 1.4, hence 1.45.
    Vector3 Pos{};
};

// Capsule along X (axis row 0) unless stated; length is the segment between the end centres.
const CapsuleCase kCases[] = {
    {"sphere beyond the end meets the end sphere", CapsuleAt({0, 0, 0}, 0.5f, 2, 0), SphereAt({2, 0, 0}, 0.6f),
     CollideCylinderSphere, 1, 1, {-1, 0, 0}, 0.1f, true, {1.45f, 0, 0}},
    {"sphere centred on the segment", CapsuleAt({0, 0, 0}, 0.5f, 2, 0), SphereAt({0.3f, 0, 0}, 0.2f),
     CollideCylinderSphere, 1, 1, {1, 0, 0}, 0.7f, true, {0.3f, 0, 0}},
    {"sphere beside the capsule", CapsuleAt({0, 0, 0}, 0.5f, 2, 0), SphereAt({0.2f, 0.9f, 0}, 0.5f),
     CollideCylinderSphere, 1, 1, {0, -1, 0}, 0.1f, true, {0.2f, 0.45f, 0}},
    {"sphere clear of the capsule", CapsuleAt({0, 0, 0}, 0.5f, 2, 0), SphereAt({0, 1.3f, 0}, 0.5f), CollideCylinderSphere,
     1, 0},

    {"segment entering a box", CapsuleAt({0, 0, 0}, 0.3f, 4, 2), BoxAt({0, 0, 2}, {2, 2, 2}), CollideCylinderBox, 1, 1,
     {1, 0, 0}, 0.3f, true, {0, 0, 2}},
    {"segment passing through a box", CapsuleAt({0, 0.05f, 0.15f}, 0.3f, 6, 0, -0.0831f), BoxAt({0, 0, 0}, {2, 2, 2}),
     CollideCylinderBox, 1, 1, {1, 0, 0}, 0.3f},
    {"capsule lying on a box", CapsuleAt({0, 0, 1.2f}, 0.3f, 2, 0), BoxAt({0, 0, 0}, {2, 2, 2}), CollideCylinderBox, 1,
     1, {0, 0, 1}, 0.1f},
    {"capsule beside a turned box", CapsuleAt({0, 0, 0}, 0.3f, 2, 2), BoxAt({1.5f, 0, 0}, {2, 2, 2}, 0.7853982f),
     CollideCylinderBox, 1, 1, {-1, 0, 0}, 0.3f - (1.5f - std::sqrt(2.0f))},
    {"capsule clear of a box", CapsuleAt({0, 0, 1.4f}, 0.3f, 2, 0), BoxAt({0, 0, 0}, {2, 2, 2}), CollideCylinderBox, 1,
     0},

    {"end to end, touching end spheres", CapsuleAt({0, 0, 0}, 0.5f, 2, 0), CapsuleAt({3, 0, 0}, 0.5f, 2, 0),
     CollideCylinderCylinder, 2, 1, {-1, 0, 0}, 0.0f, true, {1.5f, 0, 0}},
    {"crossing capsules", CapsuleAt({0, 0, 0}, 0.5f, 4, 0), CapsuleAt({0, 0, 0.8f}, 0.5f, 4, 1),
     CollideCylinderCylinder, 2, 1, {0, 0, -1}, 0.2f, true, {0, 0, 0.4f}},
    {"parallel capsules apart", CapsuleAt({0, 0, 0}, 0.5f, 4, 0), CapsuleAt({1, 1.01f, 0}, 0.5f, 4, 0),
     CollideCylinderCylinder, 2, 0},

    {"upright on a plane, top end high", CapsuleAt({0, 0, 1.2f}, 0.5f, 2, 2), PlaneOf({0, 0, 1}, 0),
     CollideCylinderPlane, 2, 1, {0, 0, 1}, 0.3f, true, {0, 0, -0.3f}},
    {"upright on a plane, top end within radius", CapsuleAt({0, 0, 0.3f}, 0.5f, 0.4f, 2), PlaneOf({0, 0, 1}, 0),
     CollideCylinderPlane, 2, 2, {0, 0, 1}, 0.4f, true, {0, 0, -0.4f}},
    {"above a plane", CapsuleAt({0, 0, 0.6f}, 0.5f, 2, 0), PlaneOf({0, 0, 1}, 0), CollideCylinderPlane, 2, 0},

    {"ray on the axis line hits the near end", RayAt({5, 0, 0}, {-1, 0, 0}, 10), CapsuleAt({0, 0, 0}, 0.5f, 2, 0),
     CollideRayCylinder, 1, 1, {1, 0, 0}, 3.5f, true, {1.5f, 0, 0}},
    {"ray through the side", RayAt({0, 0, 5}, {0, 0, -1}, 10), CapsuleAt({0, 0, 0}, 0.5f, 2, 0), CollideRayCylinder, 1, 1,
     {0, 0, 1}, 4.5f, true, {0, 0, 0.5f}},
    {"ray past the end through the infinite cylinder", RayAt({1.3f, 0, 5}, {0, 0, -1}, 10),
     CapsuleAt({0, 0, 0}, 0.5f, 2, 0), CollideRayCylinder, 1, 1, {0.6f, 0, 0.8f}, 4.6f, true, {1.3f, 0, 0.4f}},
    {"ray well past the end", RayAt({3, 0, 5}, {0, 0, -1}, 10), CapsuleAt({0, 0, 0}, 0.5f, 2, 0), CollideRayCylinder, 1,
     0},
    {"ray from inside the capsule", RayAt({0, 0, 0}, {0, 0, 1}, 10), CapsuleAt({0, 0, 0}, 0.5f, 2, 0),
     CollideRayCylinder, 1, 1, {0, 0, -1}, 0.5f, true, {0, 0, 0.5f}},
    {"ray from inside along the axis leaves through the cap", RayAt({0, 0, 0}, {1, 0, 0}, 10),
     CapsuleAt({0, 0, 0}, 0.5f, 2, 0), CollideRayCylinder, 1, 1, {-1, 0, 0}, 1.5f, true, {1.5f, 0, 0}},
    {"ray origin beyond the end inside the infinite cylinder, pointing away", RayAt({3, 0.1f, 0}, {1, 0, 0}, 10),
     CapsuleAt({0, 0, 0}, 0.5f, 2, 0), CollideRayCylinder, 1, 0},
    {"ray parallel to the axis outside", RayAt({-5, 0.6f, 0}, {1, 0, 0}, 10), CapsuleAt({0, 0, 0}, 0.5f, 2, 0),
     CollideRayCylinder, 1, 0},
    {"ray too short for the capsule", RayAt({0, 0, 5}, {0, 0, -1}, 4.4f), CapsuleAt({0, 0, 0}, 0.5f, 2, 0),
     CollideRayCylinder, 1, 0},
};

TEST(CylinderPairs, CaseTable)
{
    for (const CapsuleCase& cc : kCases) {
        SCOPED_TRACE(cc.Name);
        // Each Built owns the matrix and object its Obj points at, so both must outlive the call
        // and the checks on the contacts.
        const Built a(cc.A), b(cc.B);
        // Larger than any Max in the table, so no row can write past the array.
        CollisionContact c[4];
        const int n = cc.Fn(a.Obj, b.Obj, cc.Max, c);
        // A wrong count ends the whole test here, because the checks below would read contacts
        // that were not written.
        ASSERT_EQ(n, cc.Count);
        if (n == 0)
            continue;
        EXPECT_TRUE(VecNear(c[0].Normal, cc.Normal));
        EXPECT_NEAR(c[0].Depth, cc.Depth, 1e-4f);
        if (cc.CheckPos) {
            EXPECT_TRUE(VecNear(c[0].Position, cc.Pos));
        }
        // All contacts, not just the first, must name the objects in the order of the call.
        for (int k = 0; k < n; ++k) {
            EXPECT_EQ(c[k].Object1, a.Obj);
            EXPECT_EQ(c[k].Object2, b.Obj);
        }
    }
}

// Both contacts lie halfway between the axes, at y = 0.45, with depth 0.5 + 0.5 - 0.9 = 0.1.
TEST(CylinderPairs, ParallelCapsulesGiveTheEndsOfTheOverlap)
{
    // Segments [-2, 2] and [-1, 3] along X, 0.9 apart: the overlap runs from x = -1 to x = 2.
    const Built c1(CapsuleAt({0, 0, 0}, 0.5f, 4, 0));
    // A half turn about Z reverses the second capsule's axis but leaves its segment on the same
    // points, so positions and their order must not change.
    for (float turn : {0.0f, 3.1415927f}) {  // opposite axis directions behave the same
        SCOPED_TRACE(turn);
        const Built c2(CapsuleAt({1, 0.9f, 0}, 0.5f, 4, 0, turn));
        CollisionContact c[2];
        ASSERT_EQ(CollideCylinderCylinder(c1.Obj, c2.Obj, 2, c), 2);
        EXPECT_TRUE(VecNear(c[0].Position, {-1, 0.45f, 0}));
        EXPECT_TRUE(VecNear(c[1].Position, {2, 0.45f, 0}));
        for (const CollisionContact& k : c) {
            EXPECT_TRUE(VecNear(k.Normal, {0, -1, 0}));
            EXPECT_NEAR(k.Depth, 0.1f, 1e-5f);
            EXPECT_EQ(k.Object2, c2.Obj);
        }
        // With room for one contact the function returns the middle of the overlap, (-1 + 2) / 2 =
        // 0.5, not the first of the two ends.
        ASSERT_EQ(CollideCylinderCylinder(c1.Obj, c2.Obj, 1, c), 1);
        EXPECT_TRUE(VecNear(c[0].Position, {0.5f, 0.45f, 0}));
    }
}

TEST(CylinderPairs, LyingFlatOnAPlaneGivesTwoEqualContacts)
{
    // The axis is 0.4 above the plane and the radius is 0.5, so both end spheres reach 0.1 below
    // it.
    const Built cap(CapsuleAt({0, 0, 0.4f}, 0.5f, 2, 0)), plane(PlaneOf({0, 0, 1}, 0));
    CollisionContact c[2];
    ASSERT_EQ(CollideCylinderPlane(cap.Obj, plane.Obj, 2, c), 2);
    EXPECT_NEAR(c[0].Depth, 0.1f, 1e-5f);
    EXPECT_NEAR(c[1].Depth, 0.1f, 1e-5f);
    // The contacts are one segment length apart. The absolute value leaves open which end comes
    // first.
    EXPECT_NEAR(std::fabs(c[0].Position.x - c[1].Position.x), 2.0f, 1e-5f);
    ASSERT_EQ(CollideCylinderPlane(cap.Obj, plane.Obj, 1, c), 1);
}

// Axis selects a matrix row, 0 to 2, so 3 must give no contacts and at least one reported error.
TEST(CylinderPairs, BadAxisIsRefused)
{
    // Has to exist before the calls below, so that their error reports are collected and can be
    // counted.
    Zint::Test::ScopedCollect reports;
    Matrix at;
    const CollisionCylinder bad(&at, 0.5f, 2.0f, 3);
    const Built sphere(SphereAt({0, 0, 0}, 1));
    CollisionContact c[2];
    EXPECT_EQ(CollideCylinderSphere(&bad, sphere.Obj, 2, c), 0);
    EXPECT_EQ(CollideCylinderCylinder(&bad, &bad, 2, c), 0);
    EXPECT_GT(reports.Errors(), 0);
}

}  // namespace
}  // namespace Zint
