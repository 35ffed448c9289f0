// The brush object: packed colour, distances, skins, the sun-shadow box, its two quadtree entries,
// clones, the collision set picking uses, and picking brushes of a level from a render view.
#include "World/Brushes/tests/BrushFixture.h"

#include "World/LightmapDesc.h"
#include "World/SelectionManager.h"

#include "MeshSystem/Material.h"
#include "MeshSystem/Skin.h"
#include "MeshSystem/ZmfModelContext.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Zint::Test {
namespace {

// Brushes here are built directly on ObjectTest, without the World, terrain and cube model
// BrushLevelTest sets up. No test in this group gives a brush a model.
class BrushPlainTest : public ObjectTest {};

TEST_F(BrushPlainTest, PackedColourOfTintAndBrightness)
{
    // Each channel packs as value / 255 * brightness * 128, truncated and then clamped to 0..255,
    // so brightness 1 maps full white to 0x80. For 0x40 at brightness 1, 64 / 255 * 128 = 32.1
    // gives 0x20. At brightness 4 the same channel gives 128.5, stored as 0x80.
    const struct {
        uint32_t argb;
        float brightness;
        uint32_t packed;
    } cases[] = {
        {0xFFFFFFFF, 1.0f, 0xFF808080},
        {0xFF4080FF, 1.0f, 0xFF204080},
        {0xFF4080FF, 4.0f, 0xFF80FFFF},   // green and blue clamp to 255
        {0xFFFFFFFF, 2.0f, 0xFFFFFFFF},
        {0x00FFFFFF, 1.0f, 0xFF808080},   // alpha is always 0xFF
        {0xFF102030, 0.0f, 0xFF000000},
        {0xFFFFFFFF, -3.0f, 0xFF000000},  // negative channels clamp to 0
        {0xFF010101, 1.0f, 0xFF000000},   // 1/255 * 128 truncates to 0
    };
    // Each row goes through the static function and through the setters of a brush, so the cached
    // word of the object has to agree with the plain formula.
    for (const auto& c : cases) {
        EXPECT_EQ(WorldBrush::PackColor(c.argb, c.brightness), c.packed) << std::hex << c.argb << " " << c.brightness;
        WorldBrush brush;
        brush.SetColor(c.argb);
        brush.SetBrightness(c.brightness);
        EXPECT_EQ(brush.GetPackedColor(), c.packed);
        // The repack has to start from the stored tint, not from the packed word: in the row with
        // brightness 4, green and blue are already clamped to 0xFF, and 0x40 and 0x80 could not be
        // recovered from that.
        brush.SetBrightness(1.0f);
        EXPECT_EQ(brush.GetPackedColor(), WorldBrush::PackColor(c.argb, 1.0f)) << "a later brightness repacks";
    }
}

TEST_F(BrushPlainTest, DefaultsAndDistanceFlags)
{
    WorldBrush brush;
    EXPECT_EQ(brush.GetClassID(), uint32_t(OBJ_CLASSID_BRUSH));
    EXPECT_STREQ(brush.GetScriptClassName(), "brush");
    EXPECT_EQ(brush.GetFlags1(), 0x15u);
    EXPECT_EQ(brush.GetFlags2(), 0x2000u);
    EXPECT_EQ(brush.GetOccluderId(), 255u);
    EXPECT_EQ(brush.GetPackedColor(), 0xFF808080u);
    EXPECT_EQ(brush.GetPhysicsJoint(), WorldBrush::kNoJoint);
    EXPECT_EQ(brush.AmbientCube()[3][0], 1.0f);
    EXPECT_EQ(brush.AmbientCube()[3][1], 1.0f);
    EXPECT_EQ(brush.GetGroundOffset(), 0.0f);
    // A ray query on a brush without a model has to answer with a miss rather than need geometry.
    EXPECT_FALSE(brush.HitTestRay({0, 10, 0}, {0, -1, 0})) << "no model";

    // The squared value is (10 * d) squared, so 5 gives 50 * 50 = 2500. The flag turns on from
    // 0.0001 inclusive, while the squared value is stored even below that limit: 0.00005 gives
    // 0.0005 squared with the flag off.
    const struct {
        float d;
        bool on;
        float squared;
    } distances[] = {{0.00005f, false, 0.00000025f}, {0.0001f, true, 0.000001f}, {5.0f, true, 2500.0f}, {0.0f, false, 0.0f}};
    // One brush runs through all rows, so the closing 0 after 5 also shows that both flags are
    // cleared again and do not merely start out clear.
    for (const auto& c : distances) {
        brush.SetViewDist(c.d);
        brush.SetLodDist(c.d);
        EXPECT_EQ((brush.GetFlags1() & WBF_VIEW_DIST) != 0, c.on) << c.d;
        EXPECT_EQ((brush.GetFlags1() & WBF_LOD_DIST) != 0, c.on) << c.d;
        EXPECT_FLOAT_EQ(brush.GetViewDistSquared(), c.squared);
        EXPECT_FLOAT_EQ(brush.GetLodDistSquared(), c.squared);
    }
}

TEST_F(BrushPlainTest, TheWorldSeesTheSegmentAndFlareBitsInTheWordsItReads)
{
    WorldBrush brush;
    // The flare skip is set in the first word but read back through GetBrushOtherFlags, so the
    // getters have to move bits between the words instead of returning the stored ones unchanged.
    brush.SetFlags1(WBF_FROM_VEGETATION | WBF_FLARE_SKIP | WBF_CAST_SUN_SHADOW);
    brush.SetFlags2(WBF2_FILTER_COVER_GENERATOR);
    EXPECT_EQ(brush.GetBrushFlags() & BRUSH_NO_SEGMENT_QUERY, 0u) << "the vegetation bit is not the segment skip";
    EXPECT_NE(brush.GetBrushFlags() & BRUSH_CAST_SUN_SHADOW, 0u);
    EXPECT_NE(brush.GetBrushOtherFlags() & BRUSH2_NO_FLARE_TEST, 0u);
    EXPECT_NE(brush.GetBrushOtherFlags() & BRUSH2_NO_GROUND_PROBE, 0u);
    // The first word still holds the vegetation bit here. Only the second word changes, which ties
    // the segment skip in GetBrushFlags to WBF2_NO_SEGMENT_QUERY.
    brush.SetFlags2(WBF2_NO_SEGMENT_QUERY);
    EXPECT_NE(brush.GetBrushFlags() & BRUSH_NO_SEGMENT_QUERY, 0u);
}

TEST_F(BrushPlainTest, ExportKeysAreUniquePerBrushAndNeverZero)
{
    // The vector keeps all 64 brushes alive at once, so the keys compared are those of brushes
    // that exist together. Nothing is claimed about a key after its brush is gone.
    std::vector<std::unique_ptr<WorldBrush>> brushes;
    std::set<uint32_t> keys;
    for (int i = 0; i < 64; ++i) {
        brushes.push_back(std::make_unique<WorldBrush>());
        const uint32_t key = brushes.back()->GetExportKey();
        EXPECT_NE(key, 0u);
        EXPECT_EQ(key, brushes.back()->GetBrushKey());
        keys.insert(key);
    }
    // The set drops duplicates, so two brushes sharing a key would leave it smaller than the
    // vector.
    EXPECT_EQ(keys.size(), brushes.size());
    brushes[0]->SetUniqueId(0x444F4F52);
    EXPECT_EQ(brushes[0]->GetExportKey(), 0x444F4F52u) << "the unique id when set";
}

// ---- with a level ----

class BrushTest : public BrushLevelTest {};

TEST_F(BrushTest, SkinIndexIsClampedToTheModelsSkins)
{
    // Three skins make 0 to 2 the valid range.
    WriteModel("skins.zmf", CubeModel(3));
    WorldBrush brush;
    brush.SetSkin(2);
    EXPECT_EQ(brush.GetSkin(), 0) << "without a model nothing happens";
    // The requested index 7 is clamped to the last skin, 2. The earlier SetSkin(2) left the index
    // at 0, so the 2 seen below comes from this call.
    ASSERT_TRUE(brush.SetModel("game:skins.zmf", 7));
    EXPECT_EQ(brush.GetSkin(), 2);
    EXPECT_EQ(brush.GetModelContext()->GetSkinIndex(), 2);
    const struct {
        int in, out;
    } cases[] = {{-4, 0}, {1, 1}, {3, 2}, {100, 2}, {0, 0}};
    // The index is held by both the brush and its model context, and the two must stay equal after
    // clamping: 3 and 100 both end at 2, -4 at 0.
    for (const auto& c : cases) {
        brush.SetSkin(c.in);
        EXPECT_EQ(brush.GetSkin(), c.out) << c.in;
        EXPECT_EQ(brush.GetModelContext()->GetSkinIndex(), c.out) << c.in;
    }
    brush.SetSkin(1);
    // A negative index means different things in the two calls: SetSkin(-4) selects skin 0, while
    // SetModel with -1 leaves the skin alone. Skin 1 is stored first because 0 could not tell
    // these apart.
    ASSERT_TRUE(brush.SetModel("game:skins.zmf", -1));
    EXPECT_EQ(brush.GetSkin(), 1) << "a negative index keeps the stored skin";

    ZmfModelContext* kept = brush.GetModelContext();
    ScopedCollect quietLoad;
    // A failed load must leave the context, by pointer, and the name as they were, so the brush
    // stays usable with its previous model.
    EXPECT_FALSE(brush.SetModel("game:missing.zmf", 0));
    EXPECT_EQ(brush.GetModelContext(), kept) << "a model that fails keeps the previous one";
    EXPECT_STREQ(brush.GetModelName(), "game:skins.zmf");
}

// The light record of a face (the ray snapshot's answer) reads the mesh the brush has now: the part table
// PrepareRayQueries made is dropped with the model, and the record stays the brush's own trace.
TEST_F(BrushTest, TheLightRecordOfAFaceReadsTheModelTheBrushHasNow)
{
    ZmfModelLayout high = CubeModel();
    // Positions are x, y, z triples, so starting at 1 in steps of 3 touches the heights only and
    // lifts the face from y = 1 to y = 3.
    for (size_t k = 1; k < high.nodes[0].positions.size(); k += 3)
        high.nodes[0].positions[k] = 3.0f;
    // The box has to grow with the face, otherwise the declared bounds would end at y = 1, below
    // the geometry.
    high.boxMax[1] = 3.0f;
    WriteModel("high.zmf", high);
    WorldBrush* brush = Place({10, 0, 10});
    ASSERT_NE(brush, nullptr);
    // The local point (0.25, 0.5) lies inside the first triangle, clear of the diagonal shared
    // with the second. From y = 10 the ray travels 9 to the cube's face at y = 1 and 7 to the
    // raised face at y = 3.
    const LightRay ray{{10.25f, 10.0f, 10.5f}, {0, -1, 0}, 0, 0};   // onto face 0
    // Both helpers reset hit.t to the 100 unit limit, so a distance left by an earlier query
    // cannot shorten the next one.
    auto record = [&](LightRayHit& hit) {
        hit.t = 100.0f;
        return brush->LightRayHitOn(ray, ray.vector, 100.0f, 0, 0, &hit);
    };
    auto trace = [&](LightRayHit& hit) {
        hit.t = 100.0f;
        return brush->LightRayIntersect(ray, ray.vector, 100.0f, &hit);
    };
    // The brush starts with the cube, so the first pass changes cube to high and the second
    // changes it back. Character 5 is the first after "game:", and 'h' marks the pass that ends on
    // the raised face.
    for (const char* model : {"game:high.zmf", "game:cube.zmf"}) {
        SCOPED_TRACE(model);
        // The part table has to exist before the model changes, or there would be nothing stale to
        // catch. It is not prepared again after SetModel.
        brush->PrepareRayQueries();
        LightRayHit before;
        ASSERT_TRUE(record(before));
        // This still measures the model of the previous pass, so the distances are the reverse of
        // those expected after the change.
        EXPECT_EQ(before.t, model[5] == 'h' ? 9.0f : 7.0f);
        ASSERT_TRUE(brush->SetModel(model, 0));
        brush->BuildCollision();
        brush->SetTransform(nullptr, nullptr, nullptr);
        LightRayHit got, traced;
        ASSERT_TRUE(trace(traced));
        ASSERT_TRUE(record(got));
        EXPECT_EQ(got.t, traced.t);
        EXPECT_EQ(got.t, model[5] == 'h' ? 7.0f : 9.0f);
        EXPECT_EQ(got.faceNormal, traced.faceNormal);
        EXPECT_EQ(got.transform, traced.transform);
    }
}

TEST_F(BrushTest, ModelNamesWithoutAliasComeFromTheModelsFolder)
{
    std::filesystem::create_directories(dir / "Models");
    ASSERT_TRUE(WriteFileBytes((dir / "Models" / "crate.zmf").string(), WriteZmf(CubeModel())));
    WorldBrush brush;
    ASSERT_TRUE(brush.SetModel("crate.zmf", 0));
    EXPECT_STREQ(brush.GetModelName(), "crate.zmf") << "stored without the folder";
    ScopedCollect quietLoad;
    // SetUp wrote cube.zmf into the game folder, so the file exists and loads as "game:cube.zmf".
    // Without the alias only the Models folder counts.
    EXPECT_FALSE(brush.SetModel("cube.zmf", 0)) << "the game folder itself is not searched";
}

TEST_F(BrushTest, TwoQuadTreeEntriesFollowTheBrush)
{
    WorldBrush* brush = Place({10, 5, 10}, {2, 2, 2});
    ASSERT_NE(brush, nullptr);
    // These are references into the brush, so the checks further down see each change to the
    // entries without fetching them again.
    const QuadTreeData& main = brush->GetMainEntry();
    const QuadTreeData& shadow = brush->GetShadowEntry();
    EXPECT_EQ(main.m_Tree, &world->GetQuadTree());
    EXPECT_EQ(main.m_Channel, 0);
    EXPECT_EQ(main.m_Key, 0);
    EXPECT_EQ(main.m_FlagMask, 1u);
    EXPECT_EQ(shadow.m_Tree, nullptr) << "no sun shadow yet";

    // The sun is set and the box computed before the shadow entry is filed, because that entry is
    // placed by the shadow box.
    world->SetSunDirection({0, 1, 0});
    brush->UpdateShadowBox();
    brush->SetCastSunShadow(true);
    EXPECT_EQ(shadow.m_Tree, &world->GetQuadTree());
    EXPECT_EQ(shadow.m_Channel, 2);
    EXPECT_EQ(shadow.m_Key, 2);
    EXPECT_EQ(shadow.m_FlagMask, 2u);
    EXPECT_EQ(main.m_Linked, &shadow);
    EXPECT_NE(brush->GetFlags1() & WBF_CAST_SUN_SHADOW, 0u);

    // A move re-files both entries.
    const Vector3 to = {300, 5, 300};
    // The scaled brush now spans 300 to 302 in x and z, so the cell looked up at 301 lies under
    // its centre.
    brush->SetPosition(&to);
    QuadTree& tree = world->GetQuadTree();
    // Compares addresses, since the question is whether this very entry is in the cell's list for
    // that channel.
    auto listed = [&](const QuadTreeData& entry, unsigned channel) {
        for (QuadTreeData* d : tree.GetCellItems(tree.GetCellX(301), tree.GetCellZ(301), channel))
            if (d == &entry)
                return true;
        return false;
    };
    EXPECT_TRUE(listed(main, 0));
    EXPECT_TRUE(listed(shadow, 2));
    EXPECT_NEAR(brush->GetShadowBox().min.y, 0.0f, 1e-4f) << "stretched down to the terrain";

    brush->SetCastSunShadow(false);
    EXPECT_EQ(shadow.m_Tree, nullptr);
    EXPECT_EQ(main.m_Linked, nullptr);
    EXPECT_EQ(brush->GetFlags1() & WBF_CAST_SUN_SHADOW, 0u);
    // The shadow entry is filed again first, so that RemoveFromQuadTree has two entries to take
    // out.
    brush->SetCastSunShadow(true);
    brush->RemoveFromQuadTree();
    EXPECT_EQ(main.m_Tree, nullptr);
    EXPECT_EQ(shadow.m_Tree, nullptr);

    WorldBrush bare;
    EXPECT_FALSE(bare.AddToQuadTree(&world->GetQuadTree())) << "a brush without a model stays out";
    bare.SetCastSunShadow(true);
    EXPECT_EQ(bare.GetFlags1() & WBF_CAST_SUN_SHADOW, 0u) << "nothing while in no tree";
}

TEST_F(BrushTest, SunShadowBoxReachesTheTerrainAlongTheSun)
{
    // Gives the slanted suns unit length at 45 degrees. From the top at y = 12 the light falls 12
    // and shifts 12 sideways, hence min x = 10 - 12 = -2 for the sun at +x and max z = 12 + 12 =
    // 24 for the one at -z.
    const float s = std::sqrt(0.5f);
    const struct {
        const char* what;
        Vector3 sun;
        float slope;
        bool inArea;
        Box3 shadow;
    } cases[] = {
        // The brush box is (10, 10, 10) to (12, 12, 12).
        {"overhead", {0, 1, 0}, 0.0f, false, {{10, 0, 10}, {12, 12, 12}}},
        {"from +x at 45 degrees", {s, s, 0}, 0.0f, false, {{-2, 0, 10}, {12, 12, 12}}},
        {"from -z", {0, s, -s}, 0.0f, false, {{10, 0, 10}, {12, 12, 24}}},
        // Sloped ground 0.1 x: the rays from the top corners find 1.0 at x = 10 as the lowest hit.
        {"sloped, four rays", {0, 1, 0}, 0.1f, false, {{10, 1, 10}, {12, 12, 12}}},
        // Inside a visibility area only the height under the centre (1.1 at x = 11) counts.
        {"sloped, in an area", {0, 1, 0}, 0.1f, true, {{10, 1.1f, 10}, {12, 12, 12}}},
    };
    ObjectClass* area = Place({500, 0, 500});   // any object stands in for the area
    for (const auto& c : cases) {
        parts.terrain->m_slopeX = c.slope;
        world->SetSunDirection(c.sun);
        WorldBrush* brush = Place({10, 10, 10}, {2, 2, 2});
        ASSERT_NE(brush, nullptr);
        brush->SetFlag1(WBF_CAST_SUN_SHADOW, true);
        if (c.inArea)
            brush->SetVisArea(area);
        // The box depends on the slope, the sun, the shadow flag and the area, so it is computed
        // after all four are in place.
        brush->UpdateShadowBox();
        const Box3& b = brush->GetShadowBox();
        EXPECT_NEAR(b.min.x, c.shadow.min.x, 1e-3f) << c.what;
        EXPECT_NEAR(b.min.y, c.shadow.min.y, 1e-3f) << c.what;
        EXPECT_NEAR(b.min.z, c.shadow.min.z, 1e-3f) << c.what;
        EXPECT_NEAR(b.max.x, c.shadow.max.x, 1e-3f) << c.what;
        EXPECT_NEAR(b.max.y, c.shadow.max.y, 1e-3f) << c.what;
        EXPECT_NEAR(b.max.z, c.shadow.max.z, 1e-3f) << c.what;
        brush->SetVisArea(nullptr);
    }

    // A sun with y = 0 leaves the box as it was.
    WorldBrush* brush = Place({10, 10, 10}, {2, 2, 2});
    brush->SetFlag1(WBF_CAST_SUN_SHADOW, true);
    parts.terrain->m_slopeX = 0.0f;
    world->SetSunDirection({0, 1, 0});
    // Computes a proper box under an overhead sun first, so there is a known state to keep. A
    // horizontal sun gives rays that do not descend to flat ground.
    brush->UpdateShadowBox();
    const Box3 before = brush->GetShadowBox();
    world->SetSunDirection({1, 0, 0});
    brush->UpdateShadowBox();
    EXPECT_EQ(brush->GetShadowBox().min.x, before.min.x);
    EXPECT_EQ(brush->GetShadowBox().min.y, before.min.y);
}

TEST_F(BrushTest, CloneKeepsTintIdLightmapsAndPhysicsButNotEditState)
{
    WorldBrush* brush = Place({10, 0, 10});
    brush->SetColor(0xFF4080FF);
    brush->SetBrightness(2.0f);
    brush->SetUniqueId(0x41424344);
    brush->SetViewDist(5.0f);
    brush->m_PhysicsWeight = 3.0f;
    brush->SetPhysicsJoint(1);
    // Set to a nonzero value so that the 0 expected on the clone shows the flags were left out.
    brush->SetEditFlags(WBE_PHYSICS_EDITED);
    LightmapDesc* desc = world->GetOrCreateLightmap("lm0");
    brush->AddLightmapDesc(desc);
    brush->SetCurrentLightmap(0);
    // The descriptor counts its users: one for this brush, two while the clone lives, and one
    // again once the clone is destroyed.
    EXPECT_EQ(desc->GetRefCount(), 1);

    std::unique_ptr<ObjectClass> copy = brush->Clone();
    WorldBrush* c = AsBrush(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetColor(), 0xFF4080FFu);
    EXPECT_EQ(c->GetPackedColor(), brush->GetPackedColor());
    EXPECT_EQ(c->GetUniqueId(), 0x41424344u);
    EXPECT_EQ(c->GetViewDistSquared(), 2500.0f);
    EXPECT_EQ(c->m_PhysicsWeight, 3.0f);
    EXPECT_EQ(c->GetPhysicsJoint(), 1);
    EXPECT_EQ(c->GetEditFlags(), 0u) << "edit flags are not copied";
    EXPECT_STREQ(c->GetModelName(), "game:cube.zmf");
    EXPECT_NE(c->GetModelContext(), nullptr);
    EXPECT_EQ(desc->GetRefCount(), 2) << "one more reference";
    EXPECT_EQ(c->GetCurrentLightmap(), desc);
    EXPECT_EQ(c->GetMainEntry().m_Tree, nullptr) << "a clone is in no tree until attached";
    copy.reset();
    EXPECT_EQ(desc->GetRefCount(), 1);
}

TEST_F(BrushTest, PickingUsesSetOneOfTwoOrMoreCollisionSets)
{
    ZmfModelLayout model = CubeModel();
    model.nodes = {TopFace("Top")};
    // The two grids differ only in reach, so a ray at local (2.5, 2.5) reveals which set was
    // tested.
    ZmfShapeLayout small{"Top", 3, {}, StoredGridMesh(1, 1)};
    ZmfShapeLayout large{"Top", 3, {}, StoredGridMesh(3, 3)};
    // Stored grids lie in the z = 0 plane and face +z.
    const struct {
        const char* name;
        std::vector<std::vector<ZmfShapeLayout>> sets;
        bool hitsFar, set0HitsFar;
    } cases[] = {
        {"one.zmf", {{large}}, true, true},
        {"two.zmf", {{large}, {small}}, false, true},
        {"three.zmf", {{small}, {large}, {small}}, true, false},
    };
    for (const auto& c : cases) {
        // With one set picking has only set 0, and from two on it takes set 1. In two.zmf that is
        // the small grid, so the far ray misses although set 0 would stop it; three.zmf is the
        // reverse.
        model.collisionSets = c.sets;
        WriteModel(c.name, model);
        WorldBrush* brush = Place({100, 0, 100}, {1, 1, 1}, ("game:" + std::string(c.name)).c_str());
        ASSERT_NE(brush->GetModelContext(), nullptr) << c.name;
        EXPECT_EQ(brush->GetCollisionSetCount(), int(c.sets.size()));
        // Local (2.5, 2.5) lies on the 3 by 3 grid only; (0.5, 0.5) on both.
        EXPECT_TRUE(brush->HitTestRay({100.5f, 0.5f, 105}, {0, 0, -1})) << c.name;
        EXPECT_EQ(brush->HitTestRay({102.5f, 2.5f, 105}, {0, 0, -1}), c.hitsFar) << c.name;
        Vector3 p;
        EXPECT_EQ(brush->RayIntersectSet({102.5f, 2.5f, 105}, {0, 0, -1}, 100, &p, nullptr, true, nullptr),
                  c.set0HitsFar)
            << "set 0 when asked: " << c.name;
        // TearDown destroys the World with the brushes it still holds, so the brush is detached
        // before it is deleted here. It also clears the spot for the next row.
        world->DetachObject(brush);
        delete brush;
    }
}

TEST_F(BrushTest, SurfaceTracesPassFaintAlphaMaterials)
{
    WriteModel("leaf.zmf", CubeModel(2));
    WorldBrush* brush = Place({0, 0, 0}, {1, 1, 1}, "game:leaf.zmf");
    ASSERT_NE(brush->GetModelContext(), nullptr);
    // Skin 1 is the one traced below, so its material is the one each row edits.
    Material* material = brush->GetModel()->GetSkin(1).GetMaterial(0);
    ASSERT_NE(material, nullptr);
    const struct {
        uint32_t mode;
        uint32_t alpha;
        bool stops;
    } cases[] = {
        {MATERIAL_BLEND_ALPHA, 63, false},   // below l_skipmatalpha: the ray goes on
        {MATERIAL_BLEND_ALPHA, 64, true},
        {MATERIAL_BLEND_ALPHA_TEST, 0, true},   // alpha test looks at texels only (none here)
        {MATERIAL_BLEND_NONE, 0, true},
    };
    for (const auto& c : cases) {
        material->SetBlendMode(c.mode);
        // Alpha sits in the top byte over white. The limit lies between 63, which lets the ray
        // through, and 64, which stops it.
        material->SetDiffuseColor(c.alpha << 24 | 0xFFFFFF);
        brush->SetSkin(0);
        brush->SetSkin(1);   // the context notes which meshes blend when the skin is set
        // The trace shortens this value on a hit, so each row starts again from 100. A hit leaves
        // 4, from y = 5 down to the face at y = 1.
        float best = 100.0f;
        BrushSurfaceHit hit;
        float color[4] = {1, 1, 1, 1};
        EXPECT_EQ(brush->TraceSurface({0.5f, 5, 0.5f}, {0, -1, 0}, 100.0f, &best, &hit, false, color), c.stops)
            << c.mode << " " << c.alpha;
        if (c.stops) {
            EXPECT_NEAR(best, 4.0f, 1e-4f);
            EXPECT_NEAR(hit.faceNormal.y, 1.0f, 1e-5f);
        }
    }
    material->SetBlendMode(MATERIAL_BLEND_NONE);
}

TEST_F(BrushTest, PickingBrushesInTheLevelFromTheView)
{
    WorldBrush* low = Place({0, 0, 0}, {4, 2, 4});      // top face at y = 2 over x, z in [0, 4]
    WorldBrush* high = Place({1, 3, 1}, {1, 1, 1});     // top face at y = 4 over x, z in [1, 2]
    WorldBrush* aside = Place({40, 0, 0}, {4, 2, 4});
    ASSERT_TRUE(low && high && aside);

    // A top view with the cursor in its middle: the pick ray runs straight down through the eye.
    SetViewportState({800, 600, true, 400, 300, 800, 600});
    RenderView top;
    top.SetViewType(VIEW_TOP);
    // At (1.5, 1.5) the ray crosses both high and low, and the nearer face at y = 4 must win. At
    // (3.5, 3.5) only low is underneath, (20, 20) falls in the gap before aside, and (42, 2) meets
    // aside.
    const struct {
        Vector3 eye;
        bool hits;
        float y;
    } picks[] = {{{1.5f, 50, 1.5f}, true, 4.0f}, {{3.5f, 50, 3.5f}, true, 2.0f}, {{20, 50, 20}, false, 0.0f},
                 {{42, 50, 2}, true, 2.0f}};
    for (const auto& p : picks) {
        top.SetEyePosition(p.eye);
        Vector3 direction, origin;
        ASSERT_TRUE(top.GetCursorPickRay(direction, origin));
        Vector3 hit;
        // Takes the terrain out of the pick; otherwise the ray over the gap could report the
        // ground instead of a miss. It stays off for the final check too.
        parts.terrain->m_valid = false;
        EXPECT_EQ(world->RaycastScreen(origin, direction, &hit, 1, false, false, 0), p.hits) << p.eye.x;
        if (p.hits) {
            EXPECT_NEAR(hit.y, p.y, 1e-4f) << p.eye.x;
        }
    }

    // A rectangle of the perspective view looking down on the first two brushes.
    RenderView view;
    view.SetViewType(VIEW_PERSPECTIVE);
    view.GetCamera()->SetPosition({2, 30, 2});
    // The view runs along -y, so the up vector has to be another axis; z serves here.
    view.GetCamera()->SetViewDirection({0, -1, 0}, {0, 0, 1});
    RectVolume volume;
    ASSERT_TRUE(view.GetRectSelectionVolume({350, 250, 450, 350}, volume));
    std::vector<ObjectClass*> found;
    world->QueryFrustumObjects(volume.points, 1, false, found);
    // Low and high lie around the view axis at (2, 2), while aside starts at x = 40, far outside
    // the narrow rectangle.
    EXPECT_NE(std::find(found.begin(), found.end(), low), found.end());
    EXPECT_NE(std::find(found.begin(), found.end(), high), found.end());
    EXPECT_EQ(std::find(found.begin(), found.end(), aside), found.end());
    // The same pyramid with its corners in the pick code's order (1-3 and 2-4 share sides).
    const Vector3 pick[5] = {volume.points[0], volume.points[1], volume.points[3], volume.points[2], volume.points[4]};
    // Swapping points 2 and 3 changes which corners are neighbours, and the answers must be the
    // same for both orders. The casts give the two arrays one pointer type for the list.
    for (const Vector3* points : {static_cast<const Vector3*>(volume.points), static_cast<const Vector3*>(pick)}) {
        EXPECT_TRUE(high->HitTestFrustum(points)) << "exact against the face, wholly inside";
        EXPECT_TRUE(low->HitTestFrustum(points)) << "crossing the pyramid's sides";
        EXPECT_FALSE(aside->HitTestFrustum(points));
    }

    // A brush switched out of queries is not hit.
    low->SetCollidable(false);
    high->SetCollidable(false);
    top.SetEyePosition({1.5f, 50, 1.5f});
    Vector3 direction, origin, hit;
    ASSERT_TRUE(top.GetCursorPickRay(direction, origin));
    EXPECT_FALSE(world->RaycastScreen(origin, direction, &hit, 1, false, false, 0));
    // The viewport state is set through a free function and outlives the views of this test, so it
    // is put back to default for the tests that follow.
    SetViewportState({});
}

} // namespace
} // namespace Zint::Test
