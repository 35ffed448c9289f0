/*
 * Checks a model instance loaded from small files written into a test folder: its world matrices,
 * skin choice, mesh visibility, reload and skeletal animation. A test describes nodes and skins,
 * writes them with Put and loads the path into a ZmfModelContext. It then calls Animate for a time
 * and SetTransform for the instance's place before reading matrices. Reloading swaps the model
 * under a living instance, which has to carry over its skin and shaders, drop its decals and tell
 * its owner.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Arkive/Arkive.h"

#include "Kernel/PathAlias.h"
#include "Kernel/tests/ReportRecorder.h"
#include "MeshSystem/ZmfModelContext.h"
#include "MeshSystem/tests/ZmfTestFolder.h"
#include "MeshSystem/tests/ZmfTestWriter.h"

namespace Zint::Test {
namespace {

class ModelContextTest : public ZmfFolderTest {
protected:
    std::string Put(const std::string& name, const ZmfModelLayout& fixture)
    {
        const std::string path = (dir / name).string();
        EXPECT_TRUE(WriteFileBytes(path, WriteZmf(fixture)));
        return path;
    }
    static ZmfModelLayout Model(int meshes, int skins)
    {
        ZmfModelLayout m;
        for (int i = 0; i < meshes; ++i) {
            ZmfNodeLayout n = TriangleMesh("m" + std::to_string(i), 1);
            // Mesh i is moved to x = i + 1, so the matrices of different meshes can be told apart
            // by their translation.
            n.pos[0] = float(i + 1);
            m.nodes.push_back(n);
        }
        // Each skin holds one material, "a". With no skins the script is left out, and the loaded
        // model still has one default skin.
        if (skins)
            m.script = SkinsDocument(std::vector<std::vector<std::string>>(size_t(skins), {"a"}));
        return m;
    }
};

// Counts the reload notices and answers true to each, as the count is already above zero when
// compared.
struct Owner : ZmfModelNotifier {
    bool OnModelReload(ZmfModelRef*, bool) override { return ++calls > 0; }
    ZmfModelRef* GetModel() const override { return nullptr; }
    int calls = 0;
};

// Decal managers released through this callback are counted by their user data and stay with the test.
int g_ManagersFreed[2] = {0, 0};
int CountManagerFreed(DecalManager* manager, uint32_t user)
{
    // The user value is the index into the counters, so it has to be 0 or 1. Nothing is deleted
    // here, since the managers are locals of the test.
    ++g_ManagersFreed[user];
    return manager->m_NumDecals == 0 ? 0 : -1;
}

Matrix Translation(float x, float y, float z)
{
    Matrix m;
    m.SetIdentity();
    m.SetTranslation({x, y, z});
    return m;
}

TEST_F(ModelContextTest, MatricesSkinsAndVisibility)
{
    ZmfModelContext one;
    ASSERT_TRUE(one.Load(Put("one.zmf", Model(1, 0)).c_str()));
    EXPECT_TRUE(one.UsesInlineMatrices());
    EXPECT_EQ(one.GetNumSkins(), 1);  // the default skin

    ZmfModelLayout fixture = Model(3, 2);
    fixture.nodes[1].flags = 0x1;   // static
    // Node 2 hangs under node 0, so its x is 1 + 3 = 4, while static node 1 ignores its own x of
    // 2.
    fixture.nodes[2].parent = 0;
    ZmfModelContext ctx;
    ASSERT_TRUE(ctx.Load(Put("three.zmf", fixture).c_str()));
    EXPECT_FALSE(ctx.UsesInlineMatrices());
    ctx.GetModel()->GetSkin(1).GetMaterial(0)->SetBlendMode(MATERIAL_BLEND_ALPHA);
    // Past the end, the index is held to the last of the two skins; a negative one, further down,
    // leaves the choice as it is.
    ctx.SetSkin(5);
    EXPECT_EQ(ctx.GetSkinIndex(), 1);
    EXPECT_EQ(ctx.GetAlphaMeshMask(), 0x7u);  // every mesh draws material 0, blended in skin 1
    ctx.SetSkin(-1);
    EXPECT_EQ(ctx.GetSkinIndex(), 1);
    // The instance uses one skin at a time.
    EXPECT_EQ(ctx.GetModel()->GetSkin(1).GetUserCount(), 1);
    // Changing skins moves the instance's use from one to the other, so the counts swap and the
    // alpha mask is worked out anew.
    ctx.SetSkin(0);
    EXPECT_EQ(ctx.GetModel()->GetSkin(1).GetUserCount(), 0);
    EXPECT_EQ(ctx.GetModel()->GetSkin(0).GetUserCount(), 1);
    EXPECT_EQ(ctx.GetAlphaMeshMask(), 0u);
    ctx.SetSkin(1);

    ctx.Animate(0);
    ctx.SetTransform(Translation(0, 10, 0));
    EXPECT_EQ(ctx.GetWorldMatrix(0).GetTranslation(), Vector3(1, 10, 0));
    EXPECT_EQ(ctx.GetWorldMatrix(1).GetTranslation(), Vector3(0, 10, 0));  // static: the instance's matrix
    EXPECT_EQ(ctx.GetWorldMatrix(2).GetTranslation(), Vector3(4, 10, 0));  // follows its parent

    // Visibility is kept in 32 bits and the index wraps: mesh 33 shares the bit of mesh 1, while
    // mesh 0 keeps its own.
    ctx.SetMeshVisible(33, false);
    EXPECT_FALSE(ctx.IsMeshVisible(1));
    EXPECT_TRUE(ctx.IsMeshVisible(0));
    ctx.SetMeshVisible(1, true);
    EXPECT_TRUE(ctx.IsMeshVisible(33));
}

TEST_F(ModelContextTest, ReloadRebindsKeepsTheSkinAndTellsTheOwner)
{
    const std::string path = Put("reload.zmf", Model(1, 3));
    // Declared before the contexts, the managers are destroyed after them, as an instance still
    // holding a manager frees it in its destructor.
    DecalManager onOld(nullptr, CountManagerFreed, 0), onGone(nullptr, CountManagerFreed, 1);
    Decal decal;
    ZmfModelContext ctx;
    Owner owner;
    ctx.SetOwnerNotifier(&owner);
    ASSERT_TRUE(ctx.Load(path.c_str()));
    ctx.SetSkin(2);
    ctx.SelectShaders();
    // The counters are global, so they are set to zero before this test relies on them.
    g_ManagersFreed[0] = g_ManagersFreed[1] = 0;
    onOld.AddDecal(&decal);
    ASSERT_TRUE(ctx.GetDecals().Add(&onOld));
    {
        // The inner scope ends this instance while the other one still uses the same file; just
        // its own manager may be freed.
        ZmfModelContext gone;
        ASSERT_TRUE(gone.Load(path.c_str()));
        ASSERT_TRUE(gone.GetDecals().Add(&onGone));
    }
    EXPECT_EQ(g_ManagersFreed[1], 1) << "an instance frees its decal managers when destroyed";
    EXPECT_EQ(g_ManagersFreed[0], 0);
    // The new file has two meshes instead of one, so losing the inline matrix proves that the
    // instance was bound to the new model.
    Put("reload.zmf", Model(2, 3));
    // The time is moved on by five seconds because two quick writes may carry the same file time
    // and the change would go unseen.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
    ZmfModelRef::ReloadChangedModels();
    EXPECT_FALSE(ctx.UsesInlineMatrices());
    EXPECT_EQ(ctx.GetSkinIndex(), 2);
    // The new model's skin has its user registered again, exactly once.
    EXPECT_EQ(ctx.GetModel()->GetSkin(2).GetUserCount(), 1);
    EXPECT_TRUE(ctx.GetFlags() & ZmfModelContext::kShadersSelected);  // asked for again on the new skins
    EXPECT_EQ(owner.calls, 1);
    // The decals were made on the old meshes: their managers are freed, unlinked, with their decals.
    EXPECT_EQ(g_ManagersFreed[0], 1);
    EXPECT_EQ(ctx.GetDecals().m_First, nullptr);
    EXPECT_EQ(ctx.GetDecals().m_Count, 0u);
    EXPECT_EQ(onOld.m_NumDecals, 0u);
    EXPECT_FALSE(onOld.IsLinked());

    // Collects the report of the failed load; the instance must be left without a model.
    ScopedCollect log;
    ZmfModelContext missing;
    EXPECT_FALSE(missing.Load((dir / "none.zmf").string().c_str()));
    EXPECT_EQ(missing.GetModel(), nullptr);
}

TEST_F(ModelContextTest, SkinnedMeshesGetContextsAndAttachedNodesFollowTheirBone)
{
    // "hand" rests at (0, 2, 0) under "root" and moves to (0, 4, 0) at time 1.
    ASSERT_TRUE(WriteFileBytes((dir / "body.skl").string(), WriteSkeletonFile(ArmSkeleton({0, 0, 2, 0, 1, 0, 4, 0}), true)));

    ZmfModelLayout fixture;
    ZmfNodeLayout body = TriangleMesh("Body", 1);
    body.pos[0] = 5;
    body.skeleton = "body.skl";
    body.bonesPerVertex = 1;
    // One bone per vertex: each of the three corners follows bone 1 with full weight.
    body.bones = {1, 1, 1};
    body.weights = {1, 1, 1};
    ZmfNodeLayout sword = TriangleMesh("Sword", 1);
    // The node is named "Body", so finding the bone depends on matching the mesh name without
    // regard to case.
    sword.attach = "BODY:hand";
    sword.pos[0] = 1;
    ZmfNodeLayout tip = TriangleMesh("Tip", 1);
    tip.parent = 1;
    tip.pos[2] = 1;
    ZmfNodeLayout spin;  // a node moved by its own track
    spin.type = "HLPR";
    spin.name = "Spin";
    // Keys are a time and a vector: z runs from 0 to 8 in one unit of time, so it is 4 at 0.5.
    spin.anim = {{"APOS", LinearVectorTrack({{0, 0, 0, 0}, {1, 0, 0, 8}})}};
    fixture.nodes = {body, sword, tip, spin};
    fixture.boxAnim = std::make_pair(LinearVectorTrack({{0, -1, -1, -1}, {1, -3, -1, -1}}),
                                     LinearVectorTrack({{0, 1, 1, 1}}));

    ZmfModelContext ctx;
    ASSERT_TRUE(ctx.Load(Put("skinned.zmf", fixture).c_str()));
    ASSERT_EQ(ctx.GetNumSkeletonContexts(), 1);
    EXPECT_EQ(ctx.GetSkeletonContext(0).m_BonesTM.size(), 2u);
    const struct {
        float time;
        Vector3 sword, tip, spin, boxMin;
    } cases[] = {
        {0, {11, 2, 0}, {11, 2, 1}, {10, 0, 0}, {-1, -1, -1}},
        {1, {11, 4, 0}, {11, 4, 1}, {10, 0, 8}, {-3, -1, -1}},
        {0.5f, {11, 3, 0}, {11, 3, 1}, {10, 0, 4}, {-2, -1, -1}},
    };
    // The last case goes back from time 1 to 0.5, so a pose must depend on the time given and not
    // on the one before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        ctx.Animate(c.time);
        ctx.SetTransform(Translation(10, 0, 0));
        // The skinned mesh takes the instance's matrix whatever its node transform.
        EXPECT_EQ(ctx.GetWorldMatrix(0).GetTranslation(), Vector3(10, 0, 0));
        for (auto [mesh, want] : {std::pair{1, c.sword}, {2, c.tip}, {3, c.spin}}) {
            const Vector3 got = ctx.GetWorldMatrix(mesh).GetTranslation();
            EXPECT_NEAR(got.x, want.x, 1e-5f) << mesh;
            EXPECT_NEAR(got.y, want.y, 1e-5f) << mesh;
            EXPECT_NEAR(got.z, want.z, 1e-5f) << mesh;
        }
        // The box follows its own track, -1 to -3 in x, and stays in model space: the instance's
        // shift of 10 is not in it.
        EXPECT_NEAR(ctx.GetBoxMin().x, c.boxMin.x, 1e-5f);
    }
}

}  // namespace
}  // namespace Zint::Test
