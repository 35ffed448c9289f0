// The effect base: the factory by kind, the defaults, the store record, the placement and its
// quadtree entry, the world-box hit tests and the level chunk of every effect kind.
#include "World/Objects/Effects/tests/EffectsFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Zint::Test {
namespace {

using EffectObjectTest = EffectsTest;

// Checks the effect base on stored records, in a live World and through level files on disk,
// starting from the factories the fixture registers. The record test edits raw bytes between save
// and load, the placement and hit tests move a box of half-size 2.5 with its object, and the level
// test saves, replaces the World and loads again, so what it checks then comes from the file and
// not from the objects it saved.
TEST_F(EffectObjectTest, TheFactoryMakesTheFourKindsAndNothingElse)
{
    const struct {
        uint32_t kind;
        uint32_t color;
        const char* effectClass;
    } kinds[] = {{EFFECT_BASE, 0xFFFF9B37, "Base"},
                 {EFFECT_PARTICLE, 0xFF00FF00, "Particles"},
                 {EFFECT_FLARE, 0xFFFFFFFF, "Base"},
                 {EFFECT_EXPLOSION, 0xFFFF9B37, "Base"}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        std::unique_ptr<ObjectClass> object = CreateObject(OBJ_CLASSID_EFFECT, k.kind);
        auto* effect = dynamic_cast<EffectObject*>(object.get());
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->GetEffectKind(), k.kind);
        EXPECT_EQ(effect->GetStoredKind(), k.kind);
        EXPECT_EQ(effect->GetClassID(), uint32_t(OBJ_CLASSID_EFFECT));
        EXPECT_STREQ(effect->GetScriptClassName(), "effect");
        EXPECT_EQ(effect->GetColor(), k.color);
        EXPECT_EQ(Str(Get(*effect, "EFFECTCLASS")), k.effectClass) << "the key is matched without case";
        EXPECT_TRUE(effect->IsOutdoorOnly());
        Vector3 scale;
        effect->GetScale(&scale);
        EXPECT_EQ(scale, (Vector3{1, 1, 1}));
        Box3 local;
        effect->GetLocalAABB(&local);
        EXPECT_EQ(local.min, (Vector3{-2.5f, -2.5f, -2.5f}));
        EXPECT_EQ(local.max, (Vector3{2.5f, 2.5f, 2.5f}));
        EXPECT_EQ(effect->GetQuadTreeEntry().m_Key, 4);
        EXPECT_EQ(effect->GetQuadTreeEntry().m_VisMask, 8u);
        EXPECT_EQ(effect->GetUniqueId(), 0u);
    }
    EXPECT_NE(dynamic_cast<ParticleObject*>(EffectObject::Create(1).get()), nullptr);
    EXPECT_NE(dynamic_cast<FlareObject*>(EffectObject::Create(2).get()), nullptr);
    EXPECT_NE(dynamic_cast<ExplosionObject*>(EffectObject::Create(3).get()), nullptr);
    // A kind past the known ones yields null rather than a base effect; the stray kind 9 of the
    // level test relies on this.
    EXPECT_EQ(EffectObject::Create(4), nullptr);
    EXPECT_EQ(CreateObject(OBJ_CLASSID_EFFECT, 0xFFFFFFFF), nullptr);

    // The helper kinds come with the effects.
    EXPECT_NE(dynamic_cast<HelperObject*>(TagPointObject::Create(2).get()), nullptr);
    EXPECT_NE(dynamic_cast<GeomHelperObject*>(TagPointObject::Create(3).get()), nullptr);
}

TEST_F(EffectObjectTest, TheRecordKeepsThePlacementAndStoredBoxAndRebuildsTheInverse)
{
    EffectObject source;
    source.SetName("Smoke01");
    const Vector3 at{10, 20, 30}, scale{2, 3, 4};
    const Quaternion turn(0, 0.7071068f, 0, 0.7071068f);
    source.SetTransform(&at, &scale, &turn);
    source.SetColor(0xFF010203);
    source.SetUniqueId(0x41424344);
    const std::vector<uint8_t> bytes = Stored(source);

    // The world box is read as stored, not recomputed: mark it in the bytes.
    std::vector<uint8_t> marked = bytes;
    // The record ends with the world box: two corners of three 4-byte floats make 24 bytes, so
    // this offset is the x of the minimum corner.
    const size_t boxAt = marked.size() - 24;
    const float marker = 123.0f;
    std::memcpy(&marked[boxAt], &marker, 4);
    EffectObject copy;
    ASSERT_TRUE(Load(copy, marked));
    Box3 box;
    copy.GetAABB(&box);
    EXPECT_EQ(box.min.x, 123.0f);
    EXPECT_EQ(copy.GetUniqueId(), 0x41424344u);
    EXPECT_EQ(copy.GetColor(), 0xFF010203u);
    EXPECT_STREQ(copy.GetName(), "Smoke01");
    // The probe lies 3 above the object along Y, which is also the axis of the turn, so the
    // rotation does not move it. Undoing the Y scale of 3 leaves (0, 1, 0).
    const Vector3 back = copy.GetInverseWorldMatrix().TransformPoint(at + Vector3{0, 3, 0});
    EXPECT_NEAR(back.x, 0.0f, 1e-4f);
    EXPECT_NEAR(back.y, 1.0f, 1e-4f) << "the inverse of the stored world matrix";
    EXPECT_NEAR(back.z, 0.0f, 1e-4f);

    // One byte short ends the record inside the box, 24 bytes short loses the whole box, and 60
    // reaches into the fields before it. A partial record has to fail the load instead of leaving
    // defaults in place.
    for (size_t drop : {size_t(1), size_t(24), size_t(60)}) {
        EffectObject cut;
        EXPECT_FALSE(Load(cut, Cut(bytes, drop))) << drop;
    }
}

// Counts the placement updates the base calls.
class CountingEffect : public EffectObject {
public:
    void UpdateEffectTransform() override { ++updates; }
    int updates = 0;
};

// Gives two effects the same move, one of them flagged. The flag holds back only the filing in the
// quadtree; the world box is still recomputed and the effect is still notified.
TEST_F(EffectObjectTest, PlacementRefilesTheQuadtreeUnlessTheObjectSaysNot)
{
    MakeWorld();
    // The tree is built before the objects move, because an effect is filed at the moment it is
    // placed.
    ASSERT_TRUE(world->RebuildQuadTree(1000, 1000, -100, 100, 100));
    CountingEffect free, pinned;
    pinned.SetFlag(OBJ_FLAG_NO_QUADTREE_UPDATE, true);
    const Vector3 at{50, 0, 50};
    free.SetPosition(&at);
    pinned.SetPosition(&at);
    EXPECT_NE(free.GetQuadTreeEntry().m_Tree, nullptr) << "added to the World's tree in channel 2";
    EXPECT_EQ(free.GetQuadTreeEntry().m_Channel, 2);
    EXPECT_EQ(pinned.GetQuadTreeEntry().m_Tree, nullptr);
    EXPECT_EQ(free.updates, 1);
    EXPECT_EQ(pinned.updates, 1) << "the effect hears of the move either way";
    Box3 box;
    pinned.GetAABB(&box);
    // Half-size 2.5 around (50, 0, 50) gives this corner, so the box is current although the
    // object is in no tree.
    EXPECT_EQ(box.min, (Vector3{47.5f, -2.5f, 47.5f}));
    EXPECT_FLOAT_EQ(pinned.GetGroundOffset(), 2.5f);
    free.RemoveFromQuadTree();
    EXPECT_EQ(free.GetQuadTreeEntry().m_Tree, nullptr);
}

TEST_F(EffectObjectTest, HitTestsUseTheWorldBox)
{
    EffectObject e;
    const Vector3 at{10, 0, 0};
    e.SetPosition(&at);   // box 7.5..12.5, -2.5..2.5

    // A ray reaches forward only: from the origin the box lies ahead along +X and behind along -X.
    EXPECT_TRUE(e.HitTestRay({0, 0, 0}, {1, 0, 0}));
    EXPECT_FALSE(e.HitTestRay({0, 0, 0}, {-1, 0, 0}));
    EXPECT_FALSE(e.HitTestRay({0, 3, 0}, {1, 0, 0}));
    // The ray falls 0.1 for each unit of x, so at the near side, x = 7.5, it is at y = 2.25,
    // already below the box's top of 2.5. The level ray from the same point passes 0.5 above it.
    EXPECT_TRUE(e.HitTestRay({0, 3, 0}, {1, -0.1f, 0}));

    Vector3 hit;
    float d2 = -1.0f;
    // The direction has length 2, yet the result is 7.5 * 7.5 = 56.25: the squared distance is in
    // world units, not in multiples of the direction.
    ASSERT_TRUE(e.RayCast({0, 0, 0}, {2, 0, 0}, 100.0f, &hit, &d2));
    EXPECT_NEAR(hit.x, 7.5f, 1e-4f);
    EXPECT_NEAR(d2, 56.25f, 1e-3f);
    // The near side is 7.5 away and the reach is 5. A miss writes 0 to the squared distance, so
    // callers have to test the return value and not the distance.
    EXPECT_FALSE(e.RayCast({0, 0, 0}, {1, 0, 0}, 5.0f, &hit, &d2)) << "out of reach";
    EXPECT_EQ(d2, 0.0f);

    EXPECT_TRUE(e.HitTestBox(Box3({12.5f, 0, 0}, {20, 1, 1}))) << "touching boxes overlap";
    EXPECT_FALSE(e.HitTestBox(Box3({12.6f, 0, 0}, {20, 1, 1})));

    // A pick pyramid from the origin along +X; the caller's corners run top-left, bottom-right,
    // top-right, bottom-left, so each side plane faces out.
    const Vector3 pyramid[5] = {{0, 0, 0}, {100, 10, 10}, {100, -10, -10}, {100, 10, -10}, {100, -10, 10}};
    // The pyramid's half-width is a tenth of x, from 0.75 to 1.25 over the depth of the box. The
    // box at y = 30 starts at 27.5 and is far outside, while the one at y = 3 starts at 0.5 and
    // overlaps.
    EXPECT_TRUE(e.HitTestFrustum(pyramid));
    const Vector3 above{10, 30, 0};
    e.SetPosition(&above);
    EXPECT_FALSE(e.HitTestFrustum(pyramid));
    const Vector3 edge{10, 3, 0};   // the box reaches into the pyramid's top
    e.SetPosition(&edge);
    EXPECT_TRUE(e.HitTestFrustum(pyramid));
}

// Runs the segment test over cases that separate on different axes. In the past-the-corner case
// the segment lies on x + y = 2.5 while the box reaches only x + y = 2, although their ranges
// overlap on x, y and z taken singly; a test of the three box axes alone would report a hit.
// Contact at a single point counts as overlap.
TEST_F(EffectObjectTest, SegmentOverlapTable)
{
    const Box3 box({-1, -1, -1}, {1, 1, 1});
    const struct {
        Vector3 a, b;
        bool overlaps;
    } cases[] = {
        {{-5, 0, 0}, {5, 0, 0}, true},     // straight through
        {{-5, 2, 0}, {5, 2, 0}, false},    // above
        {{0, 0, 0}, {0, 0, 0.1f}, true},   // inside
        {{2, 0, 0}, {5, 0, 0}, false},     // beside, on the axis
        {{-3, 3, 0}, {3, -3, 0}, true},    // diagonal through the centre
        {{0, 2.5f, 0}, {2.5f, 0, 0}, false},  // past the corner: only a cross axis separates
        {{1, 1, 1}, {3, 3, 3}, true},      // touching a corner
    };
    for (const auto& c : cases)
        EXPECT_EQ(AabbOverlapsSegment(box, c.a, c.b), c.overlaps) << c.a.x << "," << c.a.y << " -> " << c.b.x << "," << c.b.y;
}

// An effect whose stored kind no factory knows.
class StrayEffect : public EffectObject {
public:
    // Only the stored kind changes and the class ID stays that of an effect, so the save goes
    // through and the failure comes in the factory lookup of the load.
    uint32_t GetStoredKind() const override { return 9; }
};

TEST_F(EffectObjectTest, EffectsAndHelpersGoThroughTheLevelFileByKind)
{
    // The name has to be known before SetTexture and still be known at the load, since the effects
    // double answers by name and HasTexture is checked on the loaded flare.
    effects.textures.insert("textures:fx\\glow.dds");
    MakeWorld();
    Attach(EffectObject::Create(EFFECT_BASE))->SetName("Plain");
    Attach(EffectObject::Create(EFFECT_PARTICLE))->SetName("Smoke");
    auto* flare = Attach(Make<FlareObject>(EFFECT_FLARE));
    flare->SetName("Glow");
    flare->SetTexture("textures:fx\\glow.dds");
    flare->SetAlpha(0.25f);
    auto* explosion = Attach(Make<ExplosionObject>(EFFECT_EXPLOSION));
    explosion->SetName("Boom");
    explosion->SetExplodeForce(99);
    auto helper = std::make_unique<HelperObject>();
    helper->SetCustom(0, "ai_quadtree");
    Attach(std::move(helper))->SetName("Zone");
    auto geom = std::make_unique<GeomHelperObject>();
    geom->SetType(GEOMHELPER_LADDER);
    Attach(std::move(geom))->SetName("Ladder");
    ASSERT_TRUE(world->SaveProject(Path("level.qlp").c_str()));

    // The raw flare and explosion pointers belong to the World replaced here; from this point only
    // loaded objects are used.
    MakeWorld();
    ASSERT_TRUE(world->LoadProject(Path("level.qlp").c_str()));
    std::vector<EffectObject*> loaded;
    world->ForEachInList(OBJ_CLASSID_EFFECT, [&](ObjectClass* o) { loaded.push_back(dynamic_cast<EffectObject*>(o)); });
    ASSERT_EQ(loaded.size(), 4u);
    // The effects were attached in kind order and the file keeps that order, so index k holds kind
    // k. The casts by index below depend on it, and a new effect attached in between would shift
    // them.
    for (uint32_t k = 0; k < 4; ++k) {
        ASSERT_NE(loaded[k], nullptr);
        EXPECT_EQ(loaded[k]->GetEffectKind(), k);
    }
    EXPECT_STREQ(loaded[2]->GetName(), "Glow");
    EXPECT_EQ(static_cast<FlareObject*>(loaded[2])->GetAlpha(), 0.25f);
    EXPECT_TRUE(static_cast<FlareObject*>(loaded[2])->HasTexture());
    EXPECT_EQ(static_cast<ExplosionObject*>(loaded[3])->GetExplodeForce(), 99);
    std::vector<TagPointObject*> tags;
    world->ForEachInList(OBJ_CLASSID_TAGPOINT, [&](ObjectClass* o) { tags.push_back(dynamic_cast<TagPointObject*>(o)); });
    ASSERT_EQ(tags.size(), 2u);
    ASSERT_NE(dynamic_cast<HelperObject*>(tags[0]), nullptr);
    EXPECT_STREQ(static_cast<HelperObject*>(tags[0])->GetCustom(0), "ai_quadtree");
    ASSERT_NE(dynamic_cast<GeomHelperObject*>(tags[1]), nullptr);
    EXPECT_EQ(static_cast<GeomHelperObject*>(tags[1])->GetType(), uint32_t(GEOMHELPER_LADDER));

    // A kind no factory makes ends the class's list with the warning.
    MakeWorld();
    Attach(std::make_unique<StrayEffect>());
    ASSERT_TRUE(world->SaveProject(Path("stray.qlp").c_str()));
    MakeWorld();
    // The return value is left unchecked on purpose: the test is about the warning and the empty
    // effect list.
    world->LoadProject(Path("stray.qlp").c_str());
    EXPECT_TRUE(log.Saw("WARNING: Failed to create factory object class (12)"));
    EXPECT_EQ(world->CountObjects(OBJ_CLASSID_EFFECT), 0);
}

} // namespace
} // namespace Zint::Test
