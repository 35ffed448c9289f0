/*
 * Checks the tables that map two class ids to a pair function, and the Collide and CollideTest
 * calls that go through them. An entry holds a function and a Swapped flag, which tells the caller
 * that the function expects the two objects in the opposite order. Contacts, yes/no tests and face
 * queries are looked up separately, so the same pair can have a different native order in each.
 * The tables are shared by the whole process, which is why the fixture rebuilds them around every
 * test.
 */
#include <gtest/gtest.h>

#include "Collision/CollisionDispatch.h"
#include "Collision/CollisionPairs.h"
#include "Collision/MeshContacts.h"
#include "Collision/RayCollider.h"
#include "Collision/tests/CollisionTestUtil.h"
#include "Kernel/tests/ReportRecorder.h"

namespace Zint {
namespace {

using Test::Placed;
using Test::VecNear;

// Rebuilds the tables before each test, for a known start, and again afterwards, so that entries
// registered by a test do not reach tests that run later.
class Dispatch : public ::testing::Test {
protected:
    void SetUp() override { InitCollision(); }
    void TearDown() override { InitCollision(); }
};

int FakeCollide(const CollisionObject*, const CollisionObject*, int, CollisionContact*) { return 0; }
int OtherCollide(const CollisionObject*, const CollisionObject*, int, CollisionContact*) { return 0; }

TEST_F(Dispatch, RegisteredPairsServeBothOrders)
{
    // First and Second are in the order in which Fn expects its arguments.
    struct Pair {
        int First, Second;
        CollideFunction Fn;
    };
    const Pair pairs[] = {
        {COLOBJ_CLASSID_BOX, COLOBJ_CLASSID_BOX, CollideBoxBox},
        {COLOBJ_CLASSID_BOX, COLOBJ_CLASSID_PLANE, CollideBoxPlane},
        {COLOBJ_CLASSID_SPHERE, COLOBJ_CLASSID_SPHERE, CollideSphereSphere},
        {COLOBJ_CLASSID_SPHERE, COLOBJ_CLASSID_BOX, CollideSphereBox},
        {COLOBJ_CLASSID_SPHERE, COLOBJ_CLASSID_PLANE, CollideSpherePlane},
        {COLOBJ_CLASSID_RAY, COLOBJ_CLASSID_PLANE, CollideRayPlane},
        {COLOBJ_CLASSID_RAY, COLOBJ_CLASSID_SPHERE, CollideRaySphere},
        {COLOBJ_CLASSID_RAY, COLOBJ_CLASSID_BOX, CollideRayBox},
        {COLOBJ_CLASSID_RAY, COLOBJ_CLASSID_CYLINDER, CollideRayCylinder},
        {COLOBJ_CLASSID_CYLINDER, COLOBJ_CLASSID_CYLINDER, CollideCylinderCylinder},
        {COLOBJ_CLASSID_CYLINDER, COLOBJ_CLASSID_SPHERE, CollideCylinderSphere},
        {COLOBJ_CLASSID_CYLINDER, COLOBJ_CLASSID_BOX, CollideCylinderBox},
        {COLOBJ_CLASSID_CYLINDER, COLOBJ_CLASSID_PLANE, CollideCylinderPlane},
        {COLOBJ_CLASSID_MESH, COLOBJ_CLASSID_BOX, CollideMeshBox},
        {COLOBJ_CLASSID_SPHERE, COLOBJ_CLASSID_MESH, CollideSphereMeshContacts},
        {COLOBJ_CLASSID_RAY, COLOBJ_CLASSID_MESH, CollideRayMeshContacts},
        {COLOBJ_CLASSID_MESH, COLOBJ_CLASSID_CYLINDER, CollideMeshCylinder},
    };
    for (const Pair& p : pairs) {
        const CollideEntry direct = GetCollideEntry(p.First, p.Second);
        EXPECT_EQ(direct.Function, p.Fn) << p.First << "," << p.Second;
        EXPECT_FALSE(direct.Swapped);
        // A pair of equal kinds has a single table cell, so there is no mirrored entry to look up.
        if (p.First != p.Second) {
            // The reversed lookup must find the same function and ask for the arguments to be
            // exchanged.
            const CollideEntry mirrored = GetCollideEntry(p.Second, p.First);
            EXPECT_EQ(mirrored.Function, p.Fn);
            EXPECT_TRUE(mirrored.Swapped);
        }
    }
    // Pairs without a function, and cylinders, which have no overlap tests.
    const int none[][2] = {{COLOBJ_CLASSID_PLANE, COLOBJ_CLASSID_PLANE}, {COLOBJ_CLASSID_PLANE, COLOBJ_CLASSID_MESH},
                           {COLOBJ_CLASSID_MESH, COLOBJ_CLASSID_MESH},   {COLOBJ_CLASSID_RAY, COLOBJ_CLASSID_RAY},
                           {0, COLOBJ_CLASSID_SPHERE},                   {7, 7}};
    for (const auto& p : none)
        EXPECT_EQ(GetCollideEntry(p[0], p[1]).Function, nullptr) << p[0] << "," << p[1];
    // Goes through all ids with the cylinder in either place, so a test function added for
    // cylinders fails here until this expectation is changed.
    for (int other = 0; other < COLOBJ_NUMOBJECTS; ++other) {
        EXPECT_EQ(GetTestEntry(COLOBJ_CLASSID_CYLINDER, other).Function, nullptr);
        EXPECT_EQ(GetTestEntry(other, COLOBJ_CLASSID_CYLINDER).Function, nullptr);
    }
    EXPECT_EQ(GetTestEntry(COLOBJ_CLASSID_BOX, COLOBJ_CLASSID_SPHERE).Function, TestSphereBox);
    EXPECT_TRUE(GetTestEntry(COLOBJ_CLASSID_BOX, COLOBJ_CLASSID_SPHERE).Swapped);
    // The mesh-box test is called with the box first.
    EXPECT_EQ(GetTestEntry(COLOBJ_CLASSID_MESH, COLOBJ_CLASSID_BOX).Function, TestBoxMesh);
    // Contacts for this pair are registered mesh first, as the table above shows, but the yes/no
    // test takes the box first. Here it is therefore the (mesh, box) lookup that is swapped.
    EXPECT_TRUE(GetTestEntry(COLOBJ_CLASSID_MESH, COLOBJ_CLASSID_BOX).Swapped);
    EXPECT_EQ(GetTestEntry(COLOBJ_CLASSID_RAY, COLOBJ_CLASSID_MESH).Function, TestRayMesh);
    EXPECT_EQ(GetFaceQueryEntry(COLOBJ_CLASSID_BOX, COLOBJ_CLASSID_MESH).Function, QueryBoxMeshFaces);
    EXPECT_EQ(GetFaceQueryEntry(COLOBJ_CLASSID_MESH, COLOBJ_CLASSID_RAY).Function, QueryRayMeshFaces);
    EXPECT_TRUE(GetFaceQueryEntry(COLOBJ_CLASSID_MESH, COLOBJ_CLASSID_RAY).Swapped);
}

// Compares a direct call in the function's own order with a dispatched call in the reverse order.
TEST_F(Dispatch, SwappedPairNegatesNormalsAndExchangesObjects)
{
    // The sphere's centre is 1.2 up and its radius 0.5, while the slightly turned box reaches
    // about 1 up, so they overlap in one contact.
    const Matrix sphereAt = Placed({0.0f, 0.0f, 1.2f});
    const Matrix boxAt = Placed({0.1f, 0.0f, 0.0f}, 0.2f, 0.1f, 0.3f);
    const CollisionSphere sphere(&sphereAt, 0.5f);
    const CollisionBox box(&boxAt, {2.0f, 2.0f, 2.0f});

    CollisionContact direct[4], viaDispatch[4];
    const int n = CollideSphereBox(&sphere, &box, 4, direct);
    ASSERT_EQ(n, 1);
    ASSERT_EQ(Collide(&box, &sphere, 4, viaDispatch), 1);
    // Zero tolerance: the swap may only flip the sign of the normal, so the numbers must match
    // exactly. Position and depth do not depend on the order.
    EXPECT_TRUE(VecNear(viaDispatch[0].Normal, -direct[0].Normal, 0.0f));
    EXPECT_TRUE(VecNear(viaDispatch[0].Position, direct[0].Position, 0.0f));
    EXPECT_EQ(viaDispatch[0].Depth, direct[0].Depth);
    // The contact names the objects as the caller passed them, not as the pair function received
    // them.
    EXPECT_EQ(viaDispatch[0].Object1, &box);
    EXPECT_EQ(viaDispatch[0].Object2, &sphere);

    // Sphere-sphere is registered in its own order: contacts come back as written.
    const Matrix otherAt = Placed({0.5f, 0.0f, 1.0f});
    const CollisionSphere other(&otherAt, 0.5f);
    ASSERT_EQ(CollideSphereSphere(&sphere, &other, 1, direct), 1);
    ASSERT_EQ(Collide(&sphere, &other, 1, viaDispatch), 1);
    EXPECT_TRUE(VecNear(viaDispatch[0].Normal, direct[0].Normal, 0.0f));
    EXPECT_EQ(viaDispatch[0].Object1, &sphere);

    // Tests are always called in their own order.
    EXPECT_TRUE(CollideTest(&box, &sphere));
    // The direct call has the sphere first, so equal answers show that the swap is made for tests
    // too.
    EXPECT_EQ(CollideTest(&box, &sphere), TestSphereBox(&sphere, &box));
}

TEST_F(Dispatch, ZeroMaximumUnregisteredAndBadInput)
{
    CollisionContact c[2];
    // A limit of 0 is answered with 0 even when both objects and the contact array are null.
    EXPECT_EQ(Collide(nullptr, nullptr, 0, nullptr), 0);

    const CollisionPlane p1({0, 0, 1}, 0.0f), p2({0, 0, 1}, 1.0f);
    // A bare object with the mesh id is enough, since neither pair it is used in has a function
    // that would read mesh data.
    const CollisionObject mesh(COLOBJ_CLASSID_MESH);
    EXPECT_EQ(Collide(&p1, &p2, 2, c), 0);
    EXPECT_EQ(Collide(&p1, &mesh, 2, c), 0);
    EXPECT_EQ(Collide(&mesh, &mesh, 2, c), 0);
    EXPECT_FALSE(CollideTest(&p1, &p2));

    Zint::Test::ScopedCollect reports;
    // One id above the table range and one below it; each must end in 0 or false instead of
    // indexing the tables.
    CollisionObject bogus(9);
    CollisionObject negative(-3);
    EXPECT_EQ(Collide(&bogus, &p1, 2, c), 0);
    EXPECT_EQ(Collide(&p1, &negative, 2, c), 0);
    EXPECT_FALSE(CollideTest(&negative, &p1));
    EXPECT_EQ(Collide(&p1, nullptr, 2, c), 0);
    EXPECT_EQ(Collide(&p1, &p2, 2, nullptr), 0);
    EXPECT_FALSE(CollideTest(nullptr, &p1));
    EXPECT_TRUE(reports.Saw("o1->ClassID<COLOBJ_NUMOBJECTS"));

    // A pair function handed the wrong kinds reports and writes nothing.
    const Matrix at = Placed({0, 0, 0});
    const CollisionSphere sphere(&at, 1.0f);
    // Called directly, so the dispatcher has not matched the kinds and the function has to check
    // them itself.
    EXPECT_EQ(CollideBoxBox(&sphere, &sphere, 2, c), 0);
    EXPECT_TRUE(reports.Saw("o1->ClassID == COLOBJ_CLASSID_BOX"));
    // A sphere without a matrix has no position, and the result is no contacts.
    const CollisionSphere unplaced(nullptr, 1.0f);
    EXPECT_EQ(Collide(&unplaced, &sphere, 2, c), 0);
}

TEST_F(Dispatch, FirstRegistrationWinsAndMirrorsOnce)
{
    // The first call fills (0, 7) and its mirror (7, 0). The second finds its cell taken, and so
    // does the third, which tries to claim the mirror as its own order.
    SetCollideFunction(FakeCollide, 0, 7);
    SetCollideFunction(OtherCollide, 0, 7);
    SetCollideFunction(OtherCollide, 7, 0);
    EXPECT_EQ(GetCollideEntry(0, 7).Function, FakeCollide);
    EXPECT_FALSE(GetCollideEntry(0, 7).Swapped);
    EXPECT_EQ(GetCollideEntry(7, 0).Function, FakeCollide);
    EXPECT_TRUE(GetCollideEntry(7, 0).Swapped);

    // With equal ids the cell is its own mirror, and it must stay unswapped.
    SetCollideFunction(FakeCollide, 7, 7);
    EXPECT_EQ(GetCollideEntry(7, 7).Function, FakeCollide);
    EXPECT_FALSE(GetCollideEntry(7, 7).Swapped);

    // Already registered: nothing changes.
    SetCollideFunction(OtherCollide, COLOBJ_CLASSID_SPHERE, COLOBJ_CLASSID_BOX);
    EXPECT_EQ(GetCollideEntry(COLOBJ_CLASSID_SPHERE, COLOBJ_CLASSID_BOX).Function, CollideSphereBox);

    Zint::Test::ScopedCollect reports;
    // Both indices are out of range, 7 being the last valid id, and both are reported: the first
    // failed check does not hide the second.
    SetCollideFunction(FakeCollide, -1, 8);
    EXPECT_TRUE(reports.Saw("i>=0 && i < COLOBJ_NUMOBJECTS"));
    EXPECT_TRUE(reports.Saw("j>=0 && j < COLOBJ_NUMOBJECTS"));

    // Running the start-up again rebuilds the same tables.
    InitCollision();
    // The entry added above is gone, so start-up clears the tables and does not merely add to
    // them.
    EXPECT_EQ(GetCollideEntry(0, 7).Function, nullptr);
    EXPECT_EQ(GetCollideEntry(COLOBJ_CLASSID_SPHERE, COLOBJ_CLASSID_BOX).Function, CollideSphereBox);
}

// Answers 7 for names starting with 'm' and 1 otherwise, null included. A 7 therefore shows that
// the name reached the hook, and neither answer can be mistaken for the 0 given without a hook.
int SurfaceOf(const char* name) { return name && name[0] == 'm' ? 7 : 1; }

TEST_F(Dispatch, MaterialHook)
{
    EXPECT_EQ(CallCollisionCallback("metal"), 0);
    SetCollisionCallback(SurfaceOf);
    EXPECT_EQ(CallCollisionCallback("metal"), 7);
    // Null removes the hook, which also keeps it from staying installed for later tests.
    SetCollisionCallback(nullptr);
    EXPECT_EQ(CallCollisionCallback("metal"), 0);
}

}  // namespace
}  // namespace Zint
