#include "World/Terrain/tests/TerrainFixture.h"

#include "Collision/RayCollider.h"
#include "Kernel/tests/ReportRecorder.h"
#include "Visibility/SegmentBoxTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace Zint::Test {
namespace {

constexpr float kPi = 3.14159265358979f;

// A flat terrain at height 10 over x, z from -8 to 8, with a hole over x, z from 4 to 6.
void MakeFlatWithHole(Terrain& t)
{
    GridShape g;
    g.columns = 16;
    g.rows = 16;
    g.x0 = -8.0f;
    g.z0 = -8.0f;
    g.height = [](float, float) { return 10.0f; };
    FillGrid(t, g);
    std::vector<TerrainFace> kept;
    for (int r = 0; r < g.rows; ++r)
        for (int c = 0; c < g.columns; ++c)
            if (!(c >= 12 && c < 14 && r >= 12 && r < 14))
                for (uint32_t k = 0; k < 2; ++k)
                    kept.push_back(t.m_Faces[GridFace(g, c, r) + k]);
    t.m_Faces = kept;
    BuildDerived(t);
}

// Hills with ripples over 100 x 80 quads of 1.3 units.
GridShape RollingHills()
{
    GridShape g;
    g.columns = 100;
    g.rows = 80;
    g.spacing = 1.3f;
    g.x0 = -60.0f;
    g.z0 = -50.0f;
    g.height = [](float x, float z) { return 8.0f * std::sin(x * 0.11f) * std::cos(z * 0.07f) + 0.5f * std::sin(x + z); };
    return g;
}

TEST(TerrainQuery, RaysSegmentsAndHeights)
{
    ScopedCollect log;
    Terrain t;
    MakeFlatWithHole(t);
    Vector3 hit, normal;
    ASSERT_TRUE(t.RayCast({1.5f, 50.0f, 2.5f}, {0, -1, 0}, &hit, &normal));
    EXPECT_NEAR(hit.y, 10.0f, 1e-4f);
    EXPECT_NEAR(hit.x, 1.5f, 1e-4f);
    EXPECT_NEAR(normal.y, 1.0f, 1e-5f);
    EXPECT_FALSE(t.RayCast({1.5f, 5.0f, 2.5f}, {0, 1, 0}, &hit, nullptr)) << "back faces are culled";
    EXPECT_FALSE(t.RayCast({4.5f, 50.0f, 4.5f}, {0, -1, 0}, &hit, nullptr)) << "through the hole";
    EXPECT_FALSE(t.RayCast({100.0f, 50.0f, 0.0f}, {0, -1, 0}, &hit, nullptr));

    const struct {
        Vector3 start, end;
        bool hits;
    } segments[] = {
        {{0, 20, 0}, {0, 0, 0}, true},
        {{0, 20, 0}, {0, 11, 0}, false},
        {{0, 10.5f, 0}, {0, 10.5f, 0}, false},   // length 0
        {{-20, 20, 0}, {20, 0, 0}, true},
    };
    for (const auto& s : segments)
        EXPECT_EQ(t.SegmentCast(s.start, s.end, &hit), s.hits) << s.end.y;

    Vector3 tri[3];
    float u = -1, v = -1, distance = -1;
    ASSERT_TRUE(t.RayCastNearest({0.25f, 30.0f, 0.25f}, {0, -1, 0}, tri, &u, &v, &distance));
    EXPECT_NEAR(distance, 20.0f, 1e-4f);
    const Vector3 p = tri[0] * (1 - u - v) + tri[1] * u + tri[2] * v;
    EXPECT_NEAR(p.x, 0.25f, 1e-4f);
    EXPECT_NEAR(p.z, 0.25f, 1e-4f);

    const struct {
        Vector3 point;
        bool found;
    } heights[] = {
        {{1.5f, 30.0f, 1.5f}, true}, {{1.5f, 9.0f, 1.5f}, false}, {{4.5f, 30.0f, 4.5f}, false}, {{500.0f, 30.0f, 0.0f}, false}};
    for (const auto& h : heights) {
        float y = -1;
        EXPECT_EQ(t.GetHeightAt(h.point, &y), h.found) << h.point.x << " " << h.point.y;
        if (h.found) {
            EXPECT_NEAR(y, 10.0f, 1e-4f);
        }
    }
}

TEST(TerrainQuery, DropOnSurface)
{
    ScopedCollect log;
    Terrain flat;
    MakeFlatWithHole(flat);
    const Vector3 half(0.5f, 0.5f, 0.5f);
    const struct {
        Vector3 start;
        float expectedY;
        const char* what;
    } drops[] = {
        {{0.0f, 20.0f, 0.0f}, 10.5f, "flat ground"},
        {{4.0f, 20.0f, 4.0f}, 10.5f, "one corner over the hole"},
        {{5.0f, 20.0f, 5.0f}, 20.0f, "every corner over the hole"},
    };
    for (const auto& d : drops) {
        Vector3 p = d.start;
        Quaternion r(0.1f, 0.2f, 0.3f, 0.4f);
        flat.DropOnSurface(half, 0.5f, false, &p, &r, 0.0f);
        EXPECT_NEAR(p.y, d.expectedY, 1e-4f) << d.what;
        EXPECT_FLOAT_EQ(r.x, 0.1f) << "no rotation without align";
    }

    // Align on flat ground: the identity.
    Vector3 p(0.0f, 20.0f, 0.0f);
    Quaternion r;
    flat.DropOnSurface({1, 1, 1}, 0.0f, true, &p, &r, 0.0f);
    EXPECT_NEAR(r.w, 1.0f, 1e-6f);
    EXPECT_NEAR(p.y, 10.0f, 1e-4f);

    // One edge midpoint over the hole: the identity, and still set onto the ground below.
    p = Vector3(4.5f, 20.0f, 3.75f);
    r = Quaternion(0.5f, 0.5f, 0.5f, 0.5f);
    flat.DropOnSurface({0.5f, 0.5f, 0.5f}, 0.0f, true, &p, &r, 0.0f);
    EXPECT_EQ(r, Quaternion(0, 0, 0, 1));
    EXPECT_NEAR(p.y, 10.0f, 1e-4f);

    // A slope rising by 2 along +x over a box of half width 1: 45 degrees about Z.
    Terrain slope;
    GridShape g;
    g.columns = 16;
    g.rows = 16;
    g.x0 = -8.0f;
    g.z0 = -8.0f;
    g.height = [](float x, float) { return x; };
    MakeGrid(slope, g);
    p = Vector3(0.0f, 1.0f, 0.0f);
    slope.DropOnSurface({1, 1, 1}, 0.0f, true, &p, &r, 0.0f);
    float angle = 0;
    Vector3 axis;
    r.ToAxisAngle(angle, axis);
    EXPECT_NEAR(angle, kPi / 4, 1e-4f);
    EXPECT_NEAR(axis.z, 1.0f, 1e-4f);
    // Set down along the rotated up axis, from above the box: onto the slope at x = 0.5.
    EXPECT_NEAR(p.x, 0.5f, 1e-3f);
    EXPECT_NEAR(p.y, 0.5f, 1e-3f);
}

TEST(TerrainQuery, TextureCoordinatesWrap)
{
    const struct {
        float in, out;
    } cases[] = {{1.25f, 0.25f}, {-0.25f, 0.75f}, {1.0f, 1.0f}, {0.0f, 0.0f}, {0.5f, 0.5f}, {-2.0f, 0.0f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(WrapTexCoord(c.in), c.out) << c.in;
}

TEST(TerrainQuery, ColouredRayTakesOnlyNearerHitsAndGivesUp)
{
    ScopedCollect log;
    Terrain t;
    MakeFlatWithHole(t);
    TerrainRayQuery q;
    float colour[4] = {};
    ASSERT_TRUE(t.RayCastWithTexture({1.0f, 30.0f, 3.0f}, {0, -1, 0}, 100.0f, 1000.0f, &q, true, true, colour));
    EXPECT_NEAR(q.Distance, 20.0f, 1e-4f);
    EXPECT_NEAR(q.Normal.y, 1.0f, 1e-5f);
    EXPECT_NEAR(q.U, 0.1f, 1e-5f);
    EXPECT_NEAR(q.V, 0.3f, 1e-5f);
    EXPECT_FLOAT_EQ(colour[0], 1.0f);

    EXPECT_FALSE(t.RayCastWithTexture({1.0f, 30.0f, 3.0f}, {0, -1, 0}, 100.0f, 5.0f, &q, true, true, nullptr))
        << "the hit is not nearer than the one to beat";
    EXPECT_TRUE(t.RayCastWithTexture({1.0f, 30.0f, 3.0f}, {0, -1, 0}, 100.0f, 5.0f, &q, false, true, nullptr))
        << "without the closest flag any contact is taken";
    EXPECT_FALSE(t.RayCastWithTexture({1.0f, 30.0f, 3.0f}, {0, -1, 0}, 10.0f, 1000.0f, &q, true, true, nullptr))
        << "beyond the maximum distance";

    float layer0[4] = {}, vc[4] = {};
    EXPECT_TRUE(t.GatherLightmap({1.0f, 30.0f, 3.0f}, {0, -1, 0}, 100.0f, layer0, nullptr, vc, nullptr, nullptr));
    EXPECT_NEAR(vc[0], 128.0f / 255.0f, 1e-5f);
    EXPECT_NEAR(vc[3], 1.0f, 1e-5f);
}

TEST(TerrainQuery, FacesInSphere)
{
    ScopedCollect log;
    Terrain t;
    MakeFlatWithHole(t);
    uint32_t faces[512];
    const int touched = t.FindFacesInSphere({0.5f, 10.0f, 0.5f}, 0.4f, faces, 512, false);
    EXPECT_EQ(touched, 2) << "the two faces of the quad under the centre";
    EXPECT_EQ(t.FindFacesInSphere({0.5f, 10.0f, 0.5f}, 0.4f, faces, 512, true), 0)
        << "no face has all three corners within the radius";
    EXPECT_EQ(t.FindFacesInSphere({0.0f, 10.0f, 0.0f}, 1.0f, faces, 512, true), 2);
    EXPECT_EQ(t.FindFacesInSphere({0.0f, 10.0f, 0.0f}, 3.0f, faces, 5, false), 5) << "stops at the maximum";
    EXPECT_EQ(t.FindFacesInSphere({100.0f, 10.0f, 0.0f}, 1.0f, faces, 512, false), 0);

    std::vector<uint32_t> gathered;
    t.GatherFacesInSphere(nullptr, 1.0f, gathered);
    EXPECT_TRUE(gathered.empty());
    const Vector3 centre(0.5f, 10.0f, 0.5f);
    t.GatherFacesInSphere(&centre, 0.4f, gathered);
    EXPECT_EQ(gathered.size(), 2u);
}

TEST(TerrainQuery, SlantedRayAcrossLeavesFindsTheStep)
{
    ScopedCollect log;
    // Sixteen leaves: a low plane over x < 0 and a high one over x >= 0.
    Terrain t;
    GridShape g;
    g.columns = 100;
    g.rows = 80;
    g.x0 = -50.0f;
    g.z0 = -40.0f;
    g.height = [](float x, float) { return x < 0.0f ? 0.0f : 20.0f; };
    MakeGrid(t, g);
    // Going down towards +x from above the low side, the ray passes over the step and meets the high
    // plane at x = 5.
    Vector3 hit;
    ASSERT_TRUE(t.RayCast({-5.0f, 30.0f, 0.5f}, Vector3(1.0f, -1.0f, 0.0f).GetNormalized(), &hit, nullptr));
    EXPECT_NEAR(hit.y, 20.0f, 1e-3f) << "the first hit along the ray on the high side";
    EXPECT_NEAR(hit.x, 5.0f, 1e-3f);
}

// PrepareRayQueries builds every leaf's wide ray tree; the rays, segments and coloured rays through them
// then meet the faces the tree walk meets, bit for bit, grid corners and edges included (ties).
TEST(TerrainQuery, PreparedWideTreesGiveTheWalksHits)
{
    ScopedCollect log;
    Terrain t;
    MakeGrid(t, RollingHills());
    ASSERT_TRUE(t.m_RootNode->HasChildren());
    std::vector<const CollisionMesh*> meshes;
    std::vector<TerrainQuadNode*> leaves;
    Terrain::CollectLeaves(t.m_RootNode.get(), leaves, false);
    for (const TerrainQuadNode* node : leaves)
        if (node->RenderLeaf && node->RenderLeaf->Collision)
            meshes.push_back(node->RenderLeaf->Collision.get());
    ASSERT_GT(meshes.size(), 4u);
    std::vector<uint32_t> bare;
    for (const CollisionMesh* mesh : meshes)
        bare.push_back(mesh->GetMemorySize());
    t.PrepareRayQueries();
    for (size_t i = 0; i < meshes.size(); ++i)
        EXPECT_GT(meshes[i]->GetMemorySize(), bare[i]) << "leaf " << i;

    std::mt19937 rng(8);
    std::uniform_real_distribution<float> px(-60.0f, 70.0f), pz(-50.0f, 54.0f), slant(-0.7f, 0.7f);
    RayCollider& rc = GetRayCollider();
    int hits = 0;
    for (int i = 0; i < 2000; ++i) {
        // Every fourth ray from a grid corner, straight down or along a grid line.
        const bool corner = i % 4 == 0;
        const Vector3 origin = corner ? Vector3(-60.0f + 1.3f * float(i % 97), 25.0f, -50.0f + 1.3f * float(i % 71))
                                      : Vector3(px(rng), 25.0f, pz(rng));
        const Vector3 direction = corner ? Vector3(i % 8 == 0 ? 0.0f : 0.5f, -1.0f, 0.0f).GetNormalized()
                                         : Vector3(slant(rng), -1.0f, slant(rng)).GetNormalized();
        Vector3 hit[2], segmentHit[2];
        bool found[2], segmentFound[2];
        TerrainRayQuery record[2];
        bool coloured[2];
        for (int reference = 0; reference < 2; ++reference) {
            rc.m_ReferenceWalk = reference != 0;
            found[reference] = t.RayCast(origin, direction, &hit[reference], nullptr);
            segmentFound[reference] = t.SegmentCast(origin, origin + direction * 30.0f, &segmentHit[reference]);
            record[reference] = TerrainRayQuery();
            coloured[reference] = t.RayCastWithTexture(origin, direction, 40.0f, 1e30f, &record[reference], true,
                                                       false, nullptr);
        }
        rc.m_ReferenceWalk = false;
        ASSERT_EQ(found[0], found[1]) << "ray " << i;
        ASSERT_EQ(segmentFound[0], segmentFound[1]) << "ray " << i;
        ASSERT_EQ(coloured[0], coloured[1]) << "ray " << i;
        hits += found[0] ? 1 : 0;
        if (found[0])
            EXPECT_EQ(std::memcmp(&hit[0], &hit[1], sizeof(Vector3)), 0) << "ray " << i;
        if (segmentFound[0])
            EXPECT_EQ(std::memcmp(&segmentHit[0], &segmentHit[1], sizeof(Vector3)), 0) << "ray " << i;
        if (coloured[0]) {
            EXPECT_EQ(record[0].Distance, record[1].Distance) << "ray " << i;
            EXPECT_EQ(record[0].U, record[1].U) << "ray " << i;
            EXPECT_EQ(record[0].V, record[1].V) << "ray " << i;
        }
    }
    EXPECT_GT(hits, 1500);
}

TEST(TerrainQuery, NearerKeyedLeafAnswersEvenWhenAnotherHitIsNearerAlongTheRay)
{
    ScopedCollect log;
    // Four leaves split at x = 20 and z = 12.5: low ground (y = -10) left of x = 20, ground at y = 0 right
    // of it, rising to a ridge of 200 at x = 40 that lifts the right leaf's box centre far up.
    Terrain t;
    GridShape g;
    g.columns = 40;
    g.rows = 25;
    g.height = [](float x, float) { return x <= 20.0f ? -10.0f : x >= 40.0f ? 200.0f : 0.0f; };
    MakeGrid(t, g);
    ASSERT_TRUE(t.m_RootNode->HasChildren());
    // From above the right leaf, steeply down towards -x: the ray meets y = 0 at x = 22, then y = -10 at
    // x = 18; the left leaf's box centre is nearer to the origin, so its hit is the answer.
    const Vector3 origin(26.0f, 10.0f, 6.5f);
    const Vector3 direction = Vector3(-1.0f, -2.5f, 0.0f).GetNormalized();
    Vector3 hit;
    ASSERT_TRUE(t.RayCast(origin, direction, &hit, nullptr));
    EXPECT_NEAR(hit.y, -10.0f, 1e-3f);
    EXPECT_NEAR(hit.x, 18.0f, 1e-3f);
    RayFaceHit nearer;
    ASSERT_TRUE(RayHitsMesh(origin, direction, kRayUnbounded, *t.m_RootNode->Children[1]->RenderLeaf->Collision, nearer));
    EXPECT_LT(nearer.Distance, (hit - origin).GetLength()) << "the right leaf holds a nearer hit";
}


// The rule of the casts, stated on its own: the leaves whose boxes, and their parents' boxes, the ray or
// segment touches (the scalar tests), in the tree's depth-first order, sorted by the distance of their
// centres from the origin; the first whose mesh the ray hits answers with its nearest hit.
template <class Misses>
void CollectTouchedLeaves(TerrainQuadNode* node, const Misses& misses, std::vector<std::pair<float, TerrainQuadNode*>>& out,
                          const Vector3& origin)
{
    if (misses(node->Bounds))
        return;
    if (node->HasChildren()) {
        for (auto& child : node->Children)
            CollectTouchedLeaves(child.get(), misses, out, origin);
        return;
    }
    if (node->RenderLeaf && node->RenderLeaf->Collision)
        out.emplace_back((origin - node->Bounds.GetCenter()).GetSquaredLength() * 0.001f, node);
}

template <class Misses>
bool CastByTheRule(Terrain& t, const Vector3& origin, const Vector3& direction, float reach, const Misses& misses,
                   Vector3* hit, float* distance)
{
    std::vector<std::pair<float, TerrainQuadNode*>> leaves;
    CollectTouchedLeaves(t.m_RootNode.get(), misses, leaves, origin);
    std::sort(leaves.begin(), leaves.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& entry : leaves) {
        const TerrainRenderLeaf& leaf = *entry.second->RenderLeaf;
        RayFaceHit h;
        if (!RayHitsMesh(origin, direction, reach, *leaf.Collision, h))
            continue;
        Vector3 p[3];
        for (size_t k = 0; k < 3; ++k)
            p[k] = leaf.CollisionVerts[leaf.Triangles[size_t(h.Face) * 3 + k]];
        *hit = p[0] * (1.0f - h.U - h.V) + p[1] * h.U + p[2] * h.V;
        *distance = h.Distance;
        return true;
    }
    return false;
}

TEST(TerrainQuery, CastsFollowTheLeafOrderRuleBitForBit)
{
    Terrain t;
    MakeGrid(t, RollingHills());
    ASSERT_TRUE(t.m_RootNode->HasChildren() && t.m_RootNode->Children[0]->HasChildren()) << "a tree of three levels";
    const float splitX = t.m_RootNode->Children[0]->Bounds.max.x, splitZ = t.m_RootNode->Children[0]->Bounds.max.z;
    std::mt19937 rng(31);
    std::uniform_real_distribution<float> px(-65.0f, 75.0f), pz(-55.0f, 60.0f), py(-12.0f, 12.0f), u(-1.0f, 1.0f);
    struct Kind {
        const char* name;
        std::function<void(Vector3&, Vector3&)> make;
    };
    auto set = [](Vector3& o, Vector3& d, const Vector3& origin, const Vector3& direction) {
        o = origin;
        d = direction;
    };
    const Kind kinds[] = {
        {"slanted from above",
         [&](Vector3& o, Vector3& d) { set(o, d, {px(rng), 25.0f, pz(rng)}, {0.7f * u(rng), -1.0f, 0.7f * u(rng)}); }},
        {"level through the hills",
         [&](Vector3& o, Vector3& d) { set(o, d, {-70.0f, py(rng), pz(rng)}, {1.0f, 0.05f * u(rng), 0.3f * u(rng)}); }},
        {"on the first split",
         [&](Vector3& o, Vector3& d) { set(o, d, {splitX, 20.0f, pz(rng)}, {0.0f, -1.0f, 0.5f * u(rng)}); }},
        {"along the second split",
         [&](Vector3& o, Vector3& d) { set(o, d, {px(rng), py(rng), splitZ}, {u(rng), -0.2f, 0.0f}); }},
        {"straight down", [&](Vector3& o, Vector3& d) { set(o, d, {px(rng), 30.0f, pz(rng)}, {0.0f, -1.0f, 0.0f}); }},
        {"up from below",
         [&](Vector3& o, Vector3& d) { set(o, d, {px(rng), -30.0f, pz(rng)}, {0.3f * u(rng), 1.0f, 0.3f * u(rng)}); }},
        {"anywhere", [&](Vector3& o, Vector3& d) { set(o, d, {px(rng), py(rng), pz(rng)}, {u(rng), u(rng), u(rng)}); }},
    };
    for (const Kind& kind : kinds) {
        int hits = 0, segmentHits = 0;
        for (int i = 0; i < 300; ++i) {
            Vector3 origin, direction;
            kind.make(origin, direction);
            direction.Normalize();
            SCOPED_TRACE(testing::Message() << kind.name << " " << i);
            Vector3 hit, expected;
            float distance = 0.0f;
            const bool found = t.RayCast(origin, direction, &hit, nullptr);
            const bool rule = CastByTheRule(t, origin, direction, kRayUnbounded,
                                            [&](const Box3& b) { return RayMissesBox(origin, direction, b); }, &expected, &distance);
            ASSERT_EQ(found, rule);
            if (found) {
                ++hits;
                EXPECT_EQ(std::memcmp(&hit, &expected, sizeof(Vector3)), 0);
                TerrainRayQuery record;
                ASSERT_TRUE(t.RayCastWithTexture(origin, direction, kRayUnbounded, INFINITY, &record, true, true, nullptr));
                EXPECT_EQ(record.Distance, distance);
            }
            // The segment of a random length along the same ray.
            const float length = 5.0f + 75.0f * std::fabs(u(rng));
            const Vector3 end = origin + direction * length;
            const Vector3 m = (origin + end) * 0.5f, w = (end - origin) * 0.5f;
            const Vector3 a(std::fabs(w.x), std::fabs(w.y), std::fabs(w.z));
            Vector3 along = end - origin;
            const float reach = along.GetLength();
            along *= 1.0f / reach;
            const bool segment = t.SegmentCast(origin, end, &hit);
            ASSERT_EQ(segment, CastByTheRule(t, origin, along, reach, [&](const Box3& b) { return !SegmentTouchesBox(m, w, a, b); },
                                             &expected, &distance));
            if (segment) {
                ++segmentHits;
                EXPECT_EQ(std::memcmp(&hit, &expected, sizeof(Vector3)), 0);
            }
        }
        if (std::strcmp(kind.name, "up from below") != 0) {
            EXPECT_GT(hits, 30) << kind.name;
            EXPECT_GT(segmentHits, 10) << kind.name;
        }
    }
}

TEST(TerrainQuery, LeavesAtEqualDistancesAnswerInTheTreesOrder)
{
    // Flat ground in four leaves split at x = 20 and z = 13; a ray straight down onto a split from a
    // point as far from the centres of the leaves on either side meets faces of both: the leaf first in
    // the tree's order (lower x, then lower z) answers.
    Terrain t;
    GridShape g;
    g.columns = 40;
    g.rows = 26;
    MakeGrid(t, g);
    ASSERT_TRUE(t.m_RootNode->HasChildren());
    ASSERT_FALSE(t.m_RootNode->Children[0]->HasChildren());
    ASSERT_EQ(t.m_RootNode->Children[0]->Bounds.max.x, 20.0f);
    ASSERT_EQ(t.m_RootNode->Children[0]->Bounds.max.z, 13.0f);
    struct Case {
        Vector3 origin;
        float maxX, maxZ;   // the answering leaf's far sides
    } cases[] = {
        {{20.0f, 10.0f, 6.5f}, 20.0f, 13.0f},
        {{20.0f, 3.0f, 19.5f}, 20.0f, 26.0f},
        {{10.0f, 10.0f, 13.0f}, 20.0f, 13.0f},
        {{30.0f, 7.0f, 13.0f}, 40.0f, 13.0f},
        {{20.0f, 10.0f, 13.0f}, 20.0f, 13.0f},
    };
    for (const Case& c : cases) {
        Vector3 tri[3];
        float u = 0.0f, v = 0.0f, distance = 0.0f;
        ASSERT_TRUE(t.RayCastNearest(c.origin, {0, -1, 0}, tri, &u, &v, &distance)) << c.origin.x << " " << c.origin.z;
        for (const Vector3& p : tri) {
            EXPECT_LE(p.x, c.maxX) << c.origin.x << " " << c.origin.z;
            EXPECT_LE(p.z, c.maxZ) << c.origin.x << " " << c.origin.z;
        }
    }
}

TEST(TerrainQuery, StraightDownRaysGiveRayCastsHitsAndFollowRebuilds)
{
    ScopedCollect log;
    Terrain t;
    const GridShape g = RollingHills();
    MakeGrid(t, g);
    ASSERT_TRUE(t.m_RootNode->HasChildren());
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> px(-65.0f, 75.0f), pz(-55.0f, 60.0f), py(-12.0f, 40.0f);
    const Vector3 down(0.0f, -1.0f, 0.0f);
    const auto compare = [&](const char* what) {
        int hits = 0;
        for (int i = 0; i < 3000; ++i) {
            const Vector3 origin(px(rng), py(rng), pz(rng));
            Vector3 h1, n1, h2, n2;
            const bool a = t.RayCast(origin, down, &h1, &n1);
            ASSERT_EQ(t.RayCastStraightDown(origin, &h2, &n2), a) << what << " " << origin.x << ", " << origin.y << ", " << origin.z;
            if (!a)
                continue;
            ++hits;
            EXPECT_EQ(h1, h2) << what;
            EXPECT_EQ(n1, n2) << what;
        }
        EXPECT_GT(hits, 1000) << what;   // the table holds columns outside, under and over the ground
    };
    compare("as built");
    // Inside a cell a ray scans only the faces that reach in from its sides: the same answers as the
    // scan of the cell's whole list, on the grid's lines and corners (where faces meet and cells touch),
    // just beside them and inside the cells.
    Terrain whole;
    MakeGrid(whole, g);
    whole.m_StraightDownInnerLists = false;
    int hits = 0;
    for (int i = 0; i <= g.columns; ++i)
        for (int j = 0; j <= g.rows; j += 3)
            for (const float dx : {0.0f, 1e-4f, -1e-4f, 3e-3f, 0.2f, 0.65f})
                for (const float dz : {0.0f, 2e-4f, -2e-4f, 0.4f}) {
                    const Vector3 origin(g.x0 + float(i) * g.spacing + dx, 30.0f, g.z0 + float(j) * g.spacing + dz);
                    Vector3 h1, n1, h2, n2;
                    const bool a = whole.RayCastStraightDown(origin, &h1, &n1);
                    ASSERT_EQ(t.RayCastStraightDown(origin, &h2, &n2), a) << origin.x << ", " << origin.z;
                    if (!a)
                        continue;
                    ++hits;
                    EXPECT_EQ(h1, h2) << origin.x << ", " << origin.z;
                    EXPECT_EQ(n1, n2) << origin.x << ", " << origin.z;
                }
    EXPECT_GT(hits, 10000);
    Vector3 before;
    ASSERT_TRUE(t.RayCastStraightDown({0.0f, 100.0f, 0.0f}, &before, nullptr));

    // A replaced mesh rebuilds the leaves: the rays see the new surface.
    for (Vector3& v : t.m_Vertices)
        v.y = v.y * -0.5f + 3.0f;
    t.FinishMeshReplace(false, false);
    compare("after the rebuild");
    Vector3 hit;
    ASSERT_TRUE(t.RayCastStraightDown({0.0f, 100.0f, 0.0f}, &hit, nullptr));
    EXPECT_NEAR(hit.y, before.y * -0.5f + 3.0f, 1e-4f);

    Terrain holed;
    MakeFlatWithHole(holed);
    EXPECT_TRUE(holed.RayCastStraightDown({1.5f, 50.0f, 2.5f}, &hit, nullptr));
    EXPECT_FALSE(holed.RayCastStraightDown({4.5f, 50.0f, 4.5f}, &hit, nullptr)) << "through the hole";
    EXPECT_FALSE(holed.RayCastStraightDown({1.5f, 5.0f, 2.5f}, &hit, nullptr)) << "from below the ground";
    EXPECT_FALSE(holed.RayCastStraightDown({100.0f, 50.0f, 0.0f}, &hit, nullptr)) << "outside";
    holed.FreeBuildData();
    EXPECT_FALSE(holed.RayCastStraightDown({1.5f, 50.0f, 2.5f}, &hit, nullptr)) << "no tree";
}

uint32_t Bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// The lowest of the rays as std::min keeps it, every ray cast in order.
float LowestInOrder(Terrain& t, const float (*points)[2], int count, float startHeight, float lowest)
{
    for (int i = 0; i < count; ++i) {
        Vector3 hit;
        if (t.RayCastStraightDown(Vector3(points[i][0], startHeight, points[i][1]), &hit, nullptr))
            lowest = std::min(lowest, hit.y);
    }
    return lowest;
}

// The grid's bounds hold every straight-down hit, and the lowest of several rays, which skips the rays
// the bounds rule out, is bit for bit the minimum of all of them in order: over hills, on the grid's
// lines, over a flat plane at height 0 (equal heights), through a hole and off the grid.
TEST(TerrainQuery, StraightDownBoundsHoldEveryHitAndTheLowestOfSeveralRaysIsTheirMinimum)
{
    ScopedCollect log;
    const GridShape hills = RollingHills();
    // Flat at 0 but for a few dips, its height -0 left of x = 0: rays over it hit +0 or -0, equal
    // heights that std::min keeps the first of, from cells of unlike bounds.
    GridShape flat;
    flat.columns = flat.rows = 20;
    flat.spacing = 0.7f;
    flat.x0 = flat.z0 = -7.0f;
    flat.height = [](float x, float z) {
        return std::fmod(std::fabs(x * 3.0f + z * 7.0f), 5.0f) < 0.6f ? -1.0f : x < 0.0f ? -0.0f : 0.0f;
    };
    Terrain holed;
    MakeFlatWithHole(holed);
    Terrain t, level;
    MakeGrid(t, hills);
    MakeGrid(level, flat);
    std::mt19937 rng(11);
    const struct {
        const char* name;
        Terrain* terrain;
        float x0, x1, z0, z1, spread;   // where the rays go; how far apart a pattern's rays lie
    } kCases[] = {
        {"hills", &t, -65.0f, 75.0f, -55.0f, 60.0f, 2.0f},
        {"hills, far apart", &t, -65.0f, 75.0f, -55.0f, 60.0f, 30.0f},
        {"flat at +0 and -0", &level, -8.0f, 8.0f, -8.0f, 8.0f, 1.5f},
        {"hole", &holed, -9.0f, 9.0f, -9.0f, 9.0f, 1.0f},
    };
    for (const auto& c : kCases) {
        std::uniform_real_distribution<float> px(c.x0, c.x1), pz(c.z0, c.z1), offset(-c.spread, c.spread);
        int hits = 0;
        for (int i = 0; i < 4000; ++i) {
            // Half the points on the grid's lines and corners of the hills, where faces and cells meet.
            float x = px(rng), z = pz(rng);
            if (c.terrain == &t && i % 2 == 0) {
                x = hills.x0 + std::round((x - hills.x0) / hills.spacing) * hills.spacing + (i % 4 == 0 ? 0.0f : 1e-4f);
                z = hills.z0 + std::round((z - hills.z0) / hills.spacing) * hills.spacing;
            }
            Vector3 hit;
            const bool hitSomething = c.terrain->RayCastStraightDown(Vector3(x, 40.0f, z), &hit, nullptr);
            float low, high, stray;
            if (!c.terrain->StraightDownBounds(x, z, &low, &high, &stray)) {
                EXPECT_FALSE(hitSomething) << c.name << ": a hit where the grid knows nothing";
            } else if (hitSomething) {
                ++hits;
                EXPECT_LE(low, hit.y) << c.name << " " << x << ", " << z;
                EXPECT_GE(high, hit.y) << c.name << " " << x << ", " << z;
                EXPECT_LE(std::fabs(hit.x - x), stray) << c.name;
                EXPECT_LE(std::fabs(hit.z - z), stray) << c.name;
            }
            float points[9][2];
            const int count = 1 + i % 9;   // past 8 rays: every one in order
            for (int k = 0; k < count; ++k) {
                points[k][0] = x + offset(rng);
                points[k][1] = z + offset(rng);
            }
            for (const float start : {1e8f, hit.y, -1e8f}) {
                const float expected = LowestInOrder(*c.terrain, points, count, 40.0f, start);
                const float got = c.terrain->LowestStraightDown(points, count, 40.0f, start);
                ASSERT_EQ(Bits(got), Bits(expected)) << c.name << " " << x << ", " << z << " of " << count;
            }
        }
        EXPECT_GT(hits, 1000) << c.name;
    }
    // Through the hole's middle no face can be hit.
    float low, high, stray;
    ASSERT_TRUE(holed.StraightDownBounds(4.5f, 4.5f, &low, &high, &stray));
    EXPECT_GT(low, high);
    EXPECT_EQ(holed.LowestStraightDown(nullptr, 0, 50.0f, 3.0f), 3.0f);
    // Without a tree nothing is known, and no ray hits.
    holed.FreeBuildData();
    EXPECT_FALSE(holed.StraightDownBounds(1.5f, 2.5f, &low, &high, &stray));
    const float one[1][2] = {{1.5f, 2.5f}};
    EXPECT_EQ(holed.LowestStraightDown(one, 1, 50.0f, 7.0f), 7.0f);
}

TEST(TerrainQuery, StraightDownRaysThroughAPileOfLargeFacesTakeTheTree)
{
    ScopedCollect log;
    // A hundred squares of two faces each, stacked one unit apart: every face covers every cell.
    Terrain pile;
    GridShape one;
    one.columns = one.rows = 1;
    one.spacing = 50.0f;
    one.x0 = one.z0 = -25.0f;
    FillGrid(pile, one);
    for (int k = 1; k < 100; ++k) {
        const uint32_t base = uint32_t(pile.m_Vertices.size());
        for (int v = 0; v < 4; ++v) {
            Vector3 p = pile.m_Vertices[size_t(v)];
            p.y = float(k);
            pile.m_Vertices.push_back(p);
            pile.m_Normals.push_back({0.0f, 1.0f, 0.0f});
            pile.m_Colors.push_back(0xFF808080u);
            pile.m_TexChannels[0].push_back({p.x * 0.1f, p.z * 0.1f});
        }
        pile.m_Faces.push_back({base, base + 1, base + 2, 0});
        pile.m_Faces.push_back({base + 1, base + 3, base + 2, 0});
    }
    BuildDerived(pile);
    for (const Vector3& origin : {Vector3(3.0f, 500.0f, -7.0f), Vector3(-20.0f, 50.5f, 20.0f), Vector3(0.0f, -1.0f, 0.0f)}) {
        Vector3 h1, n1, h2, n2;
        const bool a = pile.RayCast(origin, {0, -1, 0}, &h1, &n1);
        ASSERT_EQ(pile.RayCastStraightDown(origin, &h2, &n2), a) << origin.y;
        if (a) {
            EXPECT_EQ(h1, h2);
            EXPECT_EQ(n1, n2);
        }
        // No grid: no bounds, and the lowest of several rays casts them all.
        float low, high, stray;
        EXPECT_FALSE(pile.StraightDownBounds(origin.x, origin.z, &low, &high, &stray));
        const float points[2][2] = {{-30.0f, 0.0f}, {origin.x, origin.z}};
        EXPECT_EQ(pile.LowestStraightDown(points, 2, origin.y, 1e8f), a ? h1.y : 1e8f) << origin.y;
    }
}

} // namespace
} // namespace Zint::Test
