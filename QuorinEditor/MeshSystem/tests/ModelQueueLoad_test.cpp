// A model file loaded into a placed instance and queued into the render manager: the visible meshes'
// groups with the buffers the meshes made, the instance's world matrices, and the link made again
// after a reload.
#include "MeshSystem/Mesh.h"
#include "MeshSystem/ModelQueue.h"
#include "MeshSystem/SkinInfo.h"
#include "MeshSystem/ZmfModelContext.h"
#include "MeshSystem/tests/ZmfTestWriter.h"

#include "Arkive/Arkive.h"
#include "Kernel/PathAlias.h"
#include "RenderSystem/tests/RenderManagerTestScene.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace Zint {
namespace {

// A render manager and a fresh "game" folder for the model files of each test.
class LoadedModelQueueTest : public RenderTest::ManagerFixture {
protected:
    void SetUp() override
    {
        ManagerFixture::SetUp();
        if (HasFatalFailure())
            return;
        if (!VFS_IsInit())
            VFS_Init();
        dir = std::filesystem::path(testing::TempDir()) /
              (std::string("model_queue_") + testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        SetPathID("game", (dir.string() + "/").c_str());
    }
    void TearDown() override
    {
        SetPathID("game", nullptr);
        std::filesystem::remove_all(dir);
        ManagerFixture::TearDown();
    }
    std::filesystem::path dir;
};

TEST_F(LoadedModelQueueTest, PlacedInstanceOfALoadedModel)
{
    Zint::Test::ZmfModelLayout written;
    for (int i = 0; i < 3; ++i)
        written.nodes.push_back(Zint::Test::TriangleMesh("m" + std::to_string(i), 2, float(i)));
    written.script = Zint::Test::SkinsDocument({{"a"}});
    const std::string path = (dir / "queued.zmf").string();
    ASSERT_TRUE(Zint::Test::WriteFileBytes(path, Zint::Test::WriteZmf(written)));

    ModelQueue queue;
    RenderParams p;
    {
        ZmfModelContext unloaded;
        queue.AddModelContext(*mgr, unloaded, p, nullptr, 0);
        EXPECT_EQ(mgr->GetModelCount(), 0) << "no model, no skin";
    }
    ZmfModelContext instance;
    ASSERT_TRUE(instance.Load(path.c_str()));
    instance.SetSkin(0);
    instance.GetModel()->GetSkin(0).SelectShaders(nullptr); // the default effect
    instance.SetMeshVisible(1, false);
    Matrix world;
    world.SetTranslation({0, 0, 5});
    instance.SetTransform(world);
    mgr->Clear();
    queue.AddModelContext(*mgr, instance, p, nullptr, 0);
    EXPECT_EQ(mgr->GetModelCount(), 1);
    EXPECT_EQ(queue.GetNumLinks(), 1);
    const RenderModelLink* const link = queue.GetLink(instance.GetModel());
    ASSERT_NE(link, nullptr);
    mgr->Clear();
    queue.AddModelContext(*mgr, instance, p, nullptr, 0);
    EXPECT_EQ(queue.GetLink(instance.GetModel()), link) << "kept while it matches";
    EXPECT_EQ(queue.GetNumLinks(), 1);
    const RenderGroupList& opaque = *mgr->GetGroupList(RGL_OPAQUE);
    ASSERT_EQ(opaque.GetCount(), 2) << Joined();
    const ZmfModelRef& model = *instance.GetModel();
    EXPECT_EQ(opaque.GetGroups()[0].buffer, model.GetMesh(0).GetMeshGroup(0).RenderBuffer);
    EXPECT_EQ(opaque.GetGroups()[1].buffer, model.GetMesh(2).GetMeshGroup(0).RenderBuffer);
    EXPECT_EQ(opaque.GetGroups()[1].world, &instance.GetWorldMatrix(2));
    EXPECT_NE(opaque.GetGroups()[0].buffer, nullptr);
    // The groups carry the instance's own batch id (255 until the world sets one) and render condition,
    // read where the instance keeps them; a batch id in the params goes first.
    EXPECT_EQ(instance.BatchId(), 255);
    instance.BatchId() = 7;
    instance.RenderCondition() = 0x12u;
    uint8_t given = 3;
    for (uint8_t* batch : {static_cast<uint8_t*>(nullptr), &given}) {
        p.batchId = batch;
        mgr->Clear();
        queue.AddModelContext(*mgr, instance, p, nullptr, 0);
        ASSERT_EQ(opaque.GetCount(), 2);
        for (int i = 0; i < 2; ++i) {
            const RenderGroup& g = opaque.GetGroups()[i];
            EXPECT_EQ(g.batchId, batch ? batch : &instance.BatchId());
            ASSERT_NE(g.condition, nullptr);
            EXPECT_EQ(*g.condition, 0x12u);
        }
    }
    p.batchId = nullptr;

    // A reload of the model drops its link; the next queue call makes it anew.
    queue.OnModelReload(instance.GetModel(), true);
    EXPECT_EQ(queue.GetNumLinks(), 0);
    queue.AddModelContext(*mgr, instance, p, nullptr, 0);
    EXPECT_EQ(queue.GetNumLinks(), 1);
    EXPECT_EQ(mgr->GetModelCount(), 2);
}

TEST_F(LoadedModelQueueTest, SkinnedMeshesDrawWithTheInstancesSkeletons)
{
    // "hand" rests at (0, 2, 0) and moves to (0, 4, 0) at time 1; the body is weighted to it.
    ASSERT_TRUE(Zint::Test::WriteFileBytes(
        (dir / "body.skl").string(),
        Zint::Test::WriteSkeletonFile(Zint::Test::ArmSkeleton({0, 0, 2, 0, 1, 0, 4, 0}), true)));
    Zint::Test::ZmfModelLayout written;
    written.nodes.push_back(Zint::Test::TriangleMesh("Plain", 1));
    Zint::Test::ZmfNodeLayout body = Zint::Test::TriangleMesh("Body", 1);
    body.skeleton = "body.skl";
    body.bonesPerVertex = 2;
    body.bones = {1, 0, 1, 0, 1, 0};
    body.weights = {1, 0, 1, 0, 1, 0};
    written.nodes.push_back(body);
    written.script = Zint::Test::SkinsDocument({{"a"}});
    ASSERT_TRUE(Zint::Test::WriteFileBytes((dir / "skinned.zmf").string(), Zint::Test::WriteZmf(written)));

    ZmfModelContext instance;
    ASSERT_TRUE(instance.Load((dir / "skinned.zmf").string().c_str()));
    ASSERT_EQ(instance.GetNumSkeletonContexts(), 1);
    instance.SetSkin(0);
    instance.GetModel()->GetSkin(0).SelectShaders(nullptr);
    instance.Animate(1);
    instance.SetTransform(Matrix());
    ModelQueue queue;
    RenderParams p;
    mgr->Clear();
    queue.AddModelContext(*mgr, instance, p, nullptr, 0);
    const RenderGroupList& opaque = *mgr->GetGroupList(RGL_OPAQUE);
    ASSERT_EQ(opaque.GetCount(), 2) << Joined();
    EXPECT_EQ(opaque.GetGroups()[0].skeleton, nullptr);
    const RenderGroup& g = opaque.GetGroups()[1];
    SkeletonContext& skeleton = instance.GetSkeletonContext(0);
    EXPECT_EQ(g.skeleton, &skeleton);
    ASSERT_NE(g.skinInfo, nullptr) << "the mesh has bone palettes";

    // Its palette goes up from the instance's animated bone matrices, three columns of each bone
    // transposed into three registers: the hand's move of (0, 2, 0) is the fourth value of the middle one.
    ASSERT_EQ(skeleton.m_BonesTM.size(), 2u);
    const SkinInfo& info = *instance.GetModel()->GetMesh(1).m_SkinInfo;
    const int bones = info.PaletteCount(g.meshGroup);
    ASSERT_GT(bones, 0);
    g.skinInfo->UploadPalette(Device(), 40, g.meshGroup, g.skeleton);
    std::vector<float> regs(size_t(bones) * 12);
    ASSERT_EQ(Device()->GetVertexShaderConstantF(40, regs.data(), UINT(bones) * 3), D3D_OK);
    bool sawHand = false;
    for (int b = 0; b < bones; ++b) {
        const uint16_t bone = info.Palette(g.meshGroup)[b];
        ASSERT_LT(bone, 2);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_FLOAT_EQ(regs[size_t(b * 12 + r * 4 + c)], skeleton.m_BonesTM[bone].m[c][r]) << b << r << c;
        if (bone == 1) {
            sawHand = true;
            EXPECT_FLOAT_EQ(regs[size_t(b * 12 + 7)], 2.0f);
        }
    }
    EXPECT_TRUE(sawHand);
}

} // namespace
} // namespace Zint
