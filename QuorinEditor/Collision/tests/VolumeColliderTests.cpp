/*
 * Checks the collision queries of boxes, spheres, planes, capsules and oriented boxes against a
 * mesh by running the same test on each face without a tree. RandomQueries makes pairs of a
 * collider call in world space and a predicate in mesh space, and the first test compares the face
 * sets they give over several mesh, tree and placement choices. The later tests pin touching
 * cases, output limits and the planes of a pick pyramid with numbers that can be worked out by
 * hand.
 */
#include <functional>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "Collision/CollisionMesh.h"
#include "Collision/DistanceQueries.h"
#include "Collision/VolumeColliders.h"
#include "Collision/tests/CollisionTestUtil.h"
#include "Collision/tests/StoredMeshWriter.h"

namespace Zint {
namespace {

using namespace Test;

// One query of a kind, and the same predicate applied to every face (in mesh space).
struct Query {
    const char* Name;
    // Takes the mesh, an output array and its capacity, and returns the number of faces written.
    // Both functions capture by value, so a Query stays usable after RandomQueries has returned.
    std::function<int(const CollisionMesh&, uint32_t*, int)> Run;
    std::function<bool(const Vector3&, const Vector3&, const Vector3&)> Touches;
};

std::vector<Query> RandomQueries(std::mt19937& rng, const Matrix* meshAt)
{
    std::uniform_real_distribution<float> u(-1, 1);
    // Filled only when the mesh is placed. Each use below is guarded by meshAt, and a null meshAt
    // means that world and mesh space are the same.
    Matrix inv;
    if (meshAt)
        meshAt->InvertRigid(inv);
    auto toMesh = [=](const Vector3& p) { return meshAt ? inv.TransformPoint(p) : p; };
    std::vector<Query> qs;
    {
        // The draws lie in [-1, 1), so the half sizes start at 0, 0.2 and 0.5 and are never
        // negative.
        const Vector3 c(3 * u(rng), 3 * u(rng), 3 * u(rng)), h(1 + u(rng), 1.2f + u(rng), 1.5f + u(rng));
        const Box3 box(c - h, c + h);
        // The predicate tests an axis-aligned box in mesh space. Under a turned mesh that is not
        // the same solid as the world box, so the expected faces are those touching this box and
        // not the original one.
        Box3 local = box;
        if (meshAt)
            local.Transform(box, inv);
        qs.push_back({"aabb", [=](const CollisionMesh& m, uint32_t* o, int n) { return CollideAABBMesh(box, m, o, n); },
                      [=](const Vector3& a, const Vector3& b, const Vector3& c2) {
                          return TriBoxOverlap(local.GetCenter(), local.GetHalfSize(), a, b, c2);
                      }});
    }
    {
        const Vector3 s(3 * u(rng), 3 * u(rng), 3 * u(rng));
        const float r = 1.5f + u(rng);
        const Vector3 ls = toMesh(s);
        qs.push_back({"sphere",
                      [=](const CollisionMesh& m, uint32_t* o, int n) { return CollideSphereMesh(s, r, m, o, n); },
                      [=](const Vector3& a, const Vector3& b, const Vector3& c) {
                          // Two limits apply: a vertex at exactly the radius counts as a hit,
                          // while the nearest point of the triangle must be strictly closer.
                          // PinnedCases checks both with exact numbers.
                          const float r2 = r * r;
                          return (a - ls).GetSquaredLength() <= r2 || (b - ls).GetSquaredLength() <= r2 ||
                                 (c - ls).GetSquaredLength() <= r2 || SqrDistPointTriangle(ls, a, b, c) < r2;
                      }});
    }
    {
        // Four side planes of a pyramid from an eye towards a random point.
        const Vector3 eye(6, 3 * u(rng), 3 * u(rng));
        const Vector3 corner[4] = {{-6, -2 + u(rng), -2}, {-6, 2, -2 + u(rng)}, {-6, 2 + u(rng), 2}, {-6, -2, 2}};
        ColliderPlane planes[4];
        for (int k = 0; k < 4; ++k) {
            // The normal is square to two neighbouring edges from the eye, and d = -n.eye makes
            // the plane pass through the eye. Which way it faces depends on the random corners,
            // hence the step that follows.
            Vector3 n = (corner[k] - eye).Cross(corner[(k + 1) % 4] - eye);
            n.Normalize();
            planes[k] = {n.x, n.y, n.z, -n.Dot(eye)};
        }
        // Orient them so that the pyramid's axis point lies inside.
        const Vector3 inside(-3, 0, 0);
        // A positive value means outside, so a plane that gives the inside point a positive value
        // has all four coefficients negated.
        for (ColliderPlane& p : planes)
            if (p.a * inside.x + p.b * inside.y + p.c * inside.z + p.d > 0)
                p = {-p.a, -p.b, -p.c, -p.d};
        ColliderPlane local[4];
        for (int k = 0; k < 4; ++k) {
            local[k] = planes[k];
            if (meshAt) {
                const Vector3 n(planes[k].a, planes[k].b, planes[k].c);
                // A mesh point p lies at p.x * row0 + p.y * row1 + p.z * row2 + translation in the
                // world. Putting that into n.x + d gives these coefficients. With a pure shift of
                // (10, 0, 0), the plane {1, 0, 0, -12} becomes {1, 0, 0, -2}.
                local[k] = {n.Dot(meshAt->GetRow(0)), n.Dot(meshAt->GetRow(1)), n.Dot(meshAt->GetRow(2)),
                            planes[k].d + n.Dot(meshAt->GetTranslation())};
            }
        }
        // Vectors copied into the lambdas, so the pointers handed to the collider and the
        // predicate stay valid after this function's arrays are gone.
        std::vector<ColliderPlane> pl(planes, planes + 4), lp(local, local + 4);
        qs.push_back({"planes",
                      [=](const CollisionMesh& m, uint32_t* o, int n) { return CollidePlanesMesh(pl.data(), 4, m, o, n); },
                      [=](const Vector3& a, const Vector3& b, const Vector3& c) {
                          return TriOutsidePlanesTest(lp.data(), 4, a, b, c);
                      }});
    }
    {
        const Vector3 p0(3 * u(rng), 3 * u(rng), 3 * u(rng)), p1(3 * u(rng), 3 * u(rng), 3 * u(rng));
        const float r = 0.6f + 0.5f * u(rng);
        const Vector3 l0 = toMesh(p0), l1 = toMesh(p1);
        qs.push_back({"capsule",
                      [=](const CollisionMesh& m, uint32_t* o, int n) {
                          return CollideCapsuleMesh(p0, p1, r, nullptr, m, o, n);
                      },
                      [=](const Vector3& a, const Vector3& b, const Vector3& c) {
                          // Compares squared distances and is strict: a face at exactly the radius
                          // is not a hit. The radius lies between 0.1 and 1.1.
                          return SqrDistSegmentTriangle(l0, l1, a, b, c) < r * r;
                      }});
    }
    {
        const Matrix boxAt = Placed({2 * u(rng), 2 * u(rng), 2 * u(rng)}, 3 * u(rng), 3 * u(rng), 3 * u(rng));
        const Vector3 half(1 + 0.5f * u(rng), 1.5f + 0.5f * u(rng), 0.7f + 0.3f * u(rng));
        // Goes from box space to the world and then, for a placed mesh, on to mesh space. Its
        // inverse brings mesh vertices into box space, where the box is centred on the origin and
        // aligned with the axes.
        Matrix boxToMesh = boxAt;
        if (meshAt)
            boxToMesh.MultiplyAffine(inv);
        Matrix meshToBox;
        boxToMesh.InvertRigid(meshToBox);
        qs.push_back({"oriented box",
                      [=](const CollisionMesh& m, uint32_t* o, int n) { return CollideBoxMesh(half, &boxAt, m, o, n); },
                      [=](const Vector3& a, const Vector3& b, const Vector3& c) {
                          return TriBoxOverlap({0, 0, 0}, half, meshToBox.TransformPoint(a),
                                               meshToBox.TransformPoint(b), meshToBox.TransformPoint(c));
                      }});
    }
    return qs;
}

TEST(VolumeColliders, EveryColliderAndTreeKindMatchesTestingEveryFace)
{
    std::mt19937 rng(5);
    const MeshData meshes[] = {RandomSoup(rng, 400, 0.8f), GridMesh(16, 16, 0.5f, 1.0f), RandomSoup(rng, 12, 0.8f)};
    const Matrix placed = Placed({0.5f, -1, 2}, 0.4f, 0.1f, -0.7f);
    int nonEmpty = 0;
    for (const MeshData& data : meshes)
        for (bool groups : {false, true})
            for (bool noLeaf : {false, true})
                for (const Matrix* at : {static_cast<const Matrix*>(nullptr), &placed}) {
                    CollisionMesh mesh;
                    ASSERT_TRUE(mesh.Build(data.NumFaces(), data.Faces.data(), uint32_t(data.Verts.size()),
                                           data.Verts.data(), groups, noLeaf, 0));
                    // The mesh keeps a pointer to the matrix, so placed has to outlive the
                    // queries.
                    mesh.Transform = at;
                    for (int round = 0; round < 6; ++round)
                        for (const Query& q : RandomQueries(rng, at)) {
                            SCOPED_TRACE(testing::Message() << q.Name << " groups " << groups << " noLeaf " << noLeaf
                                                            << " placed " << (at != nullptr) << " round " << round);
                            std::set<uint32_t> expected;
                            for (uint32_t f = 0; f < data.NumFaces(); ++f) {
                                const uint16_t* t = &data.Faces[3 * f];
                                if (q.Touches(data.Verts[t[0]], data.Verts[t[1]], data.Verts[t[2]]))
                                    expected.insert(f);
                            }
                            // One place more than there are faces, so that a face listed twice
                            // shows up even when every face is hit, instead of being cut off by
                            // the limit.
                            std::vector<uint32_t> out(data.NumFaces() + 1);
                            const int n = q.Run(mesh, out.data(), int(out.size()));
                            const std::set<uint32_t> got(out.begin(), out.begin() + n);
                            EXPECT_EQ(size_t(n), got.size()) << "a face listed twice";
                            EXPECT_EQ(got, expected);
                            nonEmpty += !expected.empty();
                            // A maximum of 1 stops at one of them.
                            uint32_t first = 0;
                            // Which face is found first depends on the tree, so only its
                            // membership in the expected set is checked.
                            const int one = q.Run(mesh, &first, 1);
                            EXPECT_EQ(one, expected.empty() ? 0 : 1);
                            if (one) {
                                EXPECT_TRUE(expected.count(first));
                            }
                        }
                }
    // Three meshes, eight settings, six rounds and five queries make 720 comparisons. This makes
    // sure that enough of them had faces to find, since two empty sets agree too.
    EXPECT_GT(nonEmpty, 100);
}

TEST(VolumeColliders, PinnedCases)
{
    // One triangle in the z = 0 plane.
    const std::vector<Vector3> v = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}};
    const std::vector<uint16_t> f = {0, 1, 2};
    CollisionMesh one;
    // A single face is too few for a tree without leaves, as the tree tests show, yet the mesh has
    // to build and answer queries.
    ASSERT_TRUE(one.Build(1, f.data(), 3, v.data(), false, true, 0));
    uint32_t out[4];
    // The centre is 1 above (1, 1, 0), which lies inside the triangle, so the distance equals the
    // radius and the strict limit rejects it. At (0, 0, 1) the same distance is to a vertex, where
    // equality counts.
    EXPECT_EQ(CollideSphereMesh({1, 1, 1}, 1.0f, one, out, 4), 0);   // tangent at an inner point
    EXPECT_EQ(CollideSphereMesh({1, 1, 1}, 1.001f, one, out, 4), 1);
    EXPECT_EQ(CollideSphereMesh({0, 0, 1}, 1.0f, one, out, 4), 1);   // through a vertex
    // A capacity of 0 gives 0 hits even though the sphere covers the whole triangle.
    EXPECT_EQ(CollideSphereMesh({1, 1, 0}, 5.0f, one, out, 0), 0);
    EXPECT_EQ(out[0], 0u);

    // Planes: a triangle whose vertices lie outside different planes still crosses the region.
    const ColliderPlane box[4] = {{1, 0, 0, -1}, {-1, 0, 0, -1}, {0, 1, 0, -1}, {0, -1, 0, -1}};  // |x|, |y| <= 1
    const Vector3 big[3] = {{-5, -0.5f, 0}, {5, -0.5f, 0}, {0, 8, 0}};
    // True means that the triangle is not ruled out. Each vertex here is outside a plane, but a
    // different one: x < -1, x > 1 and y > 1. In the next case every vertex has x >= 2, so a
    // single plane rules it out.
    EXPECT_TRUE(TriOutsidePlanesTest(box, 4, big[0], big[1], big[2]));
    EXPECT_FALSE(TriOutsidePlanesTest(box, 4, {2, 0, 0}, {3, 0, 0}, {2, 1, 0}));
    EXPECT_TRUE(TriOutsidePlanesTest(box, 4, {1, 0, 0}, {1, 1, 0}, {1, -1, 5}));  // on the plane counts as inside

    // A mesh moved by (10, 0, 0): a box at (10, 0, 0) finds the faces around the mesh's origin.
    const MeshData grid = GridMesh(8, 8, 1.0f, 0.0f);
    CollisionMesh mesh;
    ASSERT_TRUE(mesh.Build(grid.NumFaces(), grid.Faces.data(), uint32_t(grid.Verts.size()), grid.Verts.data(), false,
                           true, 0));
    const Matrix moved = Placed({10, 0, 0});
    mesh.Transform = &moved;
    std::vector<uint32_t> faces(grid.NumFaces());
    // In mesh space the box spans -0.5 to 0.5 in x and y. The first row of 8 cells has two faces
    // per cell, hence face numbers below 16.
    const int near = CollideAABBMesh(Box3({9.5f, -0.5f, -1}, {10.5f, 0.5f, 1}), mesh, faces.data(), int(faces.size()));
    ASSERT_GT(near, 0);
    for (int k = 0; k < near; ++k)
        EXPECT_LT(faces[size_t(k)], 2u * 8);  // faces of the first row of cells
    // A sphere holding the whole mesh takes every face.
    EXPECT_EQ(CollideSphereMesh({14, 4, 0}, 100.0f, mesh, faces.data(), int(faces.size())), int(grid.NumFaces()));
    // A leaf-group mesh without a tree tests every face in order; a maximum of 3 stops there.
    const MeshData few = GridMesh(2, 2, 1.0f, 0.0f);
    CollisionMesh group;
    ASSERT_TRUE(group.Build(few.NumFaces(), few.Faces.data(), uint32_t(few.Verts.size()), few.Verts.data(), true,
                            true, 0));
    // The box would accept more, but the result is the number written, 3, and not the total number
    // of hits.
    EXPECT_EQ(CollideAABBMesh(Box3({-1, -1, -1}, {3, 3, 1}), group, faces.data(), 3), 3);
    EXPECT_EQ(faces[0], 0u);
    EXPECT_EQ(faces[2], 2u);
}

// A pick pyramid from the apex at the origin to a far rectangle at z = 10 (x in -2..2, y in -1..1),
// moved by +5 in x: the planes come back in the unmoved space, every one facing out.
TEST(VolumeColliders, PickPyramidPlanesFaceOutInEitherCornerOrder)
{
    const Vector3 lt{3, 1, 10}, rb{7, -1, 10}, rt{7, 1, 10}, lb{3, -1, 10};
    // The pick order lists opposite corners next to each other, lt then rb and rt then lb, while
    // around follows the edge of the rectangle. Index 0 is the apex in both.
    const Vector3 pick[5] = {{5, 0, 0}, lt, rb, rt, lb};
    const Vector3 around[5] = {{5, 0, 0}, lt, rt, rb, lb};
    Matrix inverse;
    inverse.SetIdentity();
    inverse.SetTranslation({-5, 0, 0});
    // Counts the planes that have the point strictly on their outer side, so 0 means inside the
    // pyramid.
    auto outside = [](const ColliderPlane* planes, const Vector3& p) {
        int n = 0;
        for (int k = 0; k < 4; ++k)
            n += planes[k].a * p.x + planes[k].b * p.y + planes[k].c * p.z + planes[k].d > 0.0f;
        return n;
    };
    struct Case {
        const char* Name;
        const Vector3* Points;
        bool OrAround;
    } cases[] = {{"pick order", pick, false}, {"pick order, around allowed", pick, true},
                 {"around", around, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ColliderPlane planes[4];
        PickPyramidPlanes(c.Points, inverse, c.OrAround, planes);
        // After the shift by -5 the far rectangle spans x -2 to 2 and y -1 to 1 at z = 10. The
        // first two points are inside. (3, 0, 10) passes only the side at x = 2 and (0, -2, 10)
        // only the one at y = -1, so exactly one plane may object to each.
        EXPECT_EQ(outside(planes, {0, 0, 5}), 0);
        EXPECT_EQ(outside(planes, {1.9f, 0.9f, 10}), 0);
        EXPECT_EQ(outside(planes, {3, 0, 10}), 1);
        EXPECT_EQ(outside(planes, {0, -2, 10}), 1);
    }
    // Around-ordered corners without orAround pair the wrong sides: a point inside reads as outside.
    ColliderPlane planes[4];
    PickPyramidPlanes(around, inverse, false, planes);
    // The two points are near opposite corners, and the sum does not fix which of them is
    // rejected.
    EXPECT_GT(outside(planes, {1.9f, 0.9f, 10}) + outside(planes, {-1.9f, -0.9f, 10}), 0);
}

}  // namespace
}  // namespace Zint
