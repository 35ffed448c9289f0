// The placed kinds themselves through the render path: a brush and an entity of a model file made on
// disk are found by the frame's visible set, queued with the frame and drawn.
#include "RenderLevelFixture.h"

#include "World/Brushes/Brush.h"
#include "World/Objects/EntityObject.h"

#include "Arkive/Arkive.h"
#include "Kernel/PathAlias.h"
#include "MeshSystem/ZmfModelRef.h"
#include "MeshSystem/tests/ZmfTestWriter.h"

#include <filesystem>
#include <string>

namespace Zint::RenderLevel {
namespace {

using Test::UnitCubeTopModel;
using Test::WriteFileBytes;
using Test::WriteZmf;

class RealKindsTest : public RenderLevelTest {
protected:
    void SetUp() override
    {
        RenderLevelTest::SetUp();
        if (HasFatalFailure())
            return;
        if (!VFS_IsInit())
            VFS_Init();
        dir = std::filesystem::path(testing::TempDir()) /
              (std::string("zmf_render_") + testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        SetPathID("game", (dir.string() + "/").c_str());
        ASSERT_TRUE(WriteFileBytes((dir / "face.zmf").string(), WriteZmf(UnitCubeTopModel())));
    }
    void TearDown() override
    {
        world.reset();   // the objects go before their models
        ZmfModelRef::ReleaseAll();
        SetPathID("game", nullptr);
        std::filesystem::remove_all(dir);
        RenderLevelTest::TearDown();
    }
    WorldBrush* PlaceBrush(const Vector3& at, const Vector3& scale)
    {
        auto object = CreateBrush();
        WorldBrush* brush = AsBrush(object.get());
        EXPECT_TRUE(brush && brush->SetModel("game:face.zmf", 0));
        brush->SetTransform(&at, &scale, nullptr);
        EXPECT_TRUE(world->AttachObject(brush));
        object.release();
        return brush;
    }
    EntityObject* PlaceEntity(const Vector3& at, const Vector3& scale)
    {
        auto entity = EntityObject::Create(0);
        EXPECT_TRUE(entity->LoadModel("game:face.zmf", 0));
        entity->SetTransform(&at, &scale, nullptr);
        EntityObject* raw = entity.get();
        EXPECT_TRUE(world->AttachObject(raw));
        entity.release();
        return raw;
    }

    std::filesystem::path dir;
    ::Zint::Test::ScopedCollect quiet;
};

TEST_F(RealKindsTest, BrushAndEntityOfAModelFileAreQueuedAndDrawn)
{
    WorldBrush* brush = PlaceBrush({-4, 0, 0}, {3, 1, 3});
    EntityObject* entity = PlaceEntity({2, 0, 0}, {2, 1, 2});
    WorldBrush* behind = PlaceBrush({0, 0, -40}, {3, 1, 3});   // behind the camera
    ASSERT_TRUE(brush->HasModelInstance());
    ASSERT_TRUE(entity->HasModelInstance());
    EXPECT_EQ(brush->GetNumLods(), 1);
    EXPECT_FALSE(entity->IsActor());

    PerspectiveCamera({0, 8, 12}, {0, 0, 0});
    DrawFrame();
    const FrameStats& stats = renderer->GetStats();
    EXPECT_EQ(stats.queuedBrushes, 1);
    EXPECT_EQ(stats.queuedEntities, 1);
    EXPECT_NE(brush->GetRenderFrame(), 0u);
    EXPECT_EQ(entity->GetRenderFrame(), brush->GetRenderFrame()) << "both stamped with the frame";
    EXPECT_EQ(behind->GetRenderFrame(), 0u);

    // A brush whose model is replaced queues the new one (its old link is dropped with the old model).
    ASSERT_TRUE(brush->SetModel("game:face.zmf", 0));
    DrawFrame();
    EXPECT_EQ(renderer->GetStats().queuedBrushes, 1);
    EXPECT_GT(brush->GetRenderFrame(), entity->GetRenderFrame() - 1);
}

TEST_F(RealKindsTest, KindsWithoutAModelAreNotQueued)
{
    auto object = CreateBrush();
    WorldBrush* empty = AsBrush(object.get());
    ASSERT_NE(empty, nullptr);
    const Vector3 at(0, 0, 0);
    empty->SetTransform(&at, nullptr, nullptr);
    EXPECT_FALSE(empty->HasModelInstance());
    EXPECT_EQ(empty->GetNumLods(), 0);
    if (world->AttachObject(empty))
        object.release();
    auto entity = EntityObject::Create(0);
    EXPECT_FALSE(entity->HasModelInstance());
    PerspectiveCamera({0, 8, 12}, {0, 0, 0});
    DrawFrame();
    EXPECT_EQ(renderer->GetStats().queuedBrushes, 0);
    EXPECT_EQ(empty->GetRenderFrame(), 0u);
}

} // namespace
} // namespace Zint::RenderLevel
