// The render manager: frame settings, the vector pool, queueing (lists, colours, LODs, visibility,
// light data, the record limit and the list cap), sorting through the manager, and the draw loop's call
// sequences on the software device.
#include "RenderManagerTestScene.h"
#include "RenderSystem/Shaders/tests/ShaderCompileFixture.h"

#include "Kernel/ConVarTable.h"
#include "Platform/d3d9/device/DeviceState.h"
#include "RenderSystem/Shaders/ShaderKeys.h"
#include "RenderSystem/Shaders/ShaderParameters.h"
#include "RenderSystem/Texture.h"
#include "RenderSystem/Shaders/ShaderPass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace Zint::RenderTest {
namespace {

using ManagerTest = ManagerFixture;

// Checks the render manager by driving its calls and reading back what it recorded. The first
// tests queue models and look at group lists, transform records, colours, light vectors and render
// states; the draw tests then sort, render between BeginFrame and EndFrame on the software device,
// and compare the call log, call counts and final device state. A frame is queued, then sorted,
// then rendered, and Clear empties the queue between cases. Several expected numbers rest on the
// fixture's camera offset and on its shared batch id.
TEST_F(ManagerTest, FogAndColourSettings)
{
    // An empty range would divide by zero, so its scale is expected to be 1; the real range below
    // gives 1 / (300 - 100).
    mgr->SetFogRange(10, 10, 2);
    EXPECT_EQ(mgr->GetFog().scale, 1.0f);
    mgr->SetFogRange(100, 300, 2);
    EXPECT_FLOAT_EQ(mgr->GetFog().scale, 1.0f / 200.0f);
    // Channels are truncated, not rounded: 0.5 x 255 = 127.5 becomes 0x7F. The packed fog colour
    // keeps a zero top byte, so the 0xAB given below is dropped, while green 0x66 comes back as
    // 102 / 255.
    mgr->SetFogColor(1.0f, 0.5f, 0.0f);
    EXPECT_EQ(mgr->GetFog().packed, 0x00FF7F00u);
    mgr->SetFogColorPacked(0xAB336699u);
    EXPECT_EQ(mgr->GetFog().packed, 0x00336699u);
    EXPECT_FLOAT_EQ(mgr->GetFog().green, float(0x66) / 255.0f);

    // The test has made no colour call yet, so this is the starting colour, opaque black, which
    // the fog calls must not touch.
    EXPECT_EQ(mgr->GetColor(), 0xFF000000u);
    mgr->SetColorGrey(0.5f, 1.0f);
    EXPECT_EQ(mgr->GetColor(), 0xFF7F7F7Fu);
    // Packed from the top byte down as alpha, red, green, blue: alpha 0.25 x 255 = 63.75 truncates
    // to 0x3F.
    mgr->SetColorRGBA(1, 0, 0.5f, 0.25f);
    EXPECT_EQ(mgr->GetColor(), 0x3FFF007Fu);
}

// An instance channel of 128 leaves the manager's channel as it is. In the third case red is 255 x
// 255 / 128 = 508, capped at 255, and blue is 255 x 128 / 128 = 255 exactly. Alpha does not follow
// this scale: 0x80 against 0xFF stays 0x80 instead of doubling.
TEST_F(ManagerTest, InstanceColours)
{
    struct Case {
        uint32_t manager, instance, expected;
    } const cases[] = {
        {0xFF336699u, RM_NEUTRAL_COLOR, 0xFF336699u}, // neutral: the manager colour exactly
        {0xFFFFFFFFu, 0xFF404040u, 0xFF7F7F7Fu},      // 64 / 128 x 255 = 127.5, truncated
        {0xFFFFFFFFu, 0x80FF0080u, 0x80FF00FFu},      // above 255 is 255
        {0x80FFFFFFu, 0xFF808080u + 1, 0x80FFFFFFu},  // 0x81 / 128 brightens past 255
    };
    for (const Case& c : cases) {
        mgr->SetColor(c.manager);
        EXPECT_EQ(mgr->ComputeInstanceColor(c.instance), c.expected) << std::hex << c.instance;
    }
}

TEST_F(ManagerTest, VectorPoolTakesPagesAndMergesThemAtClear)
{
    EXPECT_EQ(mgr->GetPoolCapacity(), RM_POOL_INITIAL);
    // Has to fit in the initial block while the next 100 do not, so the page counts below hold
    // only for an RM_POOL_INITIAL from 1000 to 1099.
    Vector4f* a = mgr->ReserveVectors(1000);
    Vector4f* b = mgr->ReserveVectors(100); // does not fit: a page
    EXPECT_EQ(mgr->GetPoolPages(), 1);
    Vector4f* big = mgr->ReserveVectors(2000); // larger than a page: a page of its own size
    EXPECT_EQ(mgr->GetPoolPages(), 2);
    // Fills the oversized page up to its last float, 2000 vectors of four, so the whole request
    // has to be backed by memory.
    std::fill(&big[0][0], &big[0][0] + 2000 * 4, 1.0f);
    EXPECT_NE(a, b);
    // Clear turns the pages into one larger block: the initial size, plus one standard page, plus
    // the 2000 of the oversized page. That is at least 3000, so the request after it needs no
    // page.
    mgr->Clear();
    EXPECT_EQ(mgr->GetPoolPages(), 0);
    EXPECT_EQ(mgr->GetPoolCapacity(), RM_POOL_INITIAL + RM_POOL_PAGE + 2000);
    mgr->ReserveVectors(3000);
    EXPECT_EQ(mgr->GetPoolPages(), 0);
}

TEST_F(ManagerTest, ListsByBlendModeAndEffect)
{
    Shader::Effect* plain = NewEffect("plain");
    Shader::Effect* refract = NewEffect("refract");
    refract->SetFlags(Shader::Effect::EFFECT_REFRACT_TEXTURE);
    Shader::RenderState* state = NewRenderState(plain, 1);
    plain->SetDefaultRenderState(state);
    Shader::RenderState* variants[3];
    // The slots are the blend variants: 0 for alpha test, 1 for alpha blend, 2 for additive.
    // Additive blur shares slot 2 with additive but goes to a list of its own, and the forced
    // blend of the last case picks slot 1 for a material without blending.
    for (int i = 0; i < 3; ++i) {
        variants[i] = new Shader::RenderState();
        state->SetBlendState(i, variants[i]); // takes our reference
    }
    // The refracting effect is given no render state, so its case expects a null one along with
    // the refraction list.
    struct Case {
        uint32_t blend;
        Shader::Effect* effect;
        uint32_t params;
        uint32_t list;
        Shader::RenderState* state;
    } const cases[] = {
        {RM_BLEND_NONE, plain, 0, RGL_OPAQUE, state},
        {RM_BLEND_ALPHATEST, plain, 0, RGL_ALPHATEST, variants[0]},
        {RM_BLEND_ALPHABLEND, plain, 0, RGL_BLENDED, variants[1]},
        {RM_BLEND_ADDITIVE, plain, 0, RGL_BLENDED, variants[2]},
        {RM_BLEND_ADDITIVEBLUR, plain, 0, RGL_ADDITIVEBLUR, variants[2]},
        {RM_BLEND_NONE, refract, 0, RGL_REFRACTION, nullptr},
        {RM_BLEND_NONE, plain, RP_FORCE_BLEND, RGL_BLENDED, variants[1]},
    };
    Matrix world;
    world.SetTranslation({0, 0, 5});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "blend " << c.blend << " params " << c.params);
        mgr->Clear();
        TestModel model;
        TestMaterial& m = NewMaterial(c.effect, c.blend);
        model.skins = {{&m}};
        model.AddMesh(0, buffer, {0}, {1, 2, 3});
        RenderParams p;
        p.flags = c.params;
        // Groups outside the blended list keep this given depth, while blended ones replace it by
        // their own view depth, so the value read back shows which way a group went.
        p.depth = 42;
        const RenderInstanceDesc d = Instance(model, &world);
        mgr->AddModelContext(&d, &p, nullptr, 0);
        EXPECT_EQ(mgr->GetModelCount(), 1);
        // List flags are the single bits 1, 2, 4, 8 and 16. Going through all of them shows that
        // the group landed in its expected list and in no other.
        for (uint32_t flag = 1; flag <= 16; flag <<= 1)
            EXPECT_EQ(mgr->GetGroupList(flag)->GetCount(), flag == c.list ? 1 : 0) << flag;
        const RenderGroup& g = mgr->GetGroupList(c.list)->GetGroup(0);
        EXPECT_EQ(g.renderState, c.state);
        EXPECT_EQ(g.Material, &m);
        // Blended groups sort by view depth of their centre: z 3 + 5 + 10 (the camera's offset).
        const bool blended = c.list == RGL_BLENDED;
        EXPECT_FLOAT_EQ(g.depth, blended ? 18.0f : 42.0f);
    }
    // 3 is two list bits at once and so names no single list; 0 names none.
    EXPECT_EQ(mgr->GetGroupList(3), nullptr);
    EXPECT_FALSE(mgr->HasGroups(0));
}

TEST_F(ManagerTest, GroupColoursByQueueCall)
{
    TestModel model;
    TestMaterial& opaque = NewMaterial(nullptr);
    opaque.alphaWord = 0x40000000u;
    TestMaterial& blended = NewMaterial(nullptr, RM_BLEND_ALPHABLEND);
    blended.alphaWord = 0x80000000u;
    model.skins = {{&opaque, &blended}};
    model.AddMesh(0, buffer, {0, 1});
    Matrix world;
    mgr->SetColor(0xFFFFFFFFu);
    RenderParams p;
    // Red, green and blue are the neutral 128 and keep the manager's white, so only alpha varies.
    // The blended group gets 128 x 128 / 256 = 64, or 0x40, while the opaque group takes its
    // material's 0x40 without the instance's half.
    p.color = 0x80808080u; // half transparent
    const RenderInstanceDesc d = Instance(model, &world);
    mgr->AddModelContext(&d, &p, nullptr, 0);
    uint32_t renderCondition = 0;
    uint8_t batch = 1;
    // AddModel takes no descriptor, so the batch id travels in the parameters. The group keeps
    // this very pointer, so the variable has to live as long as the queued group.
    p.batchId = &batch;
    mgr->AddModel(&model, &world, 0, &p, &renderCondition, nullptr, 0);
    const RenderGroupList& opaqueList = *mgr->GetGroupList(RGL_OPAQUE);
    const RenderGroupList& blendList = *mgr->GetGroupList(RGL_BLENDED);
    ASSERT_EQ(opaqueList.GetCount(), 2);
    ASSERT_EQ(blendList.GetCount(), 2);
    EXPECT_EQ(opaqueList.GetGroups()[0].color, 0x40FFFFFFu) << "the material's alpha byte";
    EXPECT_EQ(opaqueList.GetGroups()[1].color, 0x00FFFFFFu) << "AddModel clears the alpha of opaque groups";
    EXPECT_EQ(blendList.GetGroups()[0].color, 0x40FFFFFFu) << "material alpha x instance alpha / 256";
    EXPECT_EQ(blendList.GetGroups()[1].batchId, &batch);
    // Without an effect the groups take the default effect (reported).
    EXPECT_EQ(opaqueList.GetGroups()[0].Shader, m_Default);
    // Two queue calls of two groups each, all without an effect, give 2 x 2 = 4 reports.
    expectedAsserts = 4;
}

TEST_F(ManagerTest, SkinLodAndVisibility)
{
    Shader::Effect* e = NewEffect("e");
    TestMaterial& m = NewMaterial(e);
    TestModel model;
    model.skins = {{&m}};
    // LOD 0 gets one mesh, LOD 1 two and LOD 2 three, so the number of records tells which LOD was
    // queued.
    for (int lod = 0; lod < 3; ++lod)
        for (int i = 0; i <= lod; ++i)
            model.AddMesh(lod, buffer, {0});
    // One matrix per mesh is needed; 40 covers the 34 meshes of the wide model below.
    std::vector<Matrix> worlds(40);
    RenderParams p;

    RenderInstanceDesc d = Instance(model, worlds.data(), -1);
    mgr->AddModelContext(&d, &p, nullptr, 0);
    EXPECT_EQ(mgr->GetModelCount(), 0) << "a negative skin queues nothing";
    EXPECT_EQ(mgr->GetInstanceCount(), 0);

    d.skin = 0;
    mgr->AddModelContext(&d, &p, nullptr, 5);
    EXPECT_EQ(mgr->GetInstanceCount(), 3) << "LOD 5 of three uses LOD 2";
    mgr->Clear();
    mgr->AddModelContext(&d, &p, nullptr, 0);
    EXPECT_EQ(mgr->GetInstanceCount(), 1);

    // Mesh 33 is tested against bit 1 of the mask.
    TestModel wide;
    wide.skins = {{&m}};
    for (int i = 0; i < 34; ++i)
        wide.AddMesh(0, buffer, {0});
    mgr->Clear();
    RenderInstanceDesc w = Instance(wide, worlds.data());
    // The mask has 32 bits and mesh numbers wrap around it, so clearing bit 1 hides meshes 1 and
    // 33 and leaves 34 - 2 = 32 records.
    w.visibleMask = ~0x2u;
    mgr->AddModelContext(&w, &p, nullptr, 0);
    EXPECT_EQ(mgr->GetInstanceCount(), 32);
    for (int i = 0; i < mgr->GetInstanceCount(); ++i) {
        // A record points into the world array at its mesh's own entry, so comparing addresses
        // shows which meshes were skipped.
        const Matrix* world = mgr->GetInstance(i)->world;
        EXPECT_NE(world, &worlds[1]);
        EXPECT_NE(world, &worlds[33]);
    }

    // A missing material is reported with the model's name and skipped; a group without a buffer silently.
    TestModel missing;
    missing.skins = {{&m}};
    // Material index 3 is past the skin's single entry, while index 0 is valid, so one group of
    // this mesh remains.
    missing.AddMesh(0, buffer, {0, 3});
    missing.AddMesh(0, nullptr, {0});
    mgr->Clear();
    RenderInstanceDesc md = Instance(missing, worlds.data());
    mgr->AddModelContext(&md, &p, nullptr, 0);
    EXPECT_EQ(mgr->GetGroupList(RGL_OPAQUE)->GetCount(), 1);
    EXPECT_TRUE(log.Saw("WARNING: Mesh test.zmf has not assigned materials.."));
}

TEST_F(ManagerTest, LodEffectsAndConditionShaders)
{
    Shader::Effect* base = NewEffect("base");
    Shader::Effect* lod0 = Shader::CreateEmptyShader("base_lod0", 0);
    Shader::Effect* lod1 = Shader::CreateEmptyShader("base_lod1", 0);
    base->AddLod(lod0);
    base->AddLod(lod1);
    Shader::Effect* cond = Shader::CreateEmptyShader("cond", 0);
    base->AddConditionShader(7, cond);
    TestMaterial& m = NewMaterial(base);
    TestModel model;
    model.skins = {{&m}};
    model.AddMesh(0, buffer, {0});
    Matrix world;
    struct Case {
        int lod, conditionShader;
        Shader::Effect* expected;
    } const cases[] = {{0, 0, base}, {1, 0, lod0}, {2, 0, lod1}, {5, 0, lod1}, {0, 7, cond}, {0, 3, base}};
    for (const Case& c : cases) {
        mgr->Clear();
        RenderParams p;
        p.conditionShader = c.conditionShader;
        const RenderInstanceDesc d = Instance(model, &world);
        mgr->AddModelContext(&d, &p, nullptr, c.lod);
        ASSERT_EQ(mgr->GetGroupList(RGL_OPAQUE)->GetCount(), 1);
        EXPECT_EQ(mgr->GetGroupList(RGL_OPAQUE)->GetGroup(0).Shader, c.expected) << c.lod << " " << c.conditionShader;
    }
}

TEST_F(ManagerTest, LightVectorsInObjectSpace)
{
    Shader::Effect* e = NewEffect("e");
    TestMaterial& m = NewMaterial(e);
    TestModel model;
    model.skins = {{&m}};
    model.AddMesh(0, buffer, {0});
    // The same geometry with scaled positions: its light positions have to be divided by the scale
    // to be in the mesh's own units.
    model.AddMesh(0, buffer, {0}).scaledPositions = true;
    model.lods[0][1].positionScale = {2, 4, 8};
    RenderLight point, sun;
    // A light of kind 1 has a position that is taken into object space: (10, 20, 30) less the
    // first world's translation (1, 2, 3) gives (9, 18, 27). The light of kind 0 behaves as a
    // direction and keeps (0, 0, 1) under translation and scale. Both are expected with a w of 1.
    point.kind = 1;
    point.position = {10, 20, 30};
    sun.kind = 0;
    sun.position = {0, 0, 1};
    // The 9 in the last component is there to be noticed: the tinted colours below expect 0 in its
    // place.
    const Vector4f colors[2] = {{1, 0.5f, 0.25f, 9}, {0.2f, 0.4f, 0.8f, 9}};
    RenderLightSet set;
    set.lights[0] = &point;
    set.lights[1] = &sun;
    set.count = 2;
    set.colors = colors;
    mgr->m_LightSet = &set;
    Matrix worlds[2];
    worlds[0].SetTranslation({1, 2, 3});
    worlds[1].SetTranslation({2, 4, 6});
    RenderParams p;
    // Channels count against 128: 0x40 is 0.5 and 0x80 is 1. The first light's (1, 0.5, 0.25)
    // becomes (0.5, 0, 0.25).
    p.color = 0xFF400080u; // red 0.5, green 0, blue 1
    const RenderInstanceDesc d = Instance(model, worlds);
    mgr->AddModelContext(&d, &p, nullptr, 0);
    ASSERT_EQ(mgr->GetInstanceCount(), 2);
    const VShaderTransform& r0 = *mgr->GetInstance(0);
    const VShaderTransform& r1 = *mgr->GetInstance(1);
    ASSERT_TRUE(r0.lightPositions && r1.lightPositions && r0.lightColors);
    const float expected0[2][4] = {{9, 18, 27, 1}, {0, 0, 1, 1}};
    const float expected1[2][4] = {{4, 4, 3, 1}, {0, 0, 1, 1}}; // (8, 16, 24) divided by the scale
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 4; ++j) {
            EXPECT_FLOAT_EQ(r0.lightPositions[k][j], expected0[k][j]) << k << j;
            EXPECT_FLOAT_EQ(r1.lightPositions[k][j], expected1[k][j]) << k << j;
        }
    EXPECT_EQ(r0.lightColors, r1.lightColors) << "one colour set per instance";
    const float expectedColors[2][4] = {{0.5f, 0, 0.25f, 0}, {0.1f, 0, 0.8f, 0}};
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 4; ++j)
            EXPECT_FLOAT_EQ(r0.lightColors[k][j], expectedColors[k][j]) << k << j;

    // The neutral colour uses the light set's own colours.
    p.color = RM_NEUTRAL_COLOR;
    mgr->AddModelContext(&d, &p, nullptr, 0);
    // Records 0 and 1 belong to the first call, so 2 is the first of this one. It points straight
    // at the test's array, with no tinted copy made.
    EXPECT_EQ(mgr->GetInstance(2)->lightColors, colors);
}

TEST_F(ManagerTest, RecordLimitEndsTheCall)
{
    Shader::Effect* e = NewEffect("e");
    TestMaterial& m = NewMaterial(e);
    TestModel model;
    model.skins = {{&m}};
    for (int i = 0; i < 100; ++i)
        model.AddMesh(0, buffer, {0});
    std::vector<Matrix> worlds(100);
    RenderParams p;
    const RenderInstanceDesc d = Instance(model, worlds.data());
    // Twenty calls of 100 meshes use 2000 records, one per mesh, which leaves 48 for the next
    // call.
    for (int i = 0; i < 20; ++i)
        mgr->AddModelContext(&d, &p, nullptr, 0);
    EXPECT_EQ(mgr->GetModelCount(), 20);
    mgr->AddModelContext(&d, &p, nullptr, 0); // takes records 2001..2048, then runs out
    // The call that runs out keeps the 48 groups it had queued, yet it is not counted as a model.
    EXPECT_EQ(mgr->GetModelCount(), 20);
    EXPECT_EQ(mgr->GetInstanceCount(), RM_MAX_INSTANCES);
    EXPECT_EQ(mgr->GetGroupList(RGL_OPAQUE)->GetCount(), RM_MAX_INSTANCES);
    mgr->AddModelContext(&d, &p, nullptr, 0);
    EXPECT_EQ(mgr->GetGroupList(RGL_OPAQUE)->GetCount(), RM_MAX_INSTANCES) << "later calls queue nothing";
}

TEST_F(ManagerTest, ListStopsAtItsIndexLimit)
{
    Shader::Effect* e = NewEffect("e");
    TestMaterial& opaque = NewMaterial(e);
    TestMaterial& tested = NewMaterial(e, RM_BLEND_ALPHATEST);
    TestModel model;
    model.skins = {{&opaque, &tested}};
    // All these groups belong to one mesh, so the list's limit is reached long before the limit on
    // records.
    model.AddMesh(0, buffer, std::vector<uint32_t>(RM_MAX_LIST_GROUPS + 10, 0));
    // These groups would go to the alpha-test list, which has room. Finding it empty shows that
    // the whole call stopped and not just the full list.
    model.AddMesh(0, buffer, std::vector<uint32_t>(RM_MAX_LIST_GROUPS + 10, 1));
    Matrix worlds[2];
    RenderParams p;
    const RenderInstanceDesc d = Instance(model, worlds);
    mgr->AddModelContext(&d, &p, nullptr, 0);
    RenderGroupList& list = *mgr->GetGroupList(RGL_OPAQUE);
    EXPECT_EQ(list.GetCount(), RM_MAX_LIST_GROUPS);
    EXPECT_EQ(list.GetCapacity(), RM_MAX_LIST_GROUPS);
    EXPECT_EQ(mgr->GetModelCount(), 0) << "the call ends as on record exhaustion";
    EXPECT_EQ(mgr->GetGroupList(RGL_ALPHATEST)->GetCount(), 0);
    // Reported once, although ten more groups of the mesh were left over.
    EXPECT_EQ(log.Count("is full"), 1);
    // The full list still sorts every group once.
    EXPECT_EQ(list.Sort(3), RM_MAX_LIST_GROUPS);
    // Marks each index the sort returns. With as many marks as slots, a repeated index would leave
    // another slot unmarked, so a full count means that every group appears exactly once.
    std::vector<bool> seen(RM_MAX_LIST_GROUPS);
    for (int i = 0; i < RM_MAX_LIST_GROUPS; ++i)
        seen[list.GetIndices()[i]] = true;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), RM_MAX_LIST_GROUPS);
}

TEST_F(ManagerTest, CompactListsGrowOnFirstUse)
{
    // The compact form starts the opaque list at 2048 entries and gives these two lists no storage
    // until a group arrives.
    RenderManager compact(true);
    EXPECT_EQ(compact.GetGroupList(RGL_OPAQUE)->GetCapacity(), 2048);
    EXPECT_EQ(compact.GetGroupList(RGL_ADDITIVEBLUR)->GetCapacity(), 0);
    EXPECT_EQ(compact.GetGroupList(RGL_REFRACTION)->GetCapacity(), 0);
    Shader::Effect* e = NewEffect("e");
    TestMaterial& blur = NewMaterial(e, RM_BLEND_ADDITIVEBLUR);
    TestModel model;
    model.skins = {{&blur}};
    model.AddMesh(0, buffer, {0, 0, 0});
    Matrix world;
    RenderParams p;
    // This manager is separate from the fixture's, so it needs a Clear and a camera of its own.
    compact.Clear();
    compact.SetCamera(&view, &projection, nullptr);
    const RenderInstanceDesc d = Instance(model, &world);
    compact.AddModelContext(&d, &p, nullptr, 0);
    EXPECT_EQ(compact.GetGroupList(RGL_ADDITIVEBLUR)->GetCount(), 3);
    // Storage grows by a whole step and not to the three entries needed.
    EXPECT_EQ(compact.GetGroupList(RGL_ADDITIVEBLUR)->GetCapacity(), RM_LIST_GROW);
}

TEST_F(ManagerTest, SortThroughTheManagerUsesGroupKeys)
{
    Shader::Effect* e = NewEffect("e");
    Shader::Effect* f = NewEffect("f");
    Shader::RenderState* se = NewRenderState(e, 1);
    Shader::RenderState* sf = NewRenderState(f, 1);
    e->SetDefaultRenderState(se);
    f->SetDefaultRenderState(sf);
    Texture* white = mgr->m_WhiteTexture;
    TestMaterial& a = NewMaterial(e);
    TestMaterial& b = NewMaterial(f);
    TestMaterial& c = NewMaterial(e);
    c.texture = white;
    TestModel model;
    model.skins = {{&a, &b, &c}};
    // The materials are interleaved so that queue order is far from sorted: seven groups here,
    // queued by two calls, make 14.
    model.AddMesh(0, buffer, {0, 1, 2, 0, 1, 2, 0});
    Matrix world;
    RenderParams p;
    uint8_t batches[2] = {1, 2};
    // The id in the parameters takes the place of the descriptor's, so one descriptor serves both
    // batches.
    p.batchId = &batches[0];
    const RenderInstanceDesc d = Instance(model, &world);
    mgr->AddModelContext(&d, &p, nullptr, 0);
    p.batchId = &batches[1];
    mgr->AddModelContext(&d, &p, nullptr, 0);
    RenderGroupList& list = *mgr->GetGroupList(RGL_OPAQUE);
    mgr->Sort(RGL_OPAQUE, 4);
    ASSERT_EQ(list.GetSelectedCount(), 14);
    // Runs of equal render state, and within them of equal first texture.
    auto key = [&](int s) {
        const RenderGroup& g = list.GetGroup(list.GetIndices()[s]);
        return std::pair(g.renderState, g.Material->GetTexture(0));
    };
    // There are three distinct keys: the first effect's state without a texture, the same state
    // with the white one, and the second effect's state. Sorted groups form three runs with two
    // boundaries. Which run comes first depends on addresses, so only the boundaries are counted.
    int changes = 0;
    for (int s = 1; s < 14; ++s)
        changes += key(s) != key(s - 1);
    EXPECT_EQ(changes, 2);

    // Each call queued seven groups under its own id, so selecting batch 2 and, further down,
    // excluding it both give seven.
    mgr->m_BatchFilter = 2;
    EXPECT_EQ(list.Sort(4), 7);
    for (int s = 0; s < 7; ++s)
        EXPECT_EQ(*list.GetGroup(list.GetIndices()[s]).batchId, 2);
    mgr->m_FilterExcludes = true;
    EXPECT_EQ(list.Sort(1), 7);
    // Batch 1 was queued first, so with batch 2 excluded the first index left is 0.
    EXPECT_EQ(list.GetIndices()[0], 0) << "mode 1 keeps queue order";
    mgr->Sort(RGL_OPAQUE, 0);
    EXPECT_EQ(list.GetSelectedCount(), 7) << "mode 0 does nothing";
}

TEST_F(ManagerTest, SpecialStatesProjectorsAndResolving)
{
    Shader::Effect* e = NewEffect("e");
    Shader::RenderState* normal = NewRenderState(e, 1);
    e->SetDefaultRenderState(normal);
    auto* shadow = new Shader::RenderState();
    auto* shadowBlend = new Shader::RenderState();
    // SetBlendState takes over the reference, so the variant is not released here.
    // SetSpecialRenderState does not, which is why the shadow state is released after it.
    shadow->SetBlendState(1, shadowBlend);
    e->SetSpecialRenderState(1, shadow);
    shadow->Release();
    TestMaterial& blended = NewMaterial(e, RM_BLEND_ALPHABLEND);
    TestMaterial& blur = NewMaterial(e, RM_BLEND_ADDITIVEBLUR);
    TestModel model;
    model.skins = {{&blended, &blur}};
    model.AddMesh(0, buffer, {0});
    // One mesh per material gives each group its own record: record 0 for the blended list and
    // record 1 for the additive blur list.
    model.AddMesh(0, buffer, {1});
    Matrix worlds[2];
    worlds[1].SetTranslation({0, 3, 0});
    RenderParams p;
    const RenderInstanceDesc d = Instance(model, worlds);
    mgr->AddModelContext(&d, &p, nullptr, 0);
    RenderGroup& g = mgr->GetGroupList(RGL_BLENDED)->GetGroup(0);
    // Saving has to come before the special state is set, because that call overwrites the state
    // in each queued group and Restore brings back only what was saved.
    mgr->SaveGroupRenderStates(RGL_ALL);
    mgr->SetSpecialRenderState(RGL_BLENDED, 1);
    EXPECT_EQ(g.renderState, shadowBlend) << "the alpha-blended variant of the shadow-map state";
    mgr->RestoreGroupRenderStates(RGL_ALL);
    EXPECT_EQ(g.renderState, normal);
    g.renderState = nullptr;
    // 255 stands for every batch, so the group with id 0 is resolved too. Its effect's default
    // state has no alpha-blended variant, and so the state itself is expected.
    mgr->ResolveBlendStates(RGL_BLENDED, 255);
    EXPECT_EQ(g.renderState, normal);

    // Flags 23 with batch 255 fill every record, also those of list 8.
    Matrix projector;
    projector.SetTranslation({0, 0, 1});
    mgr->SetProjectorTransform(0, &projector, 255, 23);
    for (int i = 0; i < 2; ++i)
        EXPECT_FLOAT_EQ(mgr->GetInstance(i)->projector1.m[2][3], 1.0f) << "transposed translation, record " << i;
    // The record's world matrix is part of the product: the second mesh's y translation of 3 shows
    // up beside the projector's z of 1.
    EXPECT_FLOAT_EQ(mgr->GetInstance(1)->projector1.m[1][3], 3.0f);
    // A fill for batch 255 is expected to leave the cache bit clear.
    EXPECT_EQ(mgr->GetInstance(1)->cacheBits & VST_PROJECTOR1, 0u);
    // A batch id marks what it fills.
    mgr->SetProjectorTransform(1, &projector, 0, RGL_ADDITIVEBLUR);
    EXPECT_NE(mgr->GetInstance(1)->cacheBits & VST_PROJECTOR2, 0u);
    EXPECT_EQ(mgr->GetInstance(0)->cacheBits & VST_PROJECTOR2, 0u);
}

TEST_F(ManagerTest, EffectsWithoutTheSpecialStateTakeTheDefaultEffects)
{
    Shader::RenderState* fallback = NewRenderState(m_Default, 1);
    m_Default->SetDefaultRenderState(fallback);
    Shader::Effect* withDepth = NewEffect("withDepth");
    Shader::Effect* without = NewEffect("without");
    // Two effects in a row lack the state and follow one that has it, so a state carried over from
    // the group before would show in either position.
    Shader::Effect* withoutToo = NewEffect("withoutToo");
    for (Shader::Effect* e : {withDepth, without, withoutToo})
        e->SetDefaultRenderState(NewRenderState(e, 1));
    auto* depth = new Shader::RenderState();
    withDepth->SetSpecialRenderState(0, depth);
    depth->Release();
    TestMaterial& a = NewMaterial(withDepth);
    TestMaterial& b = NewMaterial(without);
    TestMaterial& c = NewMaterial(withoutToo);
    TestModel model;
    model.skins = {{&a, &b, &c}};
    model.AddMesh(0, buffer, {0, 1, 2});
    Matrix world;
    RenderParams p;
    const RenderInstanceDesc d = Instance(model, &world);
    auto states = [&] {
        std::vector<Shader::RenderState*> out;
        RenderGroupList* list = mgr->GetGroupList(RGL_OPAQUE);
        // Reads the groups in the order they were queued, since nothing has been sorted.
        for (int i = 0; i < list->GetCount(); ++i)
            out.push_back(list->GetGroup(i).renderState);
        return out;
    };

    // Neither the previous group's special state nor none: the default effect's fallback state.
    mgr->SetSpecialRenderStateId(0);
    mgr->AddModelContext(&d, &p, nullptr, 0);
    EXPECT_EQ(states(), (std::vector<Shader::RenderState*>{depth, fallback, fallback}));

    // The default effect's own special state comes first.
    auto* defaultDepth = new Shader::RenderState();
    m_Default->SetSpecialRenderState(0, defaultDepth);
    defaultDepth->Release();
    mgr->Clear();
    mgr->SetCamera(&view, &projection, nullptr);
    mgr->SetSpecialRenderStateId(0);
    mgr->AddModelContext(&d, &p, nullptr, 0);
    EXPECT_EQ(states(), (std::vector<Shader::RenderState*>{depth, defaultDepth, defaultDepth}));
}

// ---- the draw loop

class DrawTest : public ManagerFixture {
protected:
    // The effect starts without a render state. A test that needs passes has to add the state
    // before it queues the model, because a group takes its state when it is queued.
    void SetUp() override
    {
        ManagerFixture::SetUp();
        if (HasFatalFailure())
            return;
        effect = NewEffect("draw");
        material = &NewMaterial(effect);
        model.skins = {{material}};
    }
    // Lines of the device's call log that start with one of the prefixes.
    std::vector<std::string> Calls(std::initializer_list<const char*> prefixes) const
    {
        std::vector<std::string> out;
        // A prefix with an opening parenthesis keeps the whole line with its arguments; one
        // without cuts the line down to the call's name. Log order is kept, but a line that
        // matches two prefixes is listed twice, so prefixes should not overlap.
        for (const std::string& l : soft->CallLog())
            for (const char* p : prefixes)
                if (l.rfind(p, 0) == 0)
                    out.push_back(std::strchr(p, '(') ? l : l.substr(0, l.find('(')));
        return out;
    }
    // Sorts and renders what is queued. The log is cleared after BeginFrame and stopped before
    // EndFrame, so it holds the draw loop's calls alone. The queue is left as it is, so a test can
    // call this again with other settings; sequence tests pass mode 1 to keep queue order.
    void Frame(uint32_t flags = RGL_ALL, int mode = 3)
    {
        mgr->Sort(flags, mode);
        rs->BeginFrame();
        soft->EnableCallLog(true);
        soft->ClearCallLog();
        soft->ResetCalls();
        mgr->Render(flags);
        soft->EnableCallLog(false);
        rs->EndFrame();
    }

    // A light binding of `count` registers from `reg` (kindGroup: group << 4, pixel in the low bits),
    // the pass flags, then the pass compiled.
    static void BindLights(Shader::Pass* pass, uint8_t reg, uint8_t count, uint8_t kindGroup, uint32_t flags)
    {
        Shader::LightBinding b;
        b.Register = reg;
        b.LightCount = count;
        b.KindGroup = kindGroup;
        pass->AddLightBinding(b);
        pass->SetFlags(Shader::Pass::PASS_HAS_LIGHTS | flags);
        pass->Compile();
    }
    // The manager's light set: the lights with their colours.
    void UseLights(RenderLightSet& set, RenderLight* lights, const Vector4f* colors, int n)
    {
        // The set stores pointers to the lights and colours, and the manager a pointer to the set,
        // so all of them have to live until the frame is drawn.
        for (int i = 0; i < n; ++i)
            set.lights[i] = &lights[i];
        set.count = n;
        set.colors = colors;
        mgr->m_LightSet = &set;
    }

    Shader::Effect* effect = nullptr;
    TestMaterial* material = nullptr;
    TestModel model;
};

TEST_F(DrawTest, NothingQueuedDrawsNothing)
{
    Frame();
    EXPECT_EQ(soft->Calls(D3D9::Call::DrawIndexedPrimitive), 0u);
}

TEST_F(DrawTest, DrawsNoMoreThanTheQueuedGroups)
{
    model.AddMesh(0, buffer, {0, 0, 0});
    Matrix world;
    RenderParams p;
    const RenderInstanceDesc d = Instance(model, &world);
    mgr->AddModelContext(&d, &p, nullptr, 0);
    mgr->Sort(RGL_OPAQUE, 1);
    // Claims five selected groups where three were queued and sorted; the draw loop has to stop at
    // the three that exist.
    mgr->GetGroupList(RGL_OPAQUE)->SetSelectedCount(5);
    // The frame is spelled out here because Frame sorts again, which would put the selected count
    // back to three.
    rs->BeginFrame();
    soft->ResetCalls();
    mgr->Render(RGL_OPAQUE);
    rs->EndFrame();
    EXPECT_EQ(soft->Calls(D3D9::Call::DrawIndexedPrimitive), 3u);
}

TEST_F(DrawTest, PassesTimesGroupsAndOneWorldUploadPerInstance)
{
    Shader::RenderState* state = NewRenderState(effect, 2);
    effect->SetDefaultRenderState(state);
    // Each pass uploads its light positions to its own register, which tells the passes apart.
    for (int i = 0; i < 2; ++i)
        BindLights(state->GetPass(i), uint8_t(20 + 10 * i), 1, 0, 0);
    RenderLight light;
    const Vector4f colors[1] = {{1, 1, 1, 1}};
    RenderLightSet set;
    UseLights(set, &light, colors, 1);
    model.AddMesh(0, buffer, {0, 0});
    Matrix worlds[2];
    worlds[1].SetTranslation({1, 0, 0});
    RenderParams p;
    RenderInstanceDesc d = Instance(model, &worlds[0]);
    mgr->AddModelContext(&d, &p, nullptr, 0); // two groups of one instance
    d.worlds = &worlds[1];
    // Shortens the mesh after the first call has queued both of its groups. Those stay queued, and
    // the second call adds only one.
    model.lods[0][0].numGroups = 1;
    mgr->AddModelContext(&d, &p, nullptr, 0); // a third group of another instance
    Frame(RGL_OPAQUE, 1);
    // Passes are the outer loop: all three groups with register 20, then all three with register
    // 30. The world matrix (256 is D3DTS_WORLD) and the light register are sent when the instance
    // changes, so the second group of the first instance adds a draw call and nothing else.
    const std::vector<std::string> expected = {
        "SetTransform(256)", "SetVertexShaderConstantF(20, 1)", "DrawIndexedPrimitive", "DrawIndexedPrimitive",
        "SetTransform(256)", "SetVertexShaderConstantF(20, 1)", "DrawIndexedPrimitive",
        "SetTransform(256)", "SetVertexShaderConstantF(30, 1)", "DrawIndexedPrimitive", "DrawIndexedPrimitive",
        "SetTransform(256)", "SetVertexShaderConstantF(30, 1)", "DrawIndexedPrimitive"};
    EXPECT_EQ(Calls({"SetTransform(256", "SetVertexShaderConstantF(", "DrawIndexedPrimitive"}), expected);
}

TEST_F(DrawTest, AdditiveLightsDrawOncePerLight)
{
    Shader::RenderState* state = NewRenderState(effect, 1);
    effect->SetDefaultRenderState(state);
    // The binding holds one light, and the flag makes the pass repeat for each light of the set.
    BindLights(state->GetPass(0), 40, 1, 0, Shader::Pass::PASS_MULTIPLE_LIGHTS);
    RenderLight lights[4];
    const Vector4f colors[4] = {};
    for (int i = 0; i < 4; ++i)
        lights[i].position = {float(i), 0, 0};
    RenderLightSet set;
    UseLights(set, lights, colors, 4);
    model.AddMesh(0, buffer, {0, 0});
    Matrix world;
    RenderParams p;
    const RenderInstanceDesc d = Instance(model, &world);
    mgr->AddModelContext(&d, &p, nullptr, 0);
    Frame(RGL_OPAQUE, 1);
    EXPECT_EQ(soft->Calls(D3D9::Call::DrawIndexedPrimitive), 8u) << "two groups, four lights each";
    // Blending on for the pass and off after it; fog off around it.
    const std::vector<std::string> states = Calls({"SetRenderState(27", "SetRenderState(28"});
    // 27 is D3DRS_ALPHABLENDENABLE and 28 is D3DRS_FOGENABLE. Each is switched once on the way in
    // and once on the way out for all eight draws, not for each light.
    EXPECT_EQ(states, (std::vector<std::string>{"SetRenderState(27, 0x1)", "SetRenderState(28, 0x0)",
                                                "SetRenderState(27, 0x0)", "SetRenderState(28, 0x1)"}));
    EXPECT_EQ(soft->State().renderStates[D3DRS_ALPHABLENDENABLE], DWORD(FALSE));
    EXPECT_EQ(soft->State().renderStates[D3DRS_FOGENABLE], DWORD(TRUE));
}

TEST_F(DrawTest, LightColoursClampedAndScaledIntoTheSetsCache)
{
    Shader::RenderState* state = NewRenderState(effect, 1);
    effect->SetDefaultRenderState(state);
    // Two vertex registers of the colour stream (group 1).
    BindLights(state->GetPass(0), 50, 2, 1 << 4, Shader::Pass::PASS_USE_LIGHT_COLOR0);
    RenderLight lights[2];
    lights[0].intensity = 0.5f;
    lights[1].intensity = 2.0f;
    // Red, green and blue are capped at 1 and then multiplied by the light's intensity: 2 becomes
    // 1 x 0.5 = 0.5, and 3 becomes 1 x 2 = 2. The order matters, as scaling first would leave the
    // first red at 1. The last component passes through unchanged.
    const Vector4f colors[2] = {{2, 0.5f, 1, 7}, {0.25f, 3, 0, 8}};
    RenderLightSet set;
    UseLights(set, lights, colors, 2);
    model.AddMesh(0, buffer, {0});
    Matrix worlds[2];
    RenderParams p;
    RenderInstanceDesc d = Instance(model, &worlds[0]);
    mgr->AddModelContext(&d, &p, nullptr, 0);
    d.worlds = &worlds[1];
    // A second instance goes through the same light set. Scaling the cached colours again would
    // turn the second light's red from 0.25 x 2 = 0.5 into 1, which the expected registers rule
    // out.
    mgr->AddModelContext(&d, &p, nullptr, 0);
    Frame(RGL_OPAQUE, 1);
    const float expected[2][4] = {{0.5f, 0.25f, 0.5f, 7}, {0.5f, 2, 0, 8}};
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 4; ++j)
            EXPECT_FLOAT_EQ(soft->State().vsConstF[50 + k][j], expected[k][j]) << k << j;
    ASSERT_NE(set.clampedCache, nullptr) << "the set's own colours cache their clamped form in the set";
    EXPECT_FLOAT_EQ(set.clampedCache[1][1], 2.0f);
    EXPECT_EQ(colors[0][0], 2.0f) << "the set's colours are left as they are";
}

TEST_F(DrawTest, ViewportsAndListOrder)
{
    D3DVIEWPORT9 vp{10, 20, 100, 50, 0, 1};
    // The first viewport added, so it is number 0 below.
    mgr->m_Viewports.Add(vp);
    TestMaterial& blended = NewMaterial(effect, RM_BLEND_ALPHABLEND);
    model.skins[0].push_back(&blended);
    model.AddMesh(0, buffer, {0, 1});
    Matrix world;
    RenderParams p;
    const RenderInstanceDesc d = Instance(model, &world);
    mgr->AddModelContext(&d, &p, nullptr, 0); // viewport id -1: the device's viewport stays
    Frame();
    EXPECT_EQ(soft->Calls(D3D9::Call::SetViewport), 0u);
    EXPECT_EQ(soft->Calls(D3D9::Call::DrawIndexedPrimitive), 2u);

    // Without this the two groups from before would be drawn again along with the new ones.
    mgr->Clear();
    // Set before queueing. The opaque and the blended group then share viewport 0, so one
    // SetViewport call serves two draws.
    mgr->m_CurrentViewport = 0;
    mgr->AddModelContext(&d, &p, nullptr, 0);
    Frame();
    EXPECT_EQ(soft->Calls(D3D9::Call::SetViewport), 1u);
    EXPECT_EQ(soft->State().viewport.X, 10u);
    // The blended list ends with z-writes and blending switched back.
    EXPECT_TRUE(rs->GetCachedZWrite());
    EXPECT_EQ(soft->State().renderStates[D3DRS_ALPHABLENDENABLE], DWORD(FALSE));
}


TEST_F(DrawTest, VertexShaderConstantsOncePerInstance)
{
    ShaderFolder folder("rmsh");
    // The terms multiplied by 0.0 bring the world matrix and the camera position into the shader
    // without changing its result. The checks further down make sure that both were given
    // registers.
    folder.Write("Draw.vsh", R"(// <version: vs_2_0>
float4x4 TWorldViewProjection;
float4x3 TWorld;
float4 TAmbientColor;
float4 TCameraWorldPos;
struct VS_OUT { float4 pos : POSITION; float4 color : COLOR0; };
VS_OUT VS(float4 pos : POSITION)
{
    VS_OUT o;
    o.pos = mul(pos, TWorldViewProjection) + float4(mul(pos, TWorld), 0) * 0.0;
    o.color = TAmbientColor + TCameraWorldPos * 0.0;
    return o;
}
)");
    Shader::RenderState* state = NewRenderState(effect, 1);
    effect->SetDefaultRenderState(state);
    Shader::Pass* pass = state->GetPass(0);
    // 0xFFFE0200 is Direct3D's version token for vs_2_0, the same version that the source's first
    // line names.
    pass->SetVertexShader("rmsh:Draw.vsh", 0xFFFE0200u, nullptr);
    pass->Compile();
    VertexShader* vs = pass->GetVertexShaderObject();
    ASSERT_TRUE(vs) << Joined();
    // Finds the register of a constant by name: its position in the name table is the index the
    // compiled shader is asked with. A name that is not in the table gives kNoShaderRegister.
    auto reg = [&](const char* name) {
        for (int i = 0; i < kVertexShaderRegisters; ++i)
            if (std::strcmp(kVertexShaderConstantNames[i], name) == 0)
                return vs->GetRegister(i);
        return kNoShaderRegister;
    };
    const uint16_t wvp = reg("TWorldViewProjection"), world = reg("TWorld"), ambient = reg("TAmbientColor"),
                   camera = reg("TCameraWorldPos");
    ASSERT_NE(world, kNoShaderRegister);
    ASSERT_NE(ambient, kNoShaderRegister);
    ASSERT_NE(camera, kNoShaderRegister);
    const Vector3 eye{0, 0, -10};
    // The manager is given the address of a local, which has to last through Frame.
    mgr->m_CameraPosition = &eye;
    mgr->SetColor(0xFFFFFFFFu);
    model.AddMesh(0, buffer, {0, 0});
    Matrix worlds[2];
    worlds[1].SetTranslation({1, 0, 0});
    RenderParams p;
    RenderInstanceDesc d = Instance(model, &worlds[0]);
    mgr->AddModelContext(&d, &p, nullptr, 0);
    d.worlds = &worlds[1];
    // A second colour gives the four groups two ambient values, one per instance, so the uploads
    // can be told from one per group.
    p.color = 0xFF404040u;
    mgr->AddModelContext(&d, &p, nullptr, 0);
    Frame(RGL_OPAQUE, 1);
    // Compares whole log lines, so both the first register and the register count have to match:
    // four for the 4x4 matrix, three for the 4x3 one and one for a vector.
    auto count = [&](uint16_t r, int n) {
        const std::string line = "SetVertexShaderConstantF(" + std::to_string(r) + ", " + std::to_string(n) + ")";
        return std::count(soft->CallLog().begin(), soft->CallLog().end(), line);
    };
    EXPECT_EQ(count(wvp, 4), 2) << "once per instance";
    EXPECT_EQ(count(world, 3), 2);
    EXPECT_EQ(count(ambient, 1), 2) << "once per group colour";
    EXPECT_EQ(count(camera, 1), 1) << "once per pass";
    EXPECT_EQ(soft->Calls(D3D9::Call::DrawIndexedPrimitive), 4u);
    // The last instance's transposed world-view-projection is what the device holds.
    Matrix expected = worlds[1] * *mgr->GetViewProjection();
    expected.Transpose();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(soft->State().vsConstF[wvp + r][c], expected.m[r][c]);
}

// Counts what the draw loop asks of a mesh's skinning.
struct CountingSkin final : IRenderSkin {
    // Chooses the way a mesh is skinned: true expects UploadPalette calls, false expects
    // SkinVertices.
    bool HasPalettes() const override { return palettes; }
    void UploadPalette(IDirect3DDevice9*, uint32_t reg, int group, SkeletonContext* skeleton) const override
    {
        uploads.push_back({reg, group});
        lastSkeleton = skeleton;
    }
    void SkinVertices(RenderableBuffer*, int group, SkeletonContext* skeleton) const override
    {
        skinned.push_back(group);
        lastSkeleton = skeleton;
    }
    bool palettes = false;
    // The interface's methods are const, so what they record has to be mutable.
    mutable std::vector<std::pair<uint32_t, int>> uploads;
    mutable std::vector<int> skinned;
    mutable SkeletonContext* lastSkeleton = nullptr;
};

TEST_F(DrawTest, SkinnedMeshesByPaletteOrOnTheProcessor)
{
    ShaderFolder folder("skinsh");
    folder.Write("Skin.vsh", R"(// <version: vs_2_0>
float4x4 TWorldViewProjection;
float4 VS(float4 pos : POSITION) : POSITION { return mul(pos, TWorldViewProjection); }
)");
    Shader::RenderState* state = NewRenderState(effect, 2);
    effect->SetDefaultRenderState(state);
    for (int i = 0; i < 2; ++i) {
        state->GetPass(i)->SetVertexShader("skinsh:Skin.vsh", 0xFFFE0200u, nullptr);
        state->GetPass(i)->Compile();
    }
    ASSERT_TRUE(state->GetPass(0)->GetVertexShaderObject()) << Joined();
    CountingSkin hardware, software;
    hardware.palettes = true;
    // The reference is used only before the next AddMesh, which may move the meshes of this LOD.
    RenderMeshDesc& a = model.AddMesh(0, buffer, {0, 0});
    a.skinned = true;
    a.skin = &hardware;
    RenderMeshDesc& b = model.AddMesh(0, buffer, {0});
    b.skinned = true;
    b.skin = &software;
    model.AddMesh(0, buffer, {0}); // not skinned
    int skeletons[2];
    Matrix worlds[3];
    RenderParams p;
    RenderInstanceDesc d = Instance(model, worlds);
    // The test's skins only store the pointer, so addresses of two ints are enough to tell the
    // skeletons apart.
    d.skeletons[0] = reinterpret_cast<SkeletonContext*>(&skeletons[0]);
    d.skeletons[1] = reinterpret_cast<SkeletonContext*>(&skeletons[1]);
    mgr->AddModelContext(&d, &p, nullptr, 0);
    Frame(RGL_OPAQUE, 1);
    // The palette of each group of the first mesh, from the first skeleton, in each pass; the second
    // mesh skinned on the processor from the second skeleton.
    const std::vector<std::pair<uint32_t, int>> uploads = {{0, 0}, {0, 1}, {0, 0}, {0, 1}};
    // Each pair is a register and a group index. The two groups appear once for each of the two
    // passes.
    EXPECT_EQ(hardware.uploads, uploads);
    EXPECT_EQ(hardware.lastSkeleton, d.skeletons[0]);
    // One group in two passes: the vertices are skinned again for the second pass.
    EXPECT_EQ(software.skinned, (std::vector<int>{0, 0}));
    EXPECT_EQ(software.lastSkeleton, d.skeletons[1]);
    // Two groups, one and one, in two passes: 4 x 2 = 8 draws, the unskinned mesh included.
    EXPECT_EQ(soft->Calls(D3D9::Call::DrawIndexedPrimitive), 8u);
}

TEST_F(DrawTest, NoAlbedoDrawsWhiteAndKeepsTheMaterial)
{
    Texture* grey = rs->CreateSolidTexture("grey", 0xFF808080u, 8);
    ASSERT_TRUE(grey);
    material->texture = grey;
    model.AddMesh(0, buffer, {0});
    Matrix world;
    RenderParams p;
    const RenderInstanceDesc d = Instance(model, &world);
    mgr->AddModelContext(&d, &p, nullptr, 0);
    // A global console variable, so it is switched back right after the frame and does not reach
    // other tests.
    r_noalbedo.SetBool(true);
    Frame(RGL_OPAQUE, 1);
    r_noalbedo.SetBool(false);
    EXPECT_EQ(soft->State().textures[0], mgr->m_WhiteTexture->GetD3DTexture());
    EXPECT_EQ(material->texture, grey);
    // Draws the same queued group again. Grey returns without queueing anew, so white is put in
    // when drawing and not when queueing.
    Frame(RGL_OPAQUE, 1);
    EXPECT_EQ(soft->State().textures[0], grey->GetD3DTexture());
    grey->Release();
}

TEST_F(DrawTest, NoAlbedoBindsWhiteWhereAPassTakesTheMaterialsFirstTexture)
{
    // A pass that binds the material's textures 0 and 1 on stages 0 and 1.
    Shader::Parameters& common = Shader::GetCommonParameters();
    const int albedo = common.AddTexture("NoAlbedoFirst", -1, Shader::SLOT_MATERIAL, nullptr);
    // The upper 16 bits of the slot word carry the material's texture index: 1 << 16 means texture
    // 1, and the plain slot value above means texture 0.
    const int second = common.AddTexture("NoAlbedoSecond", -1, Shader::SLOT_MATERIAL | 1 << 16, nullptr);
    Shader::RenderState* state = NewRenderState(effect, 1);
    effect->SetDefaultRenderState(state);
    Shader::Pass* pass = state->GetPass(0);
    pass->AddTexture(0, uint32_t(albedo));
    pass->AddTexture(1, uint32_t(second));
    pass->Compile();
    Texture* grey = rs->CreateSolidTexture("grey", 0xFF808080u, 8);
    Texture* blue = rs->CreateSolidTexture("blue", 0xFF0000FFu, 8);
    ASSERT_TRUE(grey && blue);
    // The count comes first, so that places 0 and 1 exist when they are filled.
    material->textures.SetNumTextures(2);
    material->textures.SetLoadedTexture(0, grey);
    material->textures.SetLoadedTexture(1, blue);
    model.AddMesh(0, buffer, {0});
    Matrix world;
    RenderParams p;
    const RenderInstanceDesc d = Instance(model, &world);
    mgr->AddModelContext(&d, &p, nullptr, 0);

    // As in the editor, names without an alias are looked up in the game folder, where no "white" is.
    ShaderFolder game("game");
    r_noalbedo.SetBool(true);
    Frame(RGL_OPAQUE, 1);
    r_noalbedo.SetBool(false);
    EXPECT_EQ(soft->State().textures[0], mgr->m_WhiteTexture->GetD3DTexture());
    // Only the material's first texture is replaced; the one on stage 1 stays.
    EXPECT_EQ(soft->State().textures[1], blue->GetD3DTexture());
    EXPECT_EQ(material->textures.GetTexture(0), grey);
    Frame(RGL_OPAQUE, 1);
    EXPECT_EQ(soft->State().textures[0], grey->GetD3DTexture());
    EXPECT_EQ(soft->State().textures[1], blue->GetD3DTexture());
    // The material outlives this test body, so its array is emptied before the test gives up its
    // own references.
    material->textures.Clear();
    grey->Release();
    blue->Release();
}

TEST_F(DrawTest, KeptDestinationBlendIsLeftAlone)
{
    TestMaterial& blended = NewMaterial(effect, RM_BLEND_ALPHABLEND);
    TestMaterial& additive = NewMaterial(effect, RM_BLEND_ADDITIVE);
    model.skins[0] = {&blended, &additive};
    // Alpha blend, additive, alpha blend in queue order: the destination blend has to change for
    // the middle group and change back for the last.
    model.AddMesh(0, buffer, {0, 1, 0});
    Matrix world;
    RenderParams p;
    p.flags = RP_GIVEN_DEPTH;
    const RenderInstanceDesc d = Instance(model, &world);
    mgr->AddModelContext(&d, &p, nullptr, 0);
    // The same queue is drawn with both settings, so the logs differ by the setting alone.
    for (bool keep : {false, true}) {
        mgr->m_KeepDestBlend = keep;
        Frame(RGL_BLENDED, 1);
        // D3DRS_DESTBLEND (20): the list's own inverse source alpha, then one, then back, unless kept.
        const std::vector<std::string> kept = {"SetRenderState(20, 0x6)"};
        const std::vector<std::string> switched = {"SetRenderState(20, 0x6)", "SetRenderState(20, 0x2)",
                                                   "SetRenderState(20, 0x6)"};
        // 6 is D3DBLEND_INVSRCALPHA and 2 is D3DBLEND_ONE. With the setting on, only the write
        // that opens the list remains.
        EXPECT_EQ(Calls({"SetRenderState(20,"}), keep ? kept : switched) << keep;
    }
}

} // namespace
} // namespace Zint::RenderTest
