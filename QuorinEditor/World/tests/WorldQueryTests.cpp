// The World's queries against a small level made here: two stacked brushes at the origin, flat ground
// below them, and the ray, segment, light-ray, drop, triangle and box queries with their filters.
#include "World/tests/WorldFixture.h"
#include "World/WorldRaySnapshot.h"

#include "Visibility/SegmentBoxTest.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/tests/ReportRecorder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Zint::Test {
namespace {

const Vector3 kDown(0, -1, 0);

class WorldQueryTest : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        BuildTree();
        parts.terrain->m_height = -10.0f;
        // The upper brush's top is at y 21, the lower one's at y 1.
        upper = Attach<LightBrush>({0, 20, 0}, {2, 2, 2});
        lower = Attach<LightBrush>({0, 0, 0}, {2, 2, 2});
    }
    void TearDown() override
    {
        SetTerrainShadowRays(false);
        WorldTest::TearDown();
    }
    LightBrush* upper = nullptr;
    LightBrush* lower = nullptr;
};

TEST_F(WorldQueryTest, ScreenRayTakesTheNearestBrushAndSkipsBoxesBehindIt)
{
    Vector3 hit, normal;
    ASSERT_TRUE(world->RaycastScreen({0, 50, 0}, kDown, &hit, 1, true, false, 0, &normal));
    EXPECT_EQ(hit, Vector3(0, 21, 0));
    EXPECT_EQ(normal, Vector3::Y);
    EXPECT_EQ(upper->m_rayTests, 1);
    EXPECT_EQ(lower->m_rayTests, 0);   // its box lies wholly behind the upper hit

    struct Case {
        bool hideUpper, includeHidden, terrain;
        Vector3 origin;
        bool hits;
        float y;
    } cases[] = {
        {true, false, true, {0, 50, 0}, true, 1},      // a hidden brush is passed through
        {true, true, true, {0, 50, 0}, true, 21},      // unless hidden brushes are included
        {false, false, true, {200, 50, 0}, true, -10}, // nothing in the tree: the terrain answers
        {false, false, false, {200, 50, 0}, false, 0},
        {false, false, true, {0, -5, 0}, true, -10},   // start below the brushes: only the ground is ahead
    };
    for (const Case& c : cases) {
        upper->SetFlag(OBJ_FLAG_HIDDEN, c.hideUpper);
        Vector3 p(7, 7, 7);
        EXPECT_EQ(world->RaycastScreen(c.origin, kDown, &p, 1, c.terrain, c.includeHidden, 0), c.hits)
            << c.origin.x << " " << c.origin.y;
        if (c.hits) {
            EXPECT_EQ(p.y, c.y);
        }
    }

    // A nearer ground wins over the brushes; an invalid terrain is never asked.
    parts.terrain->m_height = 30.0f;
    EXPECT_TRUE(world->RaycastScreen({0, 50, 0}, kDown, &hit, 1, true, false, 0));
    EXPECT_EQ(hit.y, 30.0f);
    parts.terrain->m_valid = false;
    EXPECT_TRUE(world->RaycastScreen({0, 50, 0}, kDown, &hit, 1, true, false, 0));
    EXPECT_EQ(hit.y, 21.0f);
}

TEST_F(WorldQueryTest, ScreenRayReportsEntriesThatAreNoBrushes)
{
    Attach<TestEntity>({0, 10, 0}, {2, 2, 2});
    ScopedCollect log;
    Vector3 hit;
    EXPECT_TRUE(world->RaycastScreen({0, 50, 0}, kDown, &hit, 1 | 16, false, false, 0));
    EXPECT_EQ(hit.y, 21.0f);
    EXPECT_EQ(log.Errors(), 1);
}

TEST_F(WorldQueryTest, SegmentQueryHonoursTheBrushFiltersAndTheSwitches)
{
    Vector3 untouched(7, 7, 7);
    EXPECT_FALSE(world->SegmentQuery({0, 50, 0}, {0, 50, 0}, &untouched, 1, true, false, 0));
    EXPECT_EQ(untouched, Vector3(7, 7, 7));

    struct Case {
        const char* what;
        uint32_t flags, other;
        int sets;
        bool filter, flare;
        float y;   // where the segment from 50 down to -50 stops
    } cases[] = {
        {"plain", 0, 0, 2, false, false, 21},
        {"no segment query", BRUSH_NO_SEGMENT_QUERY, 0, 2, false, false, 1},
        {"flare off", 0, BRUSH2_NO_FLARE_TEST, 2, false, false, 21},
        {"flare on", 0, BRUSH2_NO_FLARE_TEST, 2, false, true, 1},
        {"filter, one set", 0, 0, 1, true, false, 1},
        {"filter, ground probe off", 0, BRUSH2_NO_GROUND_PROBE, 2, true, false, 1},
        {"filter, two sets", 0, 0, 2, true, false, 21},
        {"no filter, one set", 0, 0, 1, false, false, 21},
    };
    for (const Case& c : cases) {
        upper->m_flags = c.flags;
        upper->m_otherFlags = c.other;
        upper->m_sets = c.sets;
        SetFlareSegmentTest(c.flare);
        Vector3 hit;
        {
            SegmentQueryFilter filter(c.filter, false);
            ASSERT_TRUE(world->SegmentQuery({0, 50, 0}, {0, -50, 0}, &hit, 1, false, false, 0)) << c.what;
        }
        EXPECT_EQ(hit.y, c.y) << c.what;
    }
    SetFlareSegmentTest(false);
    EXPECT_FALSE(SegmentQueryFilter::IsOn());

    // Below the brushes only the ground is crossed, and only when asked for.
    Vector3 hit;
    EXPECT_FALSE(world->SegmentQuery({0, -5, 0}, {0, -50, 0}, &hit, 1, false, false, 0));
    EXPECT_TRUE(world->SegmentQuery({0, -5, 0}, {0, -50, 0}, &hit, 1, true, false, 0));
    EXPECT_EQ(hit.y, -10.0f);
}

TEST_F(WorldQueryTest, LightRayGivesTAsAFractionOfANonUnitVector)
{
    lower->m_flags = BRUSH_LIGHTMAP_TARGET;
    upper->SetFlag(OBJ_FLAG_HIDDEN, true);
    lower->SetIdentifier(4242);

    struct Case {
        Vector3 vector;
        float t;
    } cases[] = {
        {{0, -98, 0}, 0.5f},   // the lower top (y 1) lies halfway along the vector from y 50
        {{0, -1, 0}, 49.0f},   // a unit direction keeps the distance
        {{0, -196, 0}, 0.25f},
    };
    for (const Case& c : cases) {
        LightRay ray{{0, 50, 0}, c.vector, 0, 0};
        LightRayHit hit;
        int id = -1;
        ASSERT_TRUE(world->RayQuery(ray, &hit, false, false, &id, false)) << c.vector.y;
        EXPECT_FLOAT_EQ(hit.t, c.t) << c.vector.y;
        EXPECT_EQ(id, 4242);
        EXPECT_EQ(hit.color, Vector3(1, 1, 1));
    }

    // A ray that stops short of the brush hits nothing.
    LightRay shortRay{{0, 50, 0}, {0, -40, 0}, 0, 0};
    LightRayHit hit;
    EXPECT_FALSE(world->RayQuery(shortRay, &hit, false, false, nullptr, false));

    // A zero vector has no direction: reported, nothing hit.
    ScopedCollect log;
    LightRay zero{{0, 50, 0}, {0, 0, 0}, 0, 0};
    EXPECT_FALSE(world->RayQuery(zero, &hit, false, false, nullptr, false));
    EXPECT_TRUE(log.Saw("length!=0.0f"));
}

TEST_F(WorldQueryTest, LightRaysTestBrushesByTheirFlagsAndTheFilter)
{
    LightRay down{{0, 50, 0}, {0, -1, 0}, 0, 0};
    LightRayHit hit;
    int id = -1;
    // Neither brush is a lightmap target and no filter is given.
    EXPECT_FALSE(world->RayQuery(down, &hit, false, false, &id, false));

    upper->SetIdentifier(1);
    lower->SetIdentifier(2);
    const World::BrushFilter onlyLower = [&](ObjectClass* b) { return b == lower; };
    ASSERT_TRUE(world->RayQuery(down, &hit, false, false, &id, false, onlyLower));
    EXPECT_EQ(id, 2);
    EXPECT_FLOAT_EQ(hit.t, 49.0f);

    // Terrain rays skip brushes marked so, and reach the ground when the compiler's setting is on.
    upper->m_flags = BRUSH_LIGHTMAP_TARGET | BRUSH_NO_TERRAIN_RAYS;
    lower->m_flags = BRUSH_LIGHTMAP_TARGET | BRUSH_NO_TERRAIN_RAYS;
    LightRay terrainRay{{0, 50, 0}, {0, -1, 0}, LIGHTRAY_TERRAIN, 0};
    EXPECT_FALSE(world->RayQuery(terrainRay, &hit, false, false, &id, false));
    SetTerrainShadowRays(true);
    id = -1;
    ASSERT_TRUE(world->RayQuery(terrainRay, &hit, false, false, &id, false));
    EXPECT_EQ(id, 0);
    EXPECT_FLOAT_EQ(hit.t, 60.0f);

    // Shadow rays end at the first brush found.
    upper->m_flags = lower->m_flags = BRUSH_LIGHTMAP_TARGET;
    LightRay shadow{{0, 50, 0}, {0, -1, 0}, LIGHTRAY_SHADOW, 0};
    EXPECT_TRUE(world->RayQuery(shadow, &hit, false, false, &id, false));
    EXPECT_TRUE(id == 1 || id == 2);

    // Without a quadtree nothing is hit.
    world->Clear();
    EXPECT_FALSE(world->RayQuery(down, &hit, false, false, &id, false));
}

TEST_F(WorldQueryTest, PickSurfaceDropsOntoTheHighestCorner)
{
    parts.terrain->m_height = 0.0f;
    world->Clear();
    BuildTree();
    Attach<TestBrush>({1, 1, 1}, {1, 2, 1});   // a post of height 2 under the corner (1, 1)

    Vector3 p(0, 5, 0);
    ASSERT_TRUE(world->PickSurface({1, 1, 1}, 0.5f, false, &p, nullptr, 1, true, 0.1f));
    EXPECT_FLOAT_EQ(p.y, 2.5f);

    Vector3 away(100, 5, 100);
    ASSERT_TRUE(world->PickSurface({1, 1, 1}, 0.5f, false, &away, nullptr, 1, true, 0.1f));
    EXPECT_FLOAT_EQ(away.y, 0.5f);
    parts.terrain->m_valid = false;
    Vector3 nowhere(100, 5, 100);
    EXPECT_FALSE(world->PickSurface({1, 1, 1}, 0.5f, false, &nowhere, nullptr, 1, true, 0.1f));
    EXPECT_EQ(nowhere, Vector3(100, 5, 100));
}

TEST_F(WorldQueryTest, PickSurfaceAlignsToASlopeOrKeepsTheIdentity)
{
    world->Clear();
    BuildTree();
    parts.terrain->m_height = 0.0f;
    parts.terrain->m_slopeX = 0.5f;
    Vector3 p(0, 5, 0);
    Quaternion q(9, 9, 9, 9);
    ASSERT_TRUE(world->PickSurface({1, 1, 1}, 0.0f, true, &p, &q, 1, true, 0.1f));
    const Vector3 up = q.RotateVector(Vector3::Y);
    const Vector3 normal = Vector3(-0.5f, 1.0f, 0.0f).GetNormalized();
    EXPECT_NEAR(up.x, normal.x, 1e-4f);
    EXPECT_NEAR(up.y, normal.y, 1e-4f);
    EXPECT_NEAR(up.z, 0.0f, 1e-4f);
    // Dropped along the slope's normal onto the ground, 0.02 below the offset.
    EXPECT_NEAR(p.y - 0.5f * p.x, -0.02f * up.y - 0.5f * (-0.02f * up.x), 1e-4f);

    // A side midpoint that misses keeps the identity orientation.
    parts.terrain->m_valid = false;
    Attach<TestBrush>({-1.25f, 0, 0}, {3.5f, 2, 6});   // under x in [-3, 0.5]: the +x midpoint misses
    Vector3 r(0, 5, 0);
    ASSERT_TRUE(world->PickSurface({1, 1, 1}, 0.5f, true, &r, &q, 1, true, 0.1f));
    EXPECT_EQ(q, Quaternion());
    EXPECT_FLOAT_EQ(r.y, 1.48f);
}

class TriangleQueryTest : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        BuildTree();
        parts.terrain->m_valid = false;
        plate = Attach<TestBrush>({5, 0, 5}, {10, 0.2f, 10});
        plate->SetTriangle({0, 0, 0}, {10, 0, 0}, {0, 0, 10});
        radius = e_snapradius.GetFloat();
    }
    void TearDown() override
    {
        e_snapradius.SetFloat(radius);
        WorldTest::TearDown();
    }
    TestBrush* plate = nullptr;
    float radius = 1.0f;
};

TEST_F(TriangleQueryTest, VertexSnapPicksTheNearestVertexWithinTheSnapCube)
{
    struct Case {
        float snap;
        Vector3 origin;
        bool snaps;
        Vector3 vertex;
    } cases[] = {
        {1.0f, {0.5f, 10, 0.5f}, true, {0, 0, 0}},
        {1.0f, {1.0f, 10, 1.0f}, true, {0, 0, 0}},     // the cube's edge counts
        {1.0f, {2.0f, 10, 1.0f}, false, {}},
        {1.0f, {9.5f, 10, 0.2f}, true, {10, 0, 0}},
        {1.0f, {0.5f, 10, 9.2f}, true, {0, 0, 10}},
        {10.0f, {5.0f, 10, 1.0f}, true, {0, 0, 0}},    // as far from vertex 0 as from vertex 1: vertex 0
        {10.0f, {3.0f, 10, 6.0f}, true, {0, 0, 10}},
        {1.0f, {20.0f, 10, 20.0f}, false, {}},         // misses the triangle
    };
    for (const Case& c : cases) {
        e_snapradius.SetFloat(c.snap);
        Vector3 v(7, 7, 7);
        EXPECT_EQ(world->RayTriangleQuery(c.origin, kDown, &v, 1, false, false), c.snaps) << c.origin.x << " " << c.origin.z;
        EXPECT_EQ(v, c.snaps ? c.vertex : Vector3(7, 7, 7)) << c.origin.x << " " << c.origin.z;
    }
}

TEST_F(TriangleQueryTest, HiddenObjectsHiddenLayersAndOtherObjectsAreSkipped)
{
    Vector3 tri[3];
    float u = 0, v = 0;
    ASSERT_TRUE(world->RayCastTriangles({1, 10, 2}, kDown, tri, &u, &v, 1, false, false));
    EXPECT_EQ(tri[1], Vector3(10, 0, 0));
    EXPECT_FLOAT_EQ(u, 0.1f);
    EXPECT_FLOAT_EQ(v, 0.2f);

    TestBrush other;
    LayerRecord* layer = world->AddLayer("hidden");
    struct Case {
        bool hidden, onHiddenLayer, includeHidden;
        ObjectClass* only;
        bool hits;
    } cases[] = {
        {true, false, false, nullptr, false}, {true, false, true, nullptr, true},
        {false, true, false, nullptr, false}, {false, true, true, nullptr, true},
        {false, false, false, &other, false}, {false, false, false, plate, true},
    };
    for (const Case& c : cases) {
        plate->SetFlag(OBJ_FLAG_HIDDEN, c.hidden);
        layer->SetFlags(c.onHiddenLayer ? uint32_t(LAYER_HIDDEN) : 0u);
        plate->SetLayer(layer);
        EXPECT_EQ(world->RayCastTriangles({1, 10, 2}, kDown, tri, &u, &v, 1, false, c.includeHidden, c.only), c.hits)
            << c.hidden << c.onHiddenLayer << c.includeHidden;
    }
    plate->SetLayer(nullptr);
}

// A floor tested first (its centre is the nearer) and a wide slab above it whose corners both lie
// farther from the start than the floor's hit: the slab's near part still comes first.
TEST_F(WorldTest, LineQueriesTestABoxWhoseCornersLieBeyondTheBestHit)
{
    BuildTree();
    parts.terrain->m_valid = false;
    auto* floor = Attach<LightBrush>({0, -0.5f, 0}, {400, 1, 400});
    auto* slab = Attach<LightBrush>({-50, 2.5f, -50}, {100, 1, 100});
    floor->SetTriangle({-200, 0, -200}, {200, 0, -200}, {-200, 0, 200});
    slab->SetTriangle({0, 3, 0}, {-100, 3, 0}, {0, 3, -100});
    floor->m_flags = slab->m_flags = BRUSH_LIGHTMAP_TARGET;
    floor->SetIdentifier(1);
    slab->SetIdentifier(2);
    const Vector3 start(-5, 6, -5);

    Vector3 hit;
    ASSERT_TRUE(world->RaycastScreen(start, kDown, &hit, 1, false, false, 0));
    EXPECT_EQ(hit, Vector3(-5, 3, -5));
    ASSERT_TRUE(world->SegmentQuery(start, {-5, -6, -5}, &hit, 1, false, false, 0));
    EXPECT_EQ(hit, Vector3(-5, 3, -5));

    LightRay ray{start, kDown, 0, 0};
    LightRayHit light;
    int id = -1;
    ASSERT_TRUE(world->RayQuery(ray, &light, false, false, &id, false));
    EXPECT_EQ(id, 2);
    EXPECT_EQ(light.t, 3.0f);
    world->PrepareRayQueries();
    ASSERT_TRUE(world->RayQuery(ray, &light, false, false, &id, false));
    EXPECT_EQ(id, 2);
    EXPECT_EQ(light.t, 3.0f);

    Vector3 tri[3];
    float u = 0, v = 0;
    ASSERT_TRUE(world->RayCastTriangles(start, kDown, tri, &u, &v, 1, false, false));
    EXPECT_EQ(tri[0].y, 3.0f);
}

TEST_F(WorldQueryTest, BoxAndPyramidQueriesSkipHiddenObjectsUnlessAsked)
{
    upper->SetFlag(OBJ_FLAG_HIDDEN, true);
    std::vector<ObjectClass*> found;
    const Box3 around({-5, -5, -5}, {5, 30, 5});
    EXPECT_EQ(world->QueryBoxObjects(around, 1, false, found), 1);
    EXPECT_EQ(found, std::vector<ObjectClass*>{lower});
    found.clear();
    EXPECT_EQ(world->QueryBoxObjects(around, 1, true, found), 2);

    const Vector3 pyramid[5] = {{0, 60, 0}, {-5, -5, -5}, {5, -5, -5}, {5, -5, 5}, {-5, -5, 5}};
    found.clear();
    EXPECT_EQ(world->QueryFrustumObjects(pyramid, 1, false, found), 1);
    EXPECT_EQ(found, std::vector<ObjectClass*>{lower});
    found.clear();
    EXPECT_EQ(world->QueryFrustumObjects(pyramid, 1, true, found), 2);

    // The near-point query answers the first object whose shape meets the grown box.
    EXPECT_EQ(world->QueryNearPoint({0, 20.5f, 0}, 1.0f), upper);
    EXPECT_EQ(world->QueryNearPoint({0, 10, 0}, 1.0f), nullptr);
    // The box query reads channel 1 (lights).
    auto* light = Attach<PlacedObject>({0, 0, 0}, {1, 1, 1}, OBJ_CLASSID_LIGHT, 3, 2048, 1);
    ASSERT_EQ(world->QueryQuadTreeBox(around), 1);
    EXPECT_EQ(world->GetNearObject(0)->m_Owner, static_cast<ObjectClass*>(light));
    EXPECT_EQ(world->GetNearObject(1), nullptr);
}

} // namespace
// What the ray snapshot takes for granted: a light ray's segment (reaching kMaxReach) through a point of
// an entry's deep box reaches the entry in the quadtree's walk, in any direction (along the cells' sides,
// nearly or exactly, too); also for points on the deep box's sides and edges, boxes against cell edges,
// over the grid's edge and above its heights, and segments that start at the point.
TEST(RaySnapshotCells, ASegmentThroughTheDeepBoxReachesTheEntry)
{
    QuadTree tree;
    ASSERT_TRUE(tree.CreateTree(4096.0f, 4096.0f, -200.0f, 400.0f, 64));
    uint32_t seed = 12345u;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / 16777216.0f;
    };
    auto at = [&](float lo, float hi) { return lo + (hi - lo) * next(); };
    std::vector<Box3> boxes;
    for (int i = 0; i < 300; ++i) {
        // Corners near cell edges (multiples of 64) half of the time.
        const float x = i % 2 ? at(-2100, 2000) : 64.0f * float(int(at(-33, 32))) + at(-1, 1);
        const float z = at(-2100, 2000);
        const Vector3 lo(x, at(-250, 380), z);
        boxes.emplace_back(lo, lo + Vector3(at(0.5f, 150), at(0.5f, 80), at(0.5f, 150)));
    }
    std::vector<QuadTreeData> entries(boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) {
        entries[i].m_WorldAABB = &boxes[i];
        entries[i].m_FlagMask = 1;
        tree.AddData(&entries[i], 0);
    }
    int tested = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i].m_Tree)
            continue;
        const Box3 deep = RaySnapshot::DeepInsideCells(tree, entries[i]);
        if (deep.min.x > deep.max.x)
            continue;
        for (int k = 0; k < 400; ++k) {
            Vector3 p(at(deep.min.x, deep.max.x), at(deep.min.y, deep.max.y), at(deep.min.z, deep.max.z));
            // On a side or an edge of the deep box most of the time.
            const int side = k % 7;
            if (side < 6)
                p[side / 2] = side % 2 ? deep.max[side / 2] : deep.min[side / 2];
            if (k % 5 == 0)
                p[(side / 2 + 1) % 3] = deep.min[(side / 2 + 1) % 3];
            Vector3 d(at(-1, 1), at(-1, 1), at(-1, 1));
            if (d.GetLength() < 0.1f)
                continue;
            d.Normalize();
            if (k % 3 != 2) {
                // Along a side of the cells or nearly: x, z or both small or none.
                static const float kSmall[] = {0.0f, 1e-9f, 1e-6f, 1e-4f, 1e-3f, 0.01f, 0.0199f, 0.0205f};
                const float s = kSmall[(k / 3) % 8];
                const int which = (k / 24) % 3;
                if (which != 1)
                    d.x = std::copysign(s, d.x);
                if (which != 0)
                    d.z = std::copysign(s, d.z);
                if (d.GetLength() < 0.1f)
                    continue;
                d.Normalize();
            }
            const Vector3 origin = k % 4 == 0 ? p : p - d * at(0, 500);
            const Vector3 end = origin + d * RaySnapshot::kMaxReach;
            const Vector3 w = (end - origin) * 0.5f;
            const SegmentLanes segment((origin + end) * 0.5f, w, Vector3(std::fabs(w.x), std::fabs(w.y), std::fabs(w.z)));
            ++tested;
            ASSERT_TRUE(tree.SegmentReachesEntry(segment, entries[i]))
                << "entry " << i << " from " << origin.x << " " << origin.y << " " << origin.z << " along " << d.x
                << " " << d.y << " " << d.z;
        }
    }
    EXPECT_GT(tested, 20000);
    for (QuadTreeData& e : entries)
        if (e.m_Tree)
            tree.RemoveData(&e);
}

} // namespace Zint::Test
