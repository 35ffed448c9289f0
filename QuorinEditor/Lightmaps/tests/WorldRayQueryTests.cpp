// The bake's ray query against a small level of real brushes: the same answers as World::RayQuery on
// one thread, from eight threads at once.
#include "Lightmaps/WorldRayQuery.h"

#include "PhotonRender/MersenneTwister.h"
#include "PhotonRender/Shading.h"

#include "World/Brushes/tests/BrushFixture.h"
#include "World/WorldRaySnapshot.h"

#include "SampleModels.h"

#include "MeshSystem/Material.h"
#include "MeshSystem/Skin.h"
#include "MeshSystem/ZmfModelContext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

namespace Zint::Test {

namespace {

// The six faces of the unit cube, two triangles each, facing out.
ZmfModelLayout ClosedCube()
{
    ZmfNodeLayout n;
    n.name = "Box";
    n.positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};
    n.faces = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 4, 7, 0, 7, 3,
               1, 2, 6, 1, 6, 5, 0, 1, 5, 0, 5, 4, 3, 7, 6, 3, 6, 2};
    ZmfModelLayout model;
    model.nodes = {n};
    model.boxMax[0] = model.boxMax[1] = model.boxMax[2] = 1.0f;
    return model;
}

struct Answer {
    bool hit = false;
    uint32_t id = 0;
    HitInfo info;
    bool operator==(const Answer& o) const
    {
        return hit == o.hit && id == o.id && (!hit || (info.t == o.info.t && info.transform == o.info.transform &&
                                                        info.geometricNormal == o.info.geometricNormal &&
                                                        info.shadingNormal == o.info.shadingNormal &&
                                                        info.color == o.info.color && info.shader == o.info.shader));
    }
};

class WorldRayQueryTest : public BrushLevelTest {
protected:
    void SetUp() override
    {
        BrushLevelTest::SetUp();
        WriteModel("box.zmf", ClosedCube());
    }
    WorldBrush* Box(const Vector3& at, const Vector3& scale, uint32_t flags, uint32_t id)
    {
        WorldBrush* b = Place(at, scale, "game:box.zmf");
        if (b) {
            b->SetFlags1(flags);
            b->SetIdentifier(id);
        }
        return b;
    }
    // A lightmap target of the model whose skin 1 blends its first material at the alpha (skin 1 not
    // chosen yet); null when the model has no such material.
    WorldBrush* Blended(const Vector3& at, const Vector3& scale, const char* model, uint32_t id, uint32_t alpha)
    {
        WorldBrush* b = Place(at, scale, model);
        if (b) {
            b->SetFlags1(BRUSH_LIGHTMAP_TARGET);
            b->SetIdentifier(id);
        }
        Material* material = b && b->GetModelContext() ? b->GetModel()->GetSkin(1).GetMaterial(0) : nullptr;
        if (!material)
            return nullptr;
        material->SetBlendMode(MATERIAL_BLEND_ALPHA);
        material->SetDiffuseColor(alpha << 24 | 0xFFFFFF);
        return b;
    }

    struct LightCase {
        LightRay ray;
        bool hidden;
        bool filtered;   // only brushes of odd identifiers, target or not
    };
    int HitId(const LightCase& c, LightRayHit& h)
    {
        int hitId = 0;
        const World::BrushFilter odd = [](ObjectClass* o) { return (o->GetIdentifier() & 1) != 0; };
        const bool hit =
            world->RayQuery(c.ray, &h, false, c.hidden, &hitId, true, c.filtered ? odd : World::BrushFilter{});
        return hit ? hitId : -1;
    }
    // Each ray with the snapshot and brush by brush: the same brush, face and record, the distance (and
    // so the point) within rounding. Returns the rays that hit.
    int CompareWithBrushIndex(const std::vector<LightCase>& rays)
    {
        int hits = 0, mismatches = 0;
        for (const LightCase& c : rays) {
            LightRayHit expected, got;
            world->UseRaySnapshot(false);
            const int want = HitId(c, expected);
            world->UseRaySnapshot(true);
            const int have = HitId(c, got);
            hits += want >= 0 ? 1 : 0;
            const float tol = 2e-5f * (1.0f + expected.t);
            const bool same =
                want == have && (want < 0 || (std::fabs(got.t - expected.t) <= tol && got.transform == expected.transform &&
                                              (got.faceNormal - expected.faceNormal).GetLength() < 1e-5f &&
                                              (got.smoothNormal - expected.smoothNormal).GetLength() < 1e-4f &&
                                              (got.normal - expected.normal).GetLength() < 1e-4f &&
                                              (got.point - expected.point).GetLength() < 1e-2f &&
                                              got.color == expected.color));
            if (!same && ++mismatches <= 5)
                ADD_FAILURE() << "from " << c.ray.origin.x << " " << c.ray.origin.y << " " << c.ray.origin.z
                              << " along " << c.ray.vector.x << " " << c.ray.vector.y << " " << c.ray.vector.z
                              << ": id " << have << " t " << got.t << ", expected id " << want << " t " << expected.t;
        }
        EXPECT_EQ(mismatches, 0);
        return hits;
    }
};

} // namespace

TEST_F(WorldRayQueryTest, EightThreadsGiveTheAnswersOfTheWorldsOwnQuery)
{
    // Several brushes share one model (and so its collision mesh), at different places and scales.
    ASSERT_TRUE(Box({-20, 0, -20}, {40, 1, 40}, BRUSH_LIGHTMAP_TARGET, 11));          // floor
    ASSERT_TRUE(Box({-20, 10, -20}, {40, 1, 40}, BRUSH_LIGHTMAP_TARGET, 12));         // roof
    ASSERT_TRUE(Box({-3, 1, -3}, {2, 6, 2}, BRUSH_LIGHTMAP_TARGET, 13));              // pillar
    ASSERT_TRUE(Box({4, 1, 2}, {3, 3, 3}, BRUSH_LIGHTMAP_TARGET | BRUSH_NO_TERRAIN_RAYS, 14));   // out of photons
    ASSERT_TRUE(Box({-8, 1, 5}, {1, 8, 6}, 0, 15));                                   // not a lightmap target
    WorldBrush* hidden = Box({8, 1, -8}, {2, 2, 2}, BRUSH_LIGHTMAP_TARGET, 16);
    ASSERT_TRUE(hidden);
    hidden->SetFlag(OBJ_FLAG_HIDDEN, true);

    const WorldRayQuery bake(*world);
    struct Ray4 {
        Ray ray;
        bool hidden;
    };
    std::vector<Ray4> rays;
    MersenneTwister random(2024u);
    const int32_t kinds[] = {RAY_LUMEL, RAY_SHADOW, RAY_PHOTON, RAY_PRIMARY_GATHER};
    for (int i = 0; i < 1200; ++i) {
        Ray r;
        r.origin = Vector3(random.NextFloat() * 30 - 15, random.NextFloat() * 8 + 1.5f, random.NextFloat() * 30 - 15);
        r.direction = SampleSphere(random.NextFloat(), random.NextFloat());
        if (i % 3 == 0)
            r.direction *= 5.0f + 10.0f * random.NextFloat();   // a segment: t is a fraction of it
        r.kind = kinds[i % 4];
        rays.push_back({r, (i % 5) == 0});
    }
    // A few rays with known answers.
    rays.push_back({{{0, 5, 0}, {0, -1, 0}, RAY_PHOTON}, false});
    rays.push_back({{{5.5f, 8, 3.5f}, {0, -1, 0}, RAY_PHOTON}, false});
    rays.push_back({{{5.5f, 8, 3.5f}, {0, -1, 0}, RAY_LUMEL}, false});
    rays.push_back({{{9, 5, -7}, {0, -1, 0}, RAY_LUMEL}, true});

    std::vector<Answer> expected(rays.size());
    for (size_t i = 0; i < rays.size(); ++i) {
        const Ray& r = rays[i].ray;
        LightRayHit h;
        int id = 0;
        Answer& a = expected[i];
        a.hit = world->RayQuery(LightRay{r.origin, r.direction, r.kind, 0}, &h, false, rays[i].hidden, &id, true);
        a.id = uint32_t(id);
        a.info = HitInfo{h.transform, &WorldRayQuery::GetWorldSurfaceShader(), h.t, h.faceNormal, h.smoothNormal,
                         h.color};
    }
    const size_t n = rays.size();
    EXPECT_TRUE(expected[n - 4].hit);
    EXPECT_EQ(expected[n - 4].id, 11u);
    EXPECT_NEAR(expected[n - 4].info.t, 4.0f, 1e-4f);
    EXPECT_EQ(expected[n - 3].id, 11u);   // photon rays pass the brush kept out of photon tracing
    EXPECT_EQ(expected[n - 2].id, 14u);
    EXPECT_NEAR(expected[n - 2].info.t, 4.0f, 1e-4f);
    EXPECT_EQ(expected[n - 1].id, 16u);   // the hidden brush only with option B
    int hits = 0;
    for (const Answer& a : expected)
        hits += a.hit ? 1 : 0;
    EXPECT_GT(hits, 600);

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int pass = 0; pass < 3; ++pass)
                for (size_t k = 0; k < n; ++k) {
                    const size_t i = (k + size_t(t) * 131) % n;
                    Answer a;
                    a.hit = bake.Intersect(rays[i].ray, a.info, false, rays[i].hidden, &a.id, true);
                    if (!(a == expected[i]))
                        ++mismatches;
                }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);

    // The bake's hits resolve into world points and normals facing the ray.
    HitInfo hit;
    uint32_t id = 0;
    const Ray down{{0, 5, 0}, {0, -1, 0}, RAY_PHOTON};
    ASSERT_TRUE(bake.Intersect(down, hit, false, false, &id, true));
    Vector3 p, g, s;
    HitInfo::Resolve(hit, down, &p, &g, &s);
    EXPECT_NEAR(p.y, 1.0f, 1e-4f);
    EXPECT_GT(g.y, 0.0f);
    SurfaceSample surface;
    hit.shader->GetSurface(hit, surface);
    EXPECT_EQ(surface.color, Vector3(1, 1, 1));
    EXPECT_NE(surface.bdf, nullptr);
}

// Random rays over a generated level: the brush index gives the quadtree's answers bit for bit, also
// for rays from inside boxes down onto the floor they stand on (equal distances), along cell edges,
// towards a brush reaching out of the grid, and after a brush moved (the index is no longer current).
TEST_F(WorldRayQueryTest, TheBrushIndexGivesTheQuadtreesAnswers)
{
    MersenneTwister random(77u);
    auto at = [&](float lo, float hi) { return lo + (hi - lo) * random.NextFloat(); };
    ASSERT_TRUE(Box({-300, -2, -300}, {600, 2, 600}, BRUSH_LIGHTMAP_TARGET, 1));   // floor, out of the grid
    std::vector<Vector3> inside;
    uint32_t id = 2;
    for (int i = 0; i < 70; ++i) {
        const Vector3 size(at(2, 40), at(1, 30), at(2, 40));
        const Vector3 p(at(-250, 230), i % 5 == 0 ? at(0, 20) : 0.0f, at(-250, 230));
        const uint32_t flags = i % 9 == 0 ? 0u : (i % 7 == 0 ? BRUSH_LIGHTMAP_TARGET | BRUSH_NO_TERRAIN_RAYS
                                                             : BRUSH_LIGHTMAP_TARGET);
        ObjectClass* object = world->CreateBrush("game:box.zmf", p, size,
                                                 Quaternion::FromAxisAngle(i % 3 ? at(0, 3) : 0.0f, Vector3::Y), 0);
        WorldBrush* b = AsBrush(object);
        ASSERT_TRUE(b);
        b->SetFlags1(flags);
        b->SetIdentifier(id++);
        b->SetFlag(OBJ_FLAG_HIDDEN, i % 11 == 0);
        if (i % 3 == 0)
            inside.push_back(p + size * 0.5f);
        if (i % 10 == 0)   // the same box twice
            ASSERT_TRUE(Box(p, size, BRUSH_LIGHTMAP_TARGET, id++));
    }
    ASSERT_TRUE(Box({480, 0, 0}, {40, 10, 10}, BRUSH_LIGHTMAP_TARGET, id++));   // over the grid's edge
    const WorldRayQuery bake(*world);
    world->UseRaySnapshot(false);

    const QuadTree& tree = world->GetQuadTree();
    const float edge = tree.GetNode(tree.GetCellZ(0.0f) * tree.GetGrid() + tree.GetCellX(0.0f)).box.min.x;
    struct Case {
        Ray ray;
        bool hidden;
    };
    std::vector<Case> rays;
    const int32_t kinds[] = {RAY_LUMEL, RAY_PHOTON, RAY_PRIMARY_GATHER, RAY_SHADOW, RAY_SECONDARY_GATHER};
    for (int i = 0; i < 6000; ++i) {
        Ray r;
        r.origin = Vector3(at(-280, 280), at(0.5f, 50), at(-280, 280));
        r.direction = SampleSphere(random.NextFloat(), random.NextFloat());
        if (i % 4 == 0)
            r.direction *= at(5, 200);
        r.kind = kinds[i % 5];
        rays.push_back({r, i % 6 == 0});
    }
    for (const Vector3& p : inside)
        rays.push_back({{p, {0, -1, 0}, RAY_LUMEL}, false});
    for (float z = -240; z < 240; z += 7.5f) {
        rays.push_back({{{edge, 60, z}, {0, -1, 0}, RAY_LUMEL}, false});
        rays.push_back({{{edge, 5, z}, {1, 0, 0}, RAY_PHOTON}, false});
    }
    rays.push_back({{{500, 5, 5}, {0, -1, 0}, RAY_LUMEL}, false});

    auto answer = [&](const Case& c) {
        LightRayHit h;
        int hitId = 0;
        Answer a;
        a.hit = world->RayQuery(LightRay{c.ray.origin, c.ray.direction, c.ray.kind, 0}, &h, false, c.hidden, &hitId,
                                false);
        a.id = uint32_t(hitId);
        a.info = HitInfo{h.transform, &WorldRayQuery::GetWorldSurfaceShader(), h.t, h.faceNormal, h.smoothNormal,
                         h.color};
        return a;
    };
    auto compare = [&] {
        int hits = 0, mismatches = 0;
        for (const Case& c : rays) {
            world->UseRayIndex(false);
            const Answer expected = answer(c);
            world->UseRayIndex(true);
            const Answer got = answer(c);
            hits += expected.hit ? 1 : 0;
            if (!(got == expected) && ++mismatches <= 5)
                ADD_FAILURE() << "from " << c.ray.origin.x << " " << c.ray.origin.y << " " << c.ray.origin.z
                              << " along " << c.ray.direction.x << " " << c.ray.direction.y << " "
                              << c.ray.direction.z << ": id " << got.id << " t " << got.info.t << ", expected id "
                              << expected.id << " t " << expected.info.t;
            EXPECT_TRUE(std::memcmp(&got.info.t, &expected.info.t, sizeof(float)) == 0 || !expected.hit);
        }
        return hits;
    };
    EXPECT_GT(compare(), 2500);

    // Moved after the index was built: the quadtree answers.
    WorldBrush* moved = Box({100, 60, 100}, {4, 4, 4}, BRUSH_LIGHTMAP_TARGET, 999);
    ASSERT_TRUE(moved);
    world->PrepareRayQueries();
    const Vector3 to(-100, 60, -100);
    moved->SetTransform(&to, nullptr, nullptr);
    const Case down{{{-98, 80, -98}, {0, -1, 0}, RAY_LUMEL}, false};
    const Answer a = answer(down);
    EXPECT_EQ(a.id, 999u);
    EXPECT_EQ(compare(), compare());
}

// The snapshot's wide ray tree against the brush index it stands in for: on scaled and turned brushes,
// hidden, non-target, photon-skipping and alpha-tested ones, with a filter, from inside brushes, along
// faces, on coplanar faces of two brushes and towards brushes over the quadtree's edges, the same
// brush and face, the distance within rounding and the same record otherwise.
TEST_F(WorldRayQueryTest, TheSnapshotGivesTheBrushIndexsAnswers)
{
    MersenneTwister random(31u);
    auto at = [&](float lo, float hi) { return lo + (hi - lo) * random.NextFloat(); };
    ASSERT_TRUE(Box({-300, -2, -300}, {600, 2, 600}, BRUSH_LIGHTMAP_TARGET, 1));
    std::vector<Vector3> inside, tops;
    uint32_t id = 2;
    for (int i = 0; i < 60; ++i) {
        const Vector3 size(at(2, 40), at(1, 30), at(2, 40));
        const Vector3 p(at(-250, 230), i % 5 == 0 ? at(0, 20) : 0.0f, at(-250, 230));
        const uint32_t flags = i % 9 == 0 ? 0u : (i % 7 == 0 ? BRUSH_LIGHTMAP_TARGET | BRUSH_NO_TERRAIN_RAYS
                                                             : BRUSH_LIGHTMAP_TARGET);
        // Every fourth one tilted about a leaning axis.
        const Vector3 axis = i % 4 == 0 ? Vector3(0.3f, 1.0f, 0.2f).GetNormalized() : Vector3::Y;
        WorldBrush* b = AsBrush(world->CreateBrush("game:box.zmf", p, size,
                                                   Quaternion::FromAxisAngle(i % 3 ? at(0, 3) : 0.0f, axis), 0));
        ASSERT_TRUE(b);
        b->SetFlags1(flags);
        b->SetIdentifier(id++);
        b->SetFlag(OBJ_FLAG_HIDDEN, i % 11 == 0);
        if (i % 3 == 0) {
            inside.push_back(p + size * 0.5f);
            tops.push_back(p + Vector3(size.x * 0.5f, size.y, size.z * 0.5f));
        }
    }
    // A faint alpha-blended leaf the rays pass, and one that stops them.
    WriteModel("leaf.zmf", CubeModel(2));
    WriteModel("solid.zmf", CubeModel(2));
    for (const char* name : {"game:leaf.zmf", "game:solid.zmf"}) {
        WorldBrush* leaf = Blended({-60, 40, -60}, {30, 1, 30}, name, id++, name[5] == 'l' ? 10u : 200u);
        ASSERT_TRUE(leaf);
        leaf->SetSkin(1);
        if (name[5] == 's') {
            const Vector3 to(-60, 30, -60);
            leaf->SetTransform(&to, nullptr, nullptr);
        }
    }
    // Over the grid's edge, and reaching above the quadtree's heights.
    ASSERT_TRUE(Box({480, 0, 0}, {40, 10, 10}, BRUSH_LIGHTMAP_TARGET, id++));
    ASSERT_TRUE(Box({100, 90, -100}, {10, 30, 10}, BRUSH_LIGHTMAP_TARGET, id++));
    const WorldRayQuery bake(*world);
    const RaySnapshot* snapshot = world->GetRaySnapshot();
    ASSERT_NE(snapshot, nullptr);
    EXPECT_GE(snapshot->GetEdgeBrushCount(), 2u);
    EXPECT_LT(snapshot->GetEdgeBrushCount(), snapshot->GetBrushCount());

    std::vector<LightCase> rays;
    const int32_t kinds[] = {RAY_LUMEL, RAY_PHOTON, RAY_PRIMARY_GATHER, RAY_SECONDARY_GATHER};
    for (int i = 0; i < 6000; ++i) {
        Vector3 d = SampleSphere(random.NextFloat(), random.NextFloat());
        if (i % 4 == 0)
            d *= at(5, 200);
        rays.push_back({{Vector3(at(-280, 280), at(0.5f, 60), at(-280, 280)), d, kinds[i % 4], 0}, i % 6 == 0,
                        i % 5 == 0});
    }
    for (const Vector3& p : inside) {
        rays.push_back({{p, {0, -1, 0}, RAY_LUMEL, 0}, false, false});          // onto the floor it stands on
        rays.push_back({{p, Vector3(1, -0.2f, 0.4f).GetNormalized(), RAY_PHOTON, 0}, true, false});
    }
    for (const Vector3& p : tops) {
        // Along the top face's plane, just above it: whether a ray in the plane itself meets the side face's
        // edge is the rounding's choice, in mesh space and in world space alike.
        rays.push_back({{p + Vector3(-50, 1e-3f, 0), {1, 0, 0}, RAY_LUMEL, 0}, false, false});
        rays.push_back({{p + Vector3(0, 10, 0), {0, -1, 0}, RAY_LUMEL, 0}, false, true});
    }
    for (float x = -80; x < -30; x += 3.5f)
        rays.push_back({{{x, 60, x + 1}, {0, -1, 0}, RAY_LUMEL, 0}, false, false});   // through the leaves
    for (float y = 1; y < 130; y += 4.0f) {
        rays.push_back({{{450, y, 5}, {1, 0, 0}, RAY_LUMEL, 0}, false, false});        // over the grid's edge
        rays.push_back({{{80, y, -95}, {1, 0, 0}, RAY_LUMEL, 0}, false, false});       // above its heights
    }
    for (float x = 482; x < 520; x += 3.0f)
        rays.push_back({{{x, 5, -20}, {0, 0, 1}, RAY_LUMEL, 0}, false, false});        // the part out of the grid
    // Along the cells' sides (100 apart, through 0), exactly and nearly: through the boxes' middles, and in
    // the planes of the cells' sides.
    for (const Vector3& p : inside)
        for (const float s : {0.0f, 1e-6f, 1e-3f, 0.019f})
            for (Vector3 d : {Vector3(1, -0.05f, s), Vector3(s, -0.05f, -1), Vector3(s, -1, -s), Vector3(-1, s, -s)}) {
                d.Normalize();
                rays.push_back({{p - d * 60.0f, d, RAY_LUMEL, 0}, false, false});
            }
    for (float side = -200; side <= 200; side += 100)
        for (float along = -290; along < 290; along += 7.0f) {
            rays.push_back({{{side, 4, along}, Vector3(1e-5f, -0.02f, 1).GetNormalized(), RAY_LUMEL, 0}, false, false});
            rays.push_back({{{along, 4, side}, Vector3(-1, -0.03f, 0), RAY_LUMEL, 0}, false, false});
            rays.push_back({{{side, 50, along}, {0, -1, 0}, RAY_LUMEL, 0}, false, false});
        }

    EXPECT_GT(CompareWithBrushIndex(rays), 2000);

    // Flags and the hidden state are read at the ray: switched after the snapshot was built.
    const LightCase down{{{-50, 60, -50}, {0, -1, 0}, RAY_LUMEL, 0}, false, false};
    LightRayHit h;
    const int top = HitId(down, h);
    ASSERT_GE(top, 0);
    ObjectClass* object = nullptr;
    const ListClassHead* list = world->GetObjectList(OBJ_CLASSID_BRUSH);
    for (ListClass* node = list ? list->GetHead() : nullptr; node; node = node->m_next)
        if (World::ToObject(node)->GetIdentifier() == uint32_t(top))
            object = World::ToObject(node);
    ASSERT_NE(object, nullptr);
    object->SetFlag(OBJ_FLAG_HIDDEN, true);
    EXPECT_TRUE(snapshot == world->GetRaySnapshot() && snapshot->IsCurrent(world->GetQuadTree()));
    EXPECT_NE(HitId(down, h), top);
    object->SetFlag(OBJ_FLAG_HIDDEN, false);
    AsBrush(object)->SetCollidable(false);
    EXPECT_NE(HitId(down, h), top);
    AsBrush(object)->SetCollidable(true);
    EXPECT_EQ(HitId(down, h), top);
    // Switched off while the snapshot was built, and on again.
    AsBrush(object)->SetCollidable(false);
    world->PrepareRayQueries();
    EXPECT_NE(HitId(down, h), top);
    AsBrush(object)->SetCollidable(true);
    EXPECT_EQ(HitId(down, h), top);
}

// What the snapshot keeps of a brush (its box, which faces its alpha test decides, the matrices and mesh
// arrays of its hit records) follows the brush's placement, model and skin, which may change where the
// quadtree does not: after such an edit the snapshot is no longer current and the brush index answers
// (no record reads a model the brush has let go). The states read at each ray leave it current.
TEST_F(WorldRayQueryTest, EditsTheQuadtreeDoesNotSeeRetireTheSnapshot)
{
    ZmfModelLayout tall = ClosedCube();
    for (size_t k = 1; k < tall.nodes[0].positions.size(); k += 3)
        tall.nodes[0].positions[k] *= 3.0f;
    tall.boxMax[1] = 3.0f;
    WriteModel("tall.zmf", tall);
    WriteModel("leaf.zmf", CubeModel(2));
    ASSERT_TRUE(Box({-300, -2, -300}, {600, 2, 600}, BRUSH_LIGHTMAP_TARGET, 1));
    struct Edit {
        const char* name;
        bool retires;
        std::function<void(WorldBrush&)> apply;
    };
    const Edit edits[] = {
        {"moved, the quadtree left as it was", true,
         [](WorldBrush& b) {
             Vector3 to;
             b.GetPosition(&to);
             to.x += 20.0f;
             b.SetFlag(OBJ_FLAG_NO_QUADTREE_UPDATE, true);
             b.SetTransform(&to, nullptr, nullptr);
             b.SetFlag(OBJ_FLAG_NO_QUADTREE_UPDATE, false);
         }},
        {"another model", true, [](WorldBrush& b) { ASSERT_TRUE(b.SetModel("game:tall.zmf", 0)); }},
        {"a skin whose faint material lets rays through", true, [](WorldBrush& b) { b.SetSkin(1); }},
        {"hidden", false, [](WorldBrush& b) { b.SetFlag(OBJ_FLAG_HIDDEN, true); }},
        {"not collidable", false, [](WorldBrush& b) { b.SetCollidable(false); }},
        {"no longer a lightmap target", false, [](WorldBrush& b) { b.SetFlags1(0); }},
    };
    uint32_t id = 2;
    float x = -250.0f;
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.name);
        WorldBrush* b = Blended({x, 0, 0}, {10, 10, 10}, "game:leaf.zmf", id++, 10u);
        ASSERT_TRUE(b);
        world->PrepareRayQueries();
        const RaySnapshot* snapshot = world->GetRaySnapshot();
        ASSERT_TRUE(snapshot && snapshot->IsCurrent(world->GetQuadTree()));
        e.apply(*b);
        EXPECT_EQ(snapshot->IsCurrent(world->GetQuadTree()), !e.retires);
        std::vector<LightCase> rays;
        for (float dx = 0.5f; dx < 40.0f; dx += 1.5f)
            for (float dz = 0.5f; dz < 10.0f; dz += 3.0f) {
                rays.push_back({{{x + dx, 30, dz}, {0, -1, 0}, RAY_LUMEL, 0}, false, false});
                rays.push_back({{{x + dx, 5, dz - 20}, Vector3(0, 0.1f, 1).GetNormalized(), RAY_PHOTON, 0}, true, false});
            }
        EXPECT_GT(CompareWithBrushIndex(rays), 100);
        x += 70.0f;
    }

    // Another world's brushes count their edits in that world's count only.
    world->PrepareRayQueries();
    const RaySnapshot* snapshot = world->GetRaySnapshot();
    ASSERT_TRUE(snapshot && snapshot->IsCurrent(world->GetQuadTree()));
    World other(&parts);
    ASSERT_TRUE(other.RebuildQuadTree(1000.0f, 1000.0f, -100.0f, 100.0f, 100.0f));
    WorldBrush* elsewhere = AsBrush(other.CreateBrush("game:box.zmf", {0, 0, 0}, {10, 10, 10}, Quaternion(), 0));
    ASSERT_TRUE(elsewhere);
    other.PrepareRayQueries();
    const RaySnapshot* theirs = other.GetRaySnapshot();
    ASSERT_TRUE(theirs && theirs->IsCurrent(other.GetQuadTree()));
    const Vector3 to(20, 0, 0);
    elsewhere->SetFlag(OBJ_FLAG_NO_QUADTREE_UPDATE, true);
    elsewhere->SetTransform(&to, nullptr, nullptr);
    EXPECT_FALSE(theirs->IsCurrent(other.GetQuadTree()));
    EXPECT_TRUE(snapshot->IsCurrent(world->GetQuadTree()));
}

// Rays from thousands of units away (as the sun's photons come) onto a large brush: the distance is the
// brush trace's own, bit for bit, so that a bounce offset from the hit starts outside the brush. The
// same distance taken in world space lies past the face by about as much as the offset.
TEST_F(WorldRayQueryTest, FarRaysTakeTheBrushTracesDistance)
{
    ASSERT_TRUE(Box({0, -1, 0}, {40, 1, 40}, BRUSH_LIGHTMAP_TARGET, 1));
    ASSERT_TRUE(Box({0, 0, 0}, {40, 8, 1}, BRUSH_LIGHTMAP_TARGET, 2));
    const WorldRayQuery bake(*world);
    ASSERT_NE(world->GetRaySnapshot(), nullptr);
    MersenneTwister random(3u);
    auto at = [&](float lo, float hi) { return lo + (hi - lo) * random.NextFloat(); };
    int outside = 0;
    for (int i = 0; i < 2000; ++i) {
        const LightCase c{{Vector3(at(0.5f, 39.5f), i % 2 ? -0.5f : at(0.5f, 7.5f), -at(2900, 3100)), {0, 0, 1}, RAY_PHOTON, 0},
                          false, false};
        LightRayHit expected, got;
        world->UseRaySnapshot(false);
        const int want = HitId(c, expected);
        world->UseRaySnapshot(true);
        ASSERT_EQ(HitId(c, got), want);
        ASSERT_GE(want, 1);
        ASSERT_EQ(std::memcmp(&got.t, &expected.t, sizeof(float)), 0) << got.t << " " << expected.t;
        EXPECT_EQ(got.faceNormal, expected.faceNormal);
        outside += (c.ray.origin + c.ray.vector * got.t).z - 1e-4f < 0.0f ? 1 : 0;
    }
    EXPECT_GT(outside, 1500);
}

// The sample game's slab, columns and crates where the sample level has them, rays from anywhere in
// their box in every direction.
TEST_F(WorldRayQueryTest, TheSnapshotGivesTheBrushIndexsAnswersOnTheSampleModels)
{
    for (const char* name : {kSampleSlabModel, kSampleColumnModel, kSampleCrateModel}) {
        const std::string bytes = SampleModelFile(name);
        ASSERT_TRUE(WriteFileBytes((dir / name).string(), std::vector<uint8_t>(bytes.begin(), bytes.end())));
    }
    uint32_t id = 1;
    auto place = [&](const char* model, const Vector3& at, float yaw) {
        ObjectClass* brush = world->CreateBrush((std::string("game:") + model).c_str(), at, Vector3(1, 1, 1),
                                                Quaternion::FromAxisAngle(yaw, Vector3(0, 1, 0)), 0);
        if (brush)
            brush->SetIdentifier(id++);
        return brush;
    };
    ASSERT_TRUE(place(kSampleSlabModel, {20, 0, 40}, 0.0f));
    ASSERT_TRUE(place(kSampleColumnModel, {0, 0, 55}, 0.0f));
    ASSERT_TRUE(place(kSampleColumnModel, {75, 0, 85}, 0.0f));
    ASSERT_TRUE(place(kSampleCrateModel, {55, 0, 30}, 0.3f));
    ASSERT_TRUE(place(kSampleCrateModel, {25, 0, 15}, -0.5f));
    const WorldRayQuery bake(*world);
    ASSERT_NE(world->GetRaySnapshot(), nullptr);
    EXPECT_EQ(world->GetRaySnapshot()->GetTriangleCount(), 108u);
    Box3 box;
    box.SetEmpty();
    const ListClassHead* list = world->GetObjectList(OBJ_CLASSID_BRUSH);
    for (ListClass* node = list ? list->GetHead() : nullptr; node; node = node->m_next) {
        Box3 b;
        World::ToObject(node)->GetAABB(&b);
        box.AddBox(b);
    }
    MersenneTwister random(99u);
    auto at = [&](float lo, float hi) { return lo + (hi - lo) * random.NextFloat(); };
    std::vector<LightCase> rays;
    for (int i = 0; i < 4000; ++i)
        rays.push_back({{Vector3(at(box.min.x, box.max.x), at(box.min.y + 1, box.max.y + 1), at(box.min.z, box.max.z)),
                         SampleSphere(random.NextFloat(), random.NextFloat()), RAY_LUMEL, 0},
                        false, false});
    EXPECT_GT(CompareWithBrushIndex(rays), 1000);
}

} // namespace Zint::Test
