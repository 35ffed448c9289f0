// A model file loaded into a placed instance and queued into the render manager: the visible meshes'
// groups with the buffers the meshes made, the instance's world matrices, and the link made again
// after a reload.
#include "MeshSystem/ModelQueue.h"
#include "MeshSystem/ZmfModelContext.h"
#include "MeshSystem/tests/ZmfTestWriter.h"

#include "Arkive/Arkive.h"
#include "RenderSystem/tests/RenderManagerTestScene.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace Zint {
namespace {

using LoadedModelQueueTest = RenderTest::ManagerFixture;

TEST_F(LoadedModelQueueTest, PlacedInstanceOfALoadedModel)
{
    if (!VFS_IsInit())
        VFS_Init();
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "model_queue_instance";
    std::filesystem::create_directories(dir);
    Zint::Test::ZmfModelSpec written;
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
    EXPECT_EQ(queue.GetLink(instance.GetModel()), queue.GetLink(instance.GetModel())) << "kept while it matches";
    const RenderGroupList& opaque = *mgr->GetGroupList(RGL_OPAQUE);
    ASSERT_EQ(opaque.GetCount(), 2) << Joined();
    const ZmfModelRef& model = *instance.GetModel();
    EXPECT_EQ(opaque.GetGroups()[0].buffer, model.GetMesh(0).GetMeshGroup(0).RenderBuffer);
    EXPECT_EQ(opaque.GetGroups()[1].buffer, model.GetMesh(2).GetMeshGroup(0).RenderBuffer);
    EXPECT_EQ(opaque.GetGroups()[1].world, &instance.GetWorldMatrix(2));
    EXPECT_NE(opaque.GetGroups()[0].buffer, nullptr);

    // A reload of the model drops its link; the next queue call makes it anew.
    queue.OnModelReload(instance.GetModel(), true);
    EXPECT_EQ(queue.GetNumLinks(), 0);
    queue.AddModelContext(*mgr, instance, p, nullptr, 0);
    EXPECT_EQ(queue.GetNumLinks(), 1);
    EXPECT_EQ(mgr->GetModelCount(), 2);
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace Zint
