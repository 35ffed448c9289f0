#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <cstring>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "Collision/CollisionDispatch.h"
#include "Collision/CollisionMath.h"
#include "Collision/CollisionMesh.h"
#include "Collision/RayCollider.h"
#include "Collision/tests/CollisionTestUtil.h"
#include "Collision/tests/StoredMeshWriter.h"
#include "math/Quaternion.h"

namespace Zint {
namespace {

using namespace Test;

// Brute force: every face, the same triangle test written out plainly.
struct RefHit {
    bool Hit;
    float T;
};
RefHit RefTriangle(const Vector3& o, const Vector3& d, const Vector3& p0, const Vector3& p1, const Vector3& p2,
                   bool cull)
{
    const Vector3 e1 = p1 - p0, e2 = p2 - p0, p = d.Cross(e2);
    const float det = e1.Dot(p);
    const Vector3 s = o - p0;
    if (cull) {
        if (det < 1e-6f)
            return {false, 0};
        const float u = s.Dot(p);
        if (u < 0 || u > det)
            return {false, 0};
        const Vector3 q = s.Cross(e1);
        const float v = d.Dot(q);
        if (v < 0 || u + v > det)
            return {false, 0};
        const float t = e2.Dot(q);
        if (t < 0)
            return {false, 0};
        return {true, t * (1.0f / det)};
    }
    if (std::fabs(det) < 1e-6f)
        return {false, 0};
    const float inv = 1.0f / det;
    const float u = s.Dot(p) * inv;
    if (u < 0 || u > 1)
        return {false, 0};
    const Vector3 q = s.Cross(e1);
    const float v = d.Dot(q) * inv;
    if (v < 0 || u + v > 1)
        return {false, 0};
    const float t = e2.Dot(q) * inv;
    return {t >= 0, t};
}

// The nearest face a closest hit may report, every face in turn with the collider's triangle tests: of equal
// distances the first; Face ~0u for none.
RayFaceHit NearestFace(const MeshData& data, const Vector3& o, const Vector3& d, bool cull, float maxDist,
                       RayCollider::HitFilter filter)
{
    RayFaceHit best{~0u, FLT_MAX, 0.0f, 0.0f};
    for (uint32_t f = 0; f < data.NumFaces(); ++f) {
        const Vector3& p0 = data.Verts[data.Faces[3 * f]];
        const Vector3& p1 = data.Verts[data.Faces[3 * f + 1]];
        const Vector3& p2 = data.Verts[data.Faces[3 * f + 2]];
        RayFaceHit hit{f, 0.0f, 0.0f, 0.0f};
        if (cull) {
            if (!ColMath::CulledRayTriangle(o, d, p0, p1, p2, hit.Distance, hit.U, hit.V))
                continue;
        } else {
            const Vector3 e1 = p1 - p0, e2 = p2 - p0, p = d.Cross(e2), s = o - p0;
            const float det = e1.Dot(p);
            if (std::fabs(det) < 1e-6f)
                continue;
            const float inv = 1.0f / det;
            const Vector3 q = s.Cross(e1);
            hit.U = s.Dot(p) * inv;
            hit.V = d.Dot(q) * inv;
            hit.Distance = e2.Dot(q) * inv;
            if (hit.U < 0 || hit.U > 1 || hit.V < 0 || hit.U + hit.V > 1 || hit.Distance < 0)
                continue;
        }
        if (std::isnan(hit.Distance) || (maxDist != kRayUnbounded && !(hit.Distance < maxDist)))
            continue;
        if (filter && !filter(nullptr, hit, 0))
            continue;
        if (hit.Distance < best.Distance || (best.Face == ~0u && hit.Distance == best.Distance))
            best = hit;
    }
    return best;
}

TEST(RayCollider, MatchesBruteForceOnEveryTreeKind)
{
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> u(-1, 1);
    const MeshData soups[] = {RandomSoup(rng, 300), GridMesh(12, 12, 0.7f, 1.5f)};
    Matrix placed = Placed({1, -2, 0.5f}, 0.3f, -0.2f, 0.9f);
    for (const MeshData& data : soups)
        for (bool leafGroups : {false, true})
            for (bool noLeaf : {false, true})
                for (bool transformed : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "groups " << leafGroups << " noLeaf " << noLeaf << " moved "
                                                    << transformed);
                    CollisionMesh mesh;
                    ASSERT_TRUE(mesh.Build(data.NumFaces(), data.Faces.data(), uint32_t(data.Verts.size()),
                                           data.Verts.data(), leafGroups, noLeaf, 0));
                    Matrix inv;
                    if (transformed) {
                        mesh.Transform = &placed;
                        placed.InvertRigid(inv);
                    }
                    RayCollider& rc = GetRayCollider();
                    for (int i = 0; i < 60; ++i) {
                        Vector3 o(5 * u(rng), 5 * u(rng), 5 * u(rng));
                        Vector3 d(u(rng), u(rng), u(rng));
                        d.Normalize();
                        const bool cull = i % 2 == 0;
                        const float maxDist = i % 3 == 0 ? kRayUnbounded : 2.0f + 6.0f * (u(rng) + 1.0f);
                        // The reference works in mesh space, as the collider does.
                        const Vector3 mo = transformed ? inv.TransformPoint(o) : o;
                        const Vector3 md = transformed ? inv.TransformVector(d) : d;
                        std::set<uint32_t> expected;
                        float nearest = FLT_MAX;
                        for (uint32_t f = 0; f < data.NumFaces(); ++f) {
                            const uint16_t* tri = &data.Faces[3 * f];
                            const RefHit h = RefTriangle(mo, md, data.Verts[tri[0]], data.Verts[tri[1]],
                                                         data.Verts[tri[2]], cull);
                            if (h.Hit && (maxDist == kRayUnbounded || h.T < maxDist)) {
                                expected.insert(f);
                                nearest = std::min(nearest, h.T);
                            }
                        }
                        rc.m_Culling = cull;
                        rc.m_MaxDist = maxDist;
                        rc.m_ClosestHit = false;
                        RayFaceHit hits[400];
                        const int n = rc.Collide(o, d, mesh, hits, 400);
                        std::set<uint32_t> got;
                        for (int k = 0; k < n; ++k)
                            got.insert(hits[k].Face);
                        EXPECT_EQ(size_t(n), got.size()) << "a face listed twice, ray " << i;
                        EXPECT_EQ(got, expected) << "ray " << i;

                        rc.m_ClosestHit = true;
                        RayFaceHit closest;
                        const int c = rc.Collide(o, d, mesh, &closest, 1);
                        ASSERT_EQ(c, expected.empty() ? 0 : 1) << "ray " << i;
                        if (c) {
                            EXPECT_EQ(closest.Distance, nearest) << "ray " << i;
                        }
                        rc.m_ClosestHit = false;
                    }
                }
    GetRayCollider().m_Culling = true;
    GetRayCollider().m_MaxDist = kRayUnbounded;
}

// Three unit squares facing +Z at heights 0, 1 and 2 (two faces each).
struct Stack3 {
    MeshData Data;
    CollisionMesh Mesh;
    Stack3()
    {
        for (int level = 0; level < 3; ++level) {
            const uint16_t b = uint16_t(Data.Verts.size());
            const float z = float(level);
            Data.Verts.insert(Data.Verts.end(), {{0, 0, z}, {1, 0, z}, {1, 1, z}, {0, 1, z}});
            Data.Faces.insert(Data.Faces.end(), {b, uint16_t(b + 1), uint16_t(b + 2), b, uint16_t(b + 2), uint16_t(b + 3)});
        }
        Mesh.Build(Data.NumFaces(), Data.Faces.data(), uint32_t(Data.Verts.size()), Data.Verts.data(), false, true, 0);
    }
};

bool RejectAll(const CollisionMesh*, const RayFaceHit&, uint32_t) { return false; }
int g_filterCalls = 0;
bool FartherThan(const CollisionMesh*, const RayFaceHit& h, uint32_t value)
{
    ++g_filterCalls;
    return h.Distance > float(value);
}

TEST(RayCollider, OptionsAndEdgeCases)
{
    Stack3 s;
    RayCollider& rc = GetRayCollider();
    RayFaceHit hits[8], hit;
    const Vector3 down(0, 0, -1), up(0, 0, 1), o(0.3f, 0.6f, 5);

    // Culling: from behind nothing, without culling the same distance.
    EXPECT_EQ(CollideRayMesh({0.3f, 0.6f, -3}, up, kRayUnbounded, s.Mesh, hits, 8), 0);
    rc.m_Culling = false;
    ASSERT_EQ(rc.Collide({0.3f, 0.6f, -3}, up, s.Mesh, hits, 8), 3);
    rc.m_Culling = true;

    // Closest hit over three levels, and the strict maximum distance.
    ASSERT_TRUE(RayHitsMesh(o, down, kRayUnbounded, s.Mesh, hit));
    EXPECT_FLOAT_EQ(hit.Distance, 3.0f);
    EXPECT_EQ(hit.Face / 2, 2u);
    EXPECT_FALSE(RayHitsMesh(o, down, 3.0f, s.Mesh, hit));  // ending exactly at the face misses it
    EXPECT_FALSE(RayHitsMesh(o, down, 2.999f, s.Mesh, hit));
    EXPECT_TRUE(RayHitsMesh(o, down, 3.001f, s.Mesh, hit));
    EXPECT_EQ(CollideRayMesh(o, down, 1e30f, s.Mesh, hits, 8), 3);  // a very long segment
    EXPECT_EQ(CollideRayMesh(o, down, 4.5f, s.Mesh, hits, 8), 2);
    EXPECT_EQ(CollideRayMesh(o, down, kRayUnbounded, s.Mesh, hits, 1), 1);

    // Filters: rejecting everything gives nothing in both modes; a rejected hit takes no slot.
    rc.m_Filter = RejectAll;
    EXPECT_EQ(CollideRayMesh(o, down, kRayUnbounded, s.Mesh, hits, 8), 0);
    EXPECT_FALSE(RayHitsMesh(o, down, kRayUnbounded, s.Mesh, hit));
    rc.m_Filter = FartherThan;
    rc.m_FilterValue = 4;
    ASSERT_EQ(CollideRayMesh(o, down, kRayUnbounded, s.Mesh, hits, 1), 1);  // the two nearer hits take no slot
    EXPECT_FLOAT_EQ(hits[0].Distance, 5.0f);
    ASSERT_TRUE(RayHitsMesh(o, down, kRayUnbounded, s.Mesh, hit));
    EXPECT_FLOAT_EQ(hit.Distance, 5.0f);

    // A mesh of one face is answered without a tree and without the filter.
    CollisionMesh one;
    ASSERT_TRUE(one.Build(1, s.Data.Faces.data(), 4, s.Data.Verts.data(), false, true, 0));
    g_filterCalls = 0;
    EXPECT_EQ(CollideRayMesh({0.7f, 0.2f, 5}, down, kRayUnbounded, one, hits, 8), 1);
    EXPECT_EQ(g_filterCalls, 0);
    rc.m_Filter = nullptr;

    // A leaf-group mesh without a tree tests every face of its group.
    CollisionMesh group;
    ASSERT_TRUE(group.Build(s.Data.NumFaces(), s.Data.Faces.data(), uint32_t(s.Data.Verts.size()),
                            s.Data.Verts.data(), true, true, 0));
    ASSERT_TRUE(group.Flags & COLMESH_NO_TREE);
    EXPECT_EQ(CollideRayMesh(o, down, kRayUnbounded, group, hits, 8), 3);
    ASSERT_TRUE(RayHitsMesh(o, down, kRayUnbounded, group, hit));
    EXPECT_FLOAT_EQ(hit.Distance, 3.0f);
}

TEST(RayCollider, PairFunctionsThroughTheDispatch)
{
    InitCollision();
    Stack3 s;
    Matrix meshAt = Placed({10, 0, 0}, 0, 0, 1.5707964f);  // turned 90 deg about Z, moved along X
    s.Mesh.Transform = &meshAt;
    s.Mesh.ComputeFaceNormals(false);
    const Vector3 target = meshAt.TransformPoint({0.3f, 0.6f, 2});
    Matrix frame = RayFrame(target + Vector3(0, 0, 4), {0, 0, -1});
    CollisionRay ray(&frame, 10.0f, 0x30000);

    EXPECT_TRUE(CollideTest(&ray, &s.Mesh));
    CollisionContact c[4];
    ASSERT_EQ(Collide(&ray, &s.Mesh, 1, c), 1);
    EXPECT_TRUE(VecNear(c[0].Position, target));
    EXPECT_TRUE(VecNear(c[0].Normal, {0, 0, 1}));
    EXPECT_NEAR(c[0].Depth, 6.0f, 1e-4f);  // length 10, face at 4
    EXPECT_EQ(c[0].Object1, &ray);
    ASSERT_EQ(Collide(&s.Mesh, &ray, 1, c), 1);  // the mirrored order
    EXPECT_TRUE(VecNear(c[0].Normal, {0, 0, -1}));
    EXPECT_EQ(c[0].Object1, &s.Mesh);

    // Face normals come back rotated by the mesh's transform.
    Matrix sideways = RayFrame(meshAt.TransformPoint({-1, 0.5f, 0.5f}), meshAt.TransformVector({1, 0, 0}));
    CollisionRay side(&sideways, 10.0f, 0);
    Vector3 normals[4];
    const FaceQueryEntry q = GetFaceQueryEntry(COLOBJ_CLASSID_RAY, COLOBJ_CLASSID_MESH);
    ASSERT_NE(q.Function, nullptr);
    ray.Length = 100.0f;
    const int nf = q.Function(&ray, &s.Mesh, 4, normals);
    ASSERT_EQ(nf, 3);
    for (int k = 0; k < nf; ++k)
        EXPECT_TRUE(VecNear(normals[k], meshAt.TransformVector({0, 0, 1})));
    EXPECT_FALSE(CollideTest(&side, &s.Mesh));  // parallel to every face
}

}  // namespace
}  // namespace Zint

namespace Zint {
namespace {

using namespace Test;

bool AcceptNearerThanSix(const CollisionMesh*, const RayFaceHit& h, uint32_t) { return h.Distance < 6.0f; }

// The vector box tests and the closest hit's faster walk walk the trees as the reference walk does: the
// same hits in the same order, bit for bit, and the same number of box and face tests, over every tree
// kind and option, with rays along the axes and through grid corners (ties between faces), edge on in a
// flat grid's plane, and with direction components of 0 and 1e-30. The closest hits through the wide ray
// tree are the same records, bit for bit, ties included.
TEST(RayCollider, VectorBoxTestsGiveTheReferenceWalksHits)
{
    std::mt19937 rng(91);
    std::uniform_real_distribution<float> u(-1, 1);
    const MeshData meshes[] = {RandomSoup(rng, 400), GridMesh(16, 16, 0.5f, 0.0f), GridMesh(16, 16, 0.5f, 1.2f)};
    const Matrix placed = Placed({0.5f, -1, 2}, 0.4f, 0.1f, -0.7f);
    std::vector<std::pair<Vector3, Vector3>> rays;
    const Vector3 axes[] = {{0, 0, -1}, {0, 0, 1}, {1, 0, 0}, {0, -1, 0}, {0.6f, 0, -0.8f}, {1e-30f, 0, -1}, {0, 1e-30f, 1}};
    for (int i = 0; i < 40; ++i)
        for (const Vector3& d : axes) {
            // Grid corners and edges, and points off the grid.
            const Vector3 o = i % 2 ? Vector3(0.5f * float(i % 9), 0.25f * float(i % 13), 3.0f)
                                    : Vector3(4 * u(rng), 4 * u(rng), 4 * u(rng));
            rays.push_back({o, d});
        }
    for (int i = 0; i < 300; ++i) {
        Vector3 d(u(rng), u(rng), u(rng));
        d.Normalize();
        rays.push_back({Vector3(5 * u(rng), 5 * u(rng), 5 * u(rng)), d});
    }
    // Edge on: in the flat grid's plane, along its lines and across them.
    for (int i = 0; i < 12; ++i) {
        Vector3 d(i % 3 == 0 ? 1.0f : u(rng), i % 3 == 1 ? 0.0f : u(rng), 0.0f);
        d.Normalize();
        rays.push_back({Vector3(i % 2 ? -1.0f : 0.5f * float(i % 5), 0.5f * float(i % 7), 0.0f), d});
    }
    RayCollider& rc = GetRayCollider();
    enum Walk { kReference, kFast, kWide };
    auto run = [&](Walk walk, const Vector3& o, const Vector3& d, const CollisionMesh& mesh, RayFaceHit* hits,
                   int max, uint32_t counts[2]) {
        rc.m_ReferenceWalk = walk == kReference;
        rc.m_WideTree = walk == kWide;
        const int n = rc.Collide(o, d, mesh, hits, max);
        counts[0] = rc.m_NodeTests;
        counts[1] = rc.m_PrimTests;
        rc.m_ReferenceWalk = false;
        rc.m_WideTree = true;
        return n;
    };
    int compared = 0, ties = 0, lost = 0;
    for (const MeshData& data : meshes)
        for (int kind = 0; kind < 4; ++kind)
            for (bool moved : {false, true}) {
                CollisionMesh mesh;
                ASSERT_TRUE(mesh.Build(data.NumFaces(), data.Faces.data(), uint32_t(data.Verts.size()),
                                       data.Verts.data(), kind & 1, (kind & 2) != 0, 0));
                mesh.Transform = moved ? &placed : nullptr;
                for (size_t r = 0; r < rays.size(); ++r)
                    for (int option = 0; option < 8; ++option) {
                        SCOPED_TRACE(testing::Message() << "kind " << kind << " moved " << moved << " ray " << r
                                                        << " option " << option);
                        rc.m_Culling = (option & 1) != 0;
                        rc.m_ClosestHit = (option & 2) != 0;
                        rc.m_MaxDist = option & 4 ? 1.0f + float(r % 7) : kRayUnbounded;
                        rc.m_Filter = r % 5 == 0 ? AcceptNearerThanSix : nullptr;
                        const int max = rc.m_ClosestHit ? 1 : (r % 3 == 0 ? 3 : 400);
                        RayFaceHit a[400], b[400], w[400];
                        uint32_t ca[2], cb[2], cw[2];
                        const int na = run(kReference, rays[r].first, rays[r].second, mesh, a, max, ca);
                        const int nb = run(kFast, rays[r].first, rays[r].second, mesh, b, max, cb);
                        const int nw = run(kWide, rays[r].first, rays[r].second, mesh, w, max, cw);
                        ASSERT_EQ(na, nb);
                        EXPECT_EQ(ca[0], cb[0]);
                        EXPECT_EQ(ca[1], cb[1]);
                        for (int k = 0; k < na; ++k) {
                            EXPECT_EQ(a[k].Face, b[k].Face);
                            EXPECT_EQ(std::memcmp(&a[k], &b[k], sizeof(RayFaceHit)), 0) << "hit " << k;
                        }
                        if (na != nw || (na && std::memcmp(&a[0], &w[0], sizeof(RayFaceHit)) != 0)) {
                            // Only where the walk's rounded boxes lost the nearest face: then the wide tree's
                            // hit is nearer, and the nearest of all faces.
                            ASSERT_TRUE(rc.m_ClosestHit);
                            ASSERT_EQ(nw, 1);
                            const Matrix inverse = mesh.GetInverse();
                            const Vector3 mo = moved ? inverse.TransformPoint(rays[r].first) : rays[r].first;
                            const Vector3 md = moved ? inverse.TransformVector(rays[r].second) : rays[r].second;
                            const RayFaceHit nearest = NearestFace(data, mo, md, rc.m_Culling, rc.m_MaxDist, rc.m_Filter);
                            EXPECT_EQ(std::memcmp(&nearest, &w[0], sizeof(RayFaceHit)), 0);
                            if (na)
                                EXPECT_LT(w[0].Distance, a[0].Distance);
                            ++lost;
                        }
                        // A closest hit that took the walk after the wide tree: faces tied at its distance.
                        ties += rc.m_ClosestHit && cw[0] > 1 ? 1 : 0;
                        compared += na;
                    }
            }
    // The rays through grid corners and along grid lines meet faces at equal distances.
    EXPECT_GT(ties, 100);
    // Rays of a direction component 1e-30 along a grid line: the walk's boxes, a unit in the last place
    // short of that line, lose the nearest face to some of them.
    EXPECT_LT(lost, 200);
    RecordProperty("NearestFacesTheWalkLost", lost);
    EXPECT_GT(compared, 10000);
    rc.m_Culling = true;
    rc.m_ClosestHit = false;
    rc.m_MaxDist = kRayUnbounded;
    rc.m_Filter = nullptr;
}

}  // namespace
}  // namespace Zint

namespace Zint {
namespace {

using namespace Test;

// Boxes whose centre and half size, rounded, would put a side a unit in the last place inside the box: a ray
// along that side (a direction component of 0) still finds the face whose edge lies on it, in every tree
// kind, closest hit or all hits.
TEST(RayCollider, RaysAlongTheRoundedSidesOfNodeBoxesHitTheFacesThere)
{
    // Spans whose float centre and half size miss the low side or the high side.
    std::vector<std::pair<float, bool>> cases;   // low side, and whether the edge is at the high side
    std::vector<float> highs;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-100, 100);
    while (cases.size() < 8) {
        float lo = u(rng), hi = u(rng);
        if (lo > hi)
            std::swap(lo, hi);
        const float c = (lo + hi) * 0.5f, e = (hi - lo) * 0.5f;
        const bool lowInside = c - e > lo, highInside = c + e < hi;
        if (lowInside || highInside) {
            cases.push_back({lo, !lowInside});
            highs.push_back(hi);
        }
    }
    RayCollider& rc = GetRayCollider();
    for (size_t k = 0; k < cases.size(); ++k) {
        const float lo = cases[k].first, hi = highs[k];
        const bool atHigh = cases[k].second;
        const float x = atHigh ? hi : lo, other = atHigh ? lo : hi;
        // Face 0 has its edge along x in the plane y = 0; face 1 lies within the same span further on.
        MeshData data;
        data.Verts = {{x, 0, 0}, {other, 0, 0}, {x, 0, 10}, {x, 0, 12}, {other, 0, 12}, {other, 0, 20}};
        data.Faces = {0, 1, 2, 3, 4, 5};
        for (bool noLeaf : {false, true})
            for (bool closest : {false, true}) {
                SCOPED_TRACE(testing::Message() << "span " << lo << " " << hi << " noLeaf " << noLeaf << " closest "
                                                << closest);
                CollisionMesh mesh;
                ASSERT_TRUE(mesh.Build(data.NumFaces(), data.Faces.data(), uint32_t(data.Verts.size()),
                                       data.Verts.data(), false, noLeaf, 0));
                const Vector3 o(x, 5, 3), d(0, -1, 0);
                const RefHit expected = RefTriangle(o, d, data.Verts[0], data.Verts[1], data.Verts[2], false);
                ASSERT_TRUE(expected.Hit);
                rc.m_Culling = false;
                rc.m_ClosestHit = closest;
                rc.m_MaxDist = kRayUnbounded;
                for (bool reference : {false, true}) {
                    rc.m_ReferenceWalk = reference;
                    RayFaceHit hits[4];
                    const int n = rc.Collide(o, d, mesh, hits, 4);
                    ASSERT_EQ(n, 1) << "reference " << reference;
                    EXPECT_EQ(hits[0].Face, 0u);
                    EXPECT_EQ(hits[0].Distance, expected.T);
                }
                rc.m_ReferenceWalk = false;
            }
    }
    rc.m_Culling = true;
    rc.m_ClosestHit = false;
}

// A ray of NaN values meets the faces at no distance: no hit is reported, in either mode; with infinite
// values a reported hit is still a written record.
// RayHitsFace is the collider's closest two-sided test of a mesh of the one face, bit for bit: placed by a
// scaled, turned and moved matrix or not placed, bounded or not, on rays from near and very far, grazing
// the edges, edge on, behind, and without a distance.
TEST(RayCollider, OneFaceTestGivesTheOneFaceMeshsHit)
{
    const MeshData data = GridMesh(4, 4, 1.0f, 0.4f);
    Matrix placed;
    placed.SetTransform(Vector3(3000.0f, -20.0f, 7000.0f), Vector3(2.5f, 0.5f, 4.0f),
                        Quaternion::FromAxisAngle(0.7f, Vector3(0.3f, 1.0f, 0.2f).GetNormalized()));
    Matrix inverse;
    placed.GetInverseAffine(inverse);
    const Matrix* worldToMesh = &inverse;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::mt19937 rng(5u);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    RayCollider& rc = GetRayCollider();
    rc.m_Culling = false;
    rc.m_ClosestHit = true;
    int hits = 0, tested = 0;
    for (const Matrix* m : {static_cast<const Matrix*>(nullptr), worldToMesh})
        for (uint32_t face = 0; face < data.NumFaces(); ++face) {
            CollisionMesh one;
            one.Vertices = data.Verts.data();
            one.NumVerts = uint32_t(data.Verts.size());
            one.Faces = data.Faces.data() + 3 * face;
            one.NumFaces = 1;
            one.Flags = COLMESH_NO_TREE;
            const uint16_t* f = one.Faces;
            const Vector3 corners[3] = {data.Verts[f[0]], data.Verts[f[1]], data.Verts[f[2]]};
            // Aims at the face's centre and corners, in mesh space, taken to world space when placed.
            const Vector3 centre = (corners[0] + corners[1] + corners[2]) * (1.0f / 3.0f);
            auto world = [&](const Vector3& p) { return m ? placed.TransformPoint(p) : p; };
            std::vector<std::pair<Vector3, Vector3>> rays;
            for (const Vector3& at : {centre, corners[0], corners[1], corners[2], (corners[0] + corners[1]) * 0.5f})
                for (float far : {3.0f, 40000.0f}) {
                    const Vector3 from = world(at + Vector3(u(rng), u(rng), 1.0f) * far);
                    rays.push_back({from, (world(at) - from).GetNormalized()});
                    rays.push_back({from, (from - world(at)).GetNormalized()});   // away from it
                }
            const Vector3 along = m ? placed.TransformVector(Vector3(1, 0, 0)).GetNormalized() : Vector3(1, 0, 0);
            rays.push_back({world(centre + Vector3(-5.0f, 0.0f, 0.0f)), along});   // in its plane when flat
            rays.push_back({world(centre), Vector3(nan, 0.0f, 0.0f)});
            rays.push_back({Vector3(0.5f, 0.5f, inf), Vector3(0.0f, 0.0f, -1.0f)});
            rays.push_back({world(centre + Vector3(0.0f, 0.0f, 1e-30f)), Vector3(0.0f, 0.0f, -inf)});
            for (const auto& [o, d] : rays)
                for (float maxDist : {kRayUnbounded, 3.5f, 1e6f}) {
                    SCOPED_TRACE(testing::Message() << "face " << face << " placed " << (m != nullptr) << " ray "
                                                    << (&o - &rays[0].first) << " max " << maxDist);
                    rc.m_MaxDist = maxDist;
                    RayFaceHit expected{0, 0.0f, 0.0f, 0.0f}, got{0, 0.0f, 0.0f, 0.0f};
                    const bool hit = rc.Collide(o, d, one, m, &expected, 1) > 0;
                    ASSERT_EQ(RayHitsFace(o, d, m, corners, maxDist, got), hit);
                    ++tested;
                    if (!hit)
                        continue;
                    ++hits;
                    EXPECT_EQ(std::memcmp(&got, &expected, sizeof(got)), 0);
                }
        }
    rc.m_Culling = true;
    rc.m_ClosestHit = false;
    rc.m_MaxDist = kRayUnbounded;
    EXPECT_GT(hits, tested / 8);   // the table reaches the faces
}

TEST(RayCollider, RaysWithoutADistanceReportNoHit)
{
    Stack3 stack;
    RayCollider& rc = GetRayCollider();
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::pair<Vector3, Vector3> rays[] = {
        {{0.5f, 0.5f, 5}, {nan, nan, nan}}, {{nan, 0.5f, 5}, {0, 0, -1}}, {{0.5f, 0.5f, 5}, {0, 0, -inf}},
        {{0.5f, 0.5f, inf}, {0, 0, -1}}};
    for (const auto& [o, d] : rays)
        for (bool closest : {false, true})
            for (bool cull : {false, true})
                for (float maxDist : {kRayUnbounded, 100.0f}) {
                    SCOPED_TRACE(testing::Message() << "ray " << (&o - &rays[0].first) << " closest " << closest
                                                    << " cull " << cull << " max " << maxDist);
                    rc.m_ClosestHit = closest;
                    rc.m_Culling = cull;
                    rc.m_MaxDist = maxDist;
                    RayFaceHit hits[8];
                    hits[0].Face = 77;
                    const int n = rc.Collide(o, d, stack.Mesh, hits, 8);
                    // A reported hit is a written record with a distance.
                    for (int k = 0; k < n; ++k) {
                        EXPECT_FALSE(std::isnan(hits[k].Distance)) << "hit " << k;
                        EXPECT_LT(hits[k].Face, stack.Data.NumFaces()) << "hit " << k;
                    }
                    if (std::isnan(o.x) || std::isnan(d.x))
                        EXPECT_EQ(n, 0);
                }
    rc.m_ClosestHit = false;
    rc.m_Culling = true;
    rc.m_MaxDist = kRayUnbounded;
}

}  // namespace
}  // namespace Zint

namespace Zint {
namespace {

using namespace Test;

// The closest hit of each ray through the reference walk (which leaves the wide ray tree unbuilt).
std::vector<RayFaceHit> ReferenceHits(const CollisionMesh& mesh, const std::vector<std::pair<Vector3, Vector3>>& rays)
{
    RayCollider& rc = GetRayCollider();
    rc.m_ReferenceWalk = true;
    std::vector<RayFaceHit> out;
    for (const auto& [o, d] : rays) {
        RayFaceHit hit{~0u, 0.0f, 0.0f, 0.0f};
        rc.Collide(o, d, mesh, &hit, 1);
        out.push_back(hit);
    }
    rc.m_ReferenceWalk = false;
    return out;
}

std::vector<std::pair<Vector3, Vector3>> DownRays(int n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0, 1);
    std::vector<std::pair<Vector3, Vector3>> rays;
    for (int i = 0; i < n; ++i) {
        Vector3 d(0.4f * (u(rng) - 0.5f), 0.4f * (u(rng) - 0.5f), -1);
        d.Normalize();
        rays.push_back({Vector3(8 * u(rng), 8 * u(rng), 5), d});
    }
    return rays;
}

void ExpectSameHits(const std::vector<RayFaceHit>& a, const std::vector<RayFaceHit>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(std::memcmp(&a[i], &b[i], sizeof(RayFaceHit)), 0) << "ray " << i;
}

// The closest hits through the wide ray tree (no ties on these rays).
std::vector<RayFaceHit> WideHits(const CollisionMesh& mesh, const std::vector<std::pair<Vector3, Vector3>>& rays)
{
    RayCollider& rc = GetRayCollider();
    std::vector<RayFaceHit> out;
    for (const auto& [o, d] : rays) {
        RayFaceHit hit{~0u, 0.0f, 0.0f, 0.0f};
        rc.Collide(o, d, mesh, &hit, 1);
        out.push_back(hit);
    }
    return out;
}

// The closest hits of every face in turn.
std::vector<RayFaceHit> BruteHits(const MeshData& data, const std::vector<std::pair<Vector3, Vector3>>& rays)
{
    const RayCollider& rc = GetRayCollider();
    std::vector<RayFaceHit> out;
    for (const auto& [o, d] : rays) {
        RayFaceHit hit = NearestFace(data, o, d, rc.m_Culling, rc.m_MaxDist, nullptr);
        if (hit.Face == ~0u)
            hit = RayFaceHit{~0u, 0.0f, 0.0f, 0.0f};
        out.push_back(hit);
    }
    return out;
}

size_t HitCount(const std::vector<RayFaceHit>& hits)
{
    return size_t(std::count_if(hits.begin(), hits.end(), [](const RayFaceHit& h) { return h.Face != ~0u; }));
}

// Each change of the faces or vertices drops the wide ray tree: the closest hits after it are those of the
// new shape, in every tree kind; the memory size counts the tree once built.
TEST(RayCollider, WideTreeFollowsTheMeshesChanges)
{
    const auto rays = DownRays(200, 3);
    RayCollider& rc = GetRayCollider();
    rc.m_Culling = true;
    rc.m_ClosestHit = true;
    rc.m_MaxDist = kRayUnbounded;
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        MeshData grid = GridMesh(8, 8, 1.0f, 0.6f);
        CollisionMesh mesh;
        ASSERT_TRUE(mesh.Build(grid.NumFaces(), grid.Faces.data(), uint32_t(grid.Verts.size()), grid.Verts.data(),
                               kind & 1, (kind & 2) != 0, 0));
        const uint32_t bare = mesh.GetMemorySize();
        const auto first = WideHits(mesh, rays);
        ExpectSameHits(first, ReferenceHits(mesh, rays));
        ExpectSameHits(first, BruteHits(grid, rays));
        EXPECT_GT(HitCount(first), 100u);
        ASSERT_NE(mesh.GetWideRayTree(), nullptr);
        EXPECT_GT(mesh.GetMemorySize(), bare);

        // Other vertices lent: each pulled a fifth of the way to the middle of the grid and raised.
        MeshData pulled = grid;
        for (Vector3& v : pulled.Verts)
            v = v + (Vector3(4, 4, 3) - v) * 0.2f;
        ASSERT_TRUE(mesh.SetVertices(pulled.Verts.data(), uint32_t(pulled.Verts.size())));
        const auto afterSet = WideHits(mesh, rays);
        ExpectSameHits(afterSet, BruteHits(pulled, rays));
        EXPECT_NE(std::memcmp(afterSet.data(), first.data(), first.size() * sizeof(RayFaceHit)), 0);

        // Moved in place and refitted (trees without leaves), or only announced by Refit (standard trees,
        // which cannot refit: the wide tree is dropped all the same).
        for (Vector3& v : pulled.Verts)
            v.z = 0.5f * v.z + 1.0f;
        EXPECT_EQ(mesh.Refit(), (kind & 2) != 0);
        ExpectSameHits(WideHits(mesh, rays), BruteHits(pulled, rays));
        if (kind & 2)
            ExpectSameHits(WideHits(mesh, rays), ReferenceHits(mesh, rays));

        // Other faces lent: every face turned over, so the culled rays from above meet none of them.
        std::vector<uint16_t> turned = grid.Faces;
        for (size_t k = 0; k < turned.size(); k += 3)
            std::swap(turned[k], turned[k + 1]);
        ASSERT_TRUE(mesh.SetFaces(turned.data(), grid.NumFaces()));
        EXPECT_EQ(HitCount(WideHits(mesh, rays)), 0u);

        // Built again over other vertices; freed.
        MeshData other = GridMesh(8, 8, 1.0f, 1.4f);
        ASSERT_TRUE(mesh.Build(other.NumFaces(), other.Faces.data(), uint32_t(other.Verts.size()), other.Verts.data(),
                               kind & 1, (kind & 2) != 0, 0));
        ExpectSameHits(WideHits(mesh, rays), BruteHits(other, rays));
        mesh.Free();
        EXPECT_EQ(mesh.GetWideRayTree(), nullptr);
    }
    rc.m_ClosestHit = false;
}

// The corners a closest hit reports are its face's vertices in mesh space, bit for bit, whichever way
// answered: the wide tree, the tree walk (the wide tree off, or the reference walk), a placed mesh, and
// a tie between two faces, which the walk decides.
TEST(RayCollider, HitCornersAreTheFacesVerticesOnEveryPath)
{
    auto rays = DownRays(200, 5);
    // Straight down onto a shared edge of the grid's quads: two faces at one distance.
    rays.push_back({Vector3(2.5f, 2.5f, 5.0f), Vector3(0, 0, -1)});
    Matrix place;
    place.SetIdentity();
    place.SetTranslation(Vector3(0.0f, 0.0f, 2.0f));
    RayCollider& rc = GetRayCollider();
    const struct {
        const char* name;
        bool wide, reference, placed;
    } paths[] = {{"wide tree", true, false, false},
                 {"walk", false, false, false},
                 {"reference walk", true, true, false},
                 {"placed", true, false, true}};
    for (const auto& path : paths) {
        SCOPED_TRACE(path.name);
        MeshData grid = GridMesh(8, 8, 1.0f, 0.6f);
        CollisionMesh mesh;
        ASSERT_TRUE(mesh.Build(grid.NumFaces(), grid.Faces.data(), uint32_t(grid.Verts.size()), grid.Verts.data(), false,
                               false, 0));
        if (path.placed)
            mesh.Transform = &place;
        rc.m_WideTree = path.wide;
        rc.m_ReferenceWalk = path.reference;
        int hits = 0;
        for (const auto& [origin, direction] : rays) {
            RayFaceHit hit;
            Vector3 corners[3];
            if (!RayHitsMesh(origin, direction, kRayUnbounded, mesh, hit, corners))
                continue;
            ++hits;
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(std::memcmp(&corners[k], &grid.Verts[grid.Faces[3 * hit.Face + k]], sizeof(Vector3)), 0)
                    << "face " << hit.Face << " corner " << k;
        }
        EXPECT_GT(hits, 150);
    }
    rc.m_WideTree = true;
    rc.m_ReferenceWalk = false;
}

// A stored tree over the first faces only, with more faces lent later: the faces it does not reach are not
// hit through the wide tree either; a loaded mesh builds its wide tree over its own arrays.
TEST(RayCollider, WideTreeHoldsOnlyTheFacesTheTreeReaches)
{
    MeshData grid = GridMesh(8, 8, 1.0f, 0.0f);
    for (bool noLeaf : {false, true})
        for (bool groups : {false, true}) {
            SCOPED_TRACE(testing::Message() << "noLeaf " << noLeaf << " groups " << groups);
            CollisionMesh built;
            ASSERT_TRUE(built.Build(grid.NumFaces(), grid.Faces.data(), uint32_t(grid.Verts.size()),
                                    grid.Verts.data(), groups, noLeaf, 0));
            StoreOptions lent;
            lent.Verts = lent.Faces = false;
            const std::vector<uint8_t> bytes = StoreMesh(built, lent);
            CollisionMesh loaded;
            ASSERT_TRUE(loaded.LoadFromChunk(bytes.data(), bytes.size()));
            // One more face, above the whole grid.
            MeshData more = grid;
            const uint16_t b = uint16_t(more.Verts.size());
            more.Verts.insert(more.Verts.end(), {{-1, -1, 2}, {20, -1, 2}, {-1, 20, 2}});
            more.Faces.insert(more.Faces.end(), {b, uint16_t(b + 1), uint16_t(b + 2)});
            ASSERT_TRUE(loaded.SetVertices(more.Verts.data(), uint32_t(more.Verts.size())));
            ASSERT_TRUE(loaded.SetFaces(more.Faces.data(), more.NumFaces()));
            RayCollider& rc = GetRayCollider();
            rc.m_Culling = false;
            rc.m_ClosestHit = true;
            rc.m_MaxDist = kRayUnbounded;
            const auto rays = DownRays(100, 8);
            const auto wide = WideHits(loaded, rays);
            ExpectSameHits(wide, ReferenceHits(loaded, rays));
            EXPECT_GT(HitCount(wide), 50u);
            for (const RayFaceHit& hit : wide)
                EXPECT_TRUE(hit.Face == ~0u || hit.Face < grid.NumFaces()) << hit.Face;
            EXPECT_EQ(HitCount(WideHits(loaded, {{Vector3(-0.5f, -0.5f, 5), Vector3(0, 0, -1)}})), 0u);
            rc.m_ClosestHit = false;
            rc.m_Culling = true;
        }
}

// Many threads ask one mesh for closest hits before its wide ray tree is built: one of them builds it, the
// others wait for it or read it, and every hit is the reference walk's.
TEST(RayCollider, ManyThreadsShareAMeshWhoseWideTreeIsNotBuilt)
{
    std::mt19937 rng(44);
    const MeshData soup = RandomSoup(rng, 3000);
    const MeshData grid = GridMesh(60, 60, 0.15f, 0.8f);
    for (const MeshData* data : {&soup, &grid}) {
        CollisionMesh mesh;
        ASSERT_TRUE(mesh.Build(data->NumFaces(), data->Faces.data(), uint32_t(data->Verts.size()), data->Verts.data(),
                               false, true, 0));
        auto rays = DownRays(400, 12);
        for (auto& [o, d] : rays)
            o = o - Vector3(4, 4, 0);
        GetRayCollider().m_ClosestHit = true;
        GetRayCollider().m_Culling = false;
        GetRayCollider().m_MaxDist = kRayUnbounded;
        const std::vector<RayFaceHit> expected = ReferenceHits(mesh, rays);
        GetRayCollider().m_ClosestHit = false;
        GetRayCollider().m_Culling = true;
        constexpr int kThreads = 8;
        std::vector<std::vector<RayFaceHit>> got(kThreads);
        std::atomic<int> waiting{kThreads};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                RayCollider& rc = GetRayCollider();
                rc.m_ClosestHit = true;
                rc.m_Culling = false;
                rc.m_MaxDist = kRayUnbounded;
                waiting.fetch_sub(1);
                while (waiting.load() > 0)
                    std::this_thread::yield();
                got[size_t(t)] = WideHits(mesh, rays);
            });
        for (std::thread& t : threads)
            t.join();
        for (const auto& hits : got)
            ExpectSameHits(hits, expected);
    }
}

}  // namespace
}  // namespace Zint
