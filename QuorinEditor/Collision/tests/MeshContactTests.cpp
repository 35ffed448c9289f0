#include <cmath>

#include <gtest/gtest.h>

#include "Collision/CollisionDispatch.h"
#include "Collision/CollisionMesh.h"
#include "Collision/MeshContacts.h"
#include "Collision/tests/CollisionTestUtil.h"
#include "Kernel/tests/ReportRecorder.h"

namespace Zint {
namespace {

using namespace Test;

// A quad of two faces over [-5, 5]^2 at z = 0 facing +Z (diagonal through the origin), and a
// big triangle far off so that the mesh has a tree.
struct Floor {
    std::vector<Vector3> Verts = {{-5, -5, 0}, {5, -5, 0}, {5, 5, 0}, {-5, 5, 0}, {50, 50, 0}, {60, 50, 0}, {50, 60, 0}};
    std::vector<uint16_t> Faces = {0, 1, 2, 0, 2, 3, 4, 5, 6};
    CollisionMesh Mesh;
    Floor() { Mesh.Build(3, Faces.data(), uint32_t(Verts.size()), Verts.data(), false, true, 0); }
};

class MeshContacts : public ::testing::Test {
protected:
    void SetUp() override { InitCollision(); }
};

TEST_F(MeshContacts, BoxRestingOnALargeFace)
{
    // One big face under the whole box.
    std::vector<Vector3> v = {{-10, -10, 0}, {10, -10, 0}, {0, 10, 0}, {50, 50, 0}, {60, 50, 0}, {50, 60, 0}};
    std::vector<uint16_t> f = {0, 1, 2, 3, 4, 5};
    CollisionMesh mesh;
    ASSERT_TRUE(mesh.Build(2, f.data(), uint32_t(v.size()), v.data(), false, true, 0));
    const Built box(BoxAt({0, 0, 0.9f}, {2, 2, 2}));
    CollisionContact c[8];
    ASSERT_EQ(Collide(&mesh, box.Obj, 8, c), 4);
    for (const CollisionContact& k : c) {
        if (&k == c + 4)
            break;
        EXPECT_TRUE(VecNear(k.Normal, {0, 0, -1}));
        EXPECT_NEAR(k.Depth, 0.1f, 1e-5f);
        EXPECT_NEAR(std::fabs(k.Position.x), 1.0f, 1e-5f);
        EXPECT_EQ(k.Object1, &mesh);
        EXPECT_EQ(k.Object2, box.Obj);
    }
    CollisionContact swapped[8];
    ASSERT_EQ(Collide(box.Obj, &mesh, 8, swapped), 4);
    EXPECT_TRUE(VecNear(swapped[0].Normal, {0, 0, 1}));
    EXPECT_EQ(swapped[0].Object1, box.Obj);
    EXPECT_TRUE(CollideTest(box.Obj, &mesh));
    EXPECT_TRUE(CollideTest(&mesh, box.Obj));

    Vector3 normals[4];
    const FaceQueryEntry q = GetFaceQueryEntry(COLOBJ_CLASSID_BOX, COLOBJ_CLASSID_MESH);
    ASSERT_EQ(q.Function(box.Obj, &mesh, 4, normals), 1);
    EXPECT_TRUE(VecNear(normals[0], {0, 0, 1}));

    // A full array takes nothing more; a box above the mesh touches nothing.
    ASSERT_EQ(Collide(&mesh, box.Obj, 2, c), 2);
    const Built above(BoxAt({0, 0, 1.5f}, {2, 2, 2}));
    EXPECT_EQ(Collide(&mesh, above.Obj, 8, c), 0);
    EXPECT_FALSE(CollideTest(above.Obj, &mesh));
}

TEST_F(MeshContacts, BoxOnAnEdgeAndTurnedBoxes)
{
    Floor floor;
    // A box turned 45 deg about X rests on its edge: contacts along that edge, all pointing down.
    const float r2 = std::sqrt(2.0f);
    // (Its footprint stays inside one face, away from the quad's inner edge.)
    Matrix turned = Placed({2.5f, -2.5f, r2 - 0.05f}, 0.7853982f, 0, 0);
    const CollisionBox box(&turned, {2, 2, 2});
    CollisionContact c[8];
    const int n = Collide(&floor.Mesh, &box, 8, c);
    ASSERT_GT(n, 0);
    float deepest = 0.0f;
    for (int k = 0; k < n; ++k) {
        EXPECT_TRUE(VecNear(c[k].Normal, {0, 0, -1}, 1e-4f));
        EXPECT_LE(c[k].Depth, 0.05f + 1e-4f);
        EXPECT_NEAR(c[k].Position.y, -2.5f, 1.5f);
        deepest = std::fmax(deepest, c[k].Depth);
    }
    EXPECT_NEAR(deepest, 0.05f, 1e-4f);
}

TEST_F(MeshContacts, SphereContactsMergeOverFaces)
{
    Floor floor;
    CollisionContact c[4];
    // Over the shared diagonal: both faces, merged.
    const Built onEdge(SphereAt({0, 0, 0.9f}, 1.0f));
    ASSERT_EQ(Collide(onEdge.Obj, &floor.Mesh, 4, c), 1);
    EXPECT_TRUE(VecNear(c[0].Position, {0, 0, 0}));
    EXPECT_TRUE(VecNear(c[0].Normal, {0, 0, 1}));             // from the mesh toward the sphere
    EXPECT_NEAR(c[0].Depth, 0.1f * std::sqrt(2.0f), 1e-5f);  // |V| / sqrt 2 with V = 2 x 0.1 n
    EXPECT_EQ(c[0].Object1, onEdge.Obj);
    EXPECT_EQ(c[0].Object2, &floor.Mesh);
    // One face, asked in the mesh's order: from the sphere into the face.
    const Built onFace(SphereAt({2, -3, 0.9f}, 1.0f));
    ASSERT_EQ(Collide(&floor.Mesh, onFace.Obj, 4, c), 1);
    EXPECT_TRUE(VecNear(c[0].Normal, {0, 0, -1}));
    EXPECT_EQ(c[0].Object1, &floor.Mesh);
    EXPECT_NEAR(c[0].Depth, 0.1f, 1e-5f);
    // Centre behind the faces: nothing, although the sphere overlaps them.
    const Built behind(SphereAt({2, -3, -0.5f}, 1.0f));
    EXPECT_EQ(Collide(behind.Obj, &floor.Mesh, 4, c), 0);
}

TEST_F(MeshContacts, CapsuleLyingOnTheFloor)
{
    Floor floor;
    CollisionContact c[4];
    const Built sunk(CapsuleAt({0, 0, 0.5f}, 1.0f, 2.0f, 0));
    ASSERT_EQ(Collide(&floor.Mesh, sunk.Obj, 4, c), 1);
    EXPECT_NEAR(c[0].Depth, 0.5f, 1e-5f);
    EXPECT_TRUE(VecNear(c[0].Normal, {0, 0, -1}));
    EXPECT_EQ(c[0].Object1, &floor.Mesh);
    // Sunk by 0.005 only: below the threshold of the merge.
    const Built grazing(CapsuleAt({0, 0, 0.995f}, 1.0f, 2.0f, 0));
    EXPECT_EQ(Collide(&floor.Mesh, grazing.Obj, 4, c), 0);
    ScopedCollect reports;
    Matrix at;
    const CollisionCylinder bad(&at, 1.0f, 2.0f, 3);
    EXPECT_EQ(CollideMeshCylinder(&floor.Mesh, &bad, 4, c), 0);
    EXPECT_TRUE(reports.Saw("(0)"));
}

TEST(BoxTriangleContacts, DegenerateTriangleAndSafeNormalize)
{
    EXPECT_TRUE(VecNear(SafeNormalize({0, 0, 0}), {1, 0, 0}, 0.0f));
    EXPECT_TRUE(VecNear(SafeNormalize({0, 3, 4}), {0, 0.6f, 0.8f}, 1e-6f));
    // A sliver with no normal through the box still gives contacts by the box axes.
    const Vector3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    CollisionContact c[8];
    BoxTriangleContacts gen({0, 0, 0}, axes, {1, 1, 1}, c, 8, nullptr, nullptr);
    gen.TestBoxTriangle({-0.5f, 0, 0.9f}, {0.5f, 0, 0.9f}, {0, 0, 0.9f});
    EXPECT_GT(gen.Count(), 0);
    for (int k = 0; k < gen.Count(); ++k)
        EXPECT_NEAR(c[k].Normal.GetLength(), 1.0f, 1e-5f);
}

}  // namespace
}  // namespace Zint
