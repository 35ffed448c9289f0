// The editor models of the AI kinds in the World's frame: a fire point's actor preview and an
// animation curve's reference model are found, posed and queued by the render path; without a shown
// model they are not.
#include "World/AI/AIAreaObject.h"
#include "World/AI/AIKinds.h"
#include "World/AI/WayPointObject.h"
#include "World/Brushes/Brush.h"

#include "World/Render/tests/RenderLevelFixture.h"

#include "Arkive/Arkive.h"
#include "Kernel/PathAlias.h"
#include "Kernel/VScript.h"
#include "Kernel/VScriptSave.h"
#include "MeshSystem/ZmfModelContext.h"
#include "MeshSystem/ZmfModelRef.h"
#include "MeshSystem/tests/ZmfTestWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace Zint::RenderLevel {
namespace {

// Sets up a level whose editor models are files written for the test. The models, the "editor"
// path and the fire-point class have to be in place before a helper creates a waypoint or a curve,
// since those load their models through that path. The helpers return null on failure, and the
// test checks the results before it uses them.
class AIEditorModelTest : public RenderLevelTest {
protected:
    void SetUp() override
    {
        RenderLevelTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so this one has to
        // ask before it builds on a world that may not exist.
        if (HasFatalFailure())
            return;
        // The file system is started once for the whole process. TearDown leaves it running, so a
        // later test finds it already initialised.
        if (!VFS_IsInit())
            VFS_Init();
        // The directory carries the name of the test, so tests do not share files, and the removal
        // below clears what an aborted earlier run may have left.
        dir = std::filesystem::path(testing::TempDir()) /
              (std::string("ai_editor_models_") + testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "EditorModels");
        // Names such as "editor:EditorModels\\actor.zmf" are resolved through this alias, which
        // therefore needs its trailing slash and must stay set while models are loaded.
        SetPathID("editor", (dir.string() + "/").c_str());
        RegisterAIKinds();
        namespace T = Zint::Test;
        for (const char* m : {"WayPoint.zmf", "WayPortal.zmf", "FirePoint.zmf", "reference.zmf"}) {
            T::ZmfModelLayout layout;
            layout.nodes.push_back(T::TriangleMesh("mesh0", 1));
            ASSERT_TRUE(T::WriteFileBytes((dir / "EditorModels" / m).string(), T::WriteZmf(layout)));
        }
        // The actor shows its skinned meshes only.
        ASSERT_TRUE(T::WriteFileBytes((dir / "EditorModels" / "actor.skl").string(),
                                      T::WriteSkeletonFile(T::ArmSkeleton(), true)));
        T::ZmfModelLayout actor;
        actor.nodes.push_back(T::TriangleMesh("Plain", 1));
        T::ZmfNodeLayout body = T::TriangleMesh("Body", 1);
        // Three vertices with two influences each make six entries. The weights 1 and 0 bind every
        // vertex wholly to bone 1, and the second influence has no effect.
        body.skeleton = (dir / "EditorModels" / "actor.skl").string();
        body.bonesPerVertex = 2;
        body.bones = {1, 0, 1, 0, 1, 0};
        body.weights = {1, 0, 1, 0, 1, 0};
        actor.nodes.push_back(body);
        ASSERT_TRUE(T::WriteFileBytes((dir / "EditorModels" / "actor.zmf").string(), T::WriteZmf(actor)));
        // The remembered group and the waypoint lists are global, so they are reset here and
        // cleared again in TearDown to keep tests independent of their order.
        WayPointObject::SetRememberedGroup(-1);
        ClearWayPointGlobalLists();
        LoadActorClass();
    }
    void TearDown() override
    {
        world.reset();   // the objects go before their models
        ClearWayPointGlobalLists();
        GetFirePointClasses().Clear();
        // The model references and the fire-point classes are global as well and would otherwise
        // carry models of a deleted directory into the next test.
        ZmfModelRef::ReleaseAll();
        UnregisterObjectFactory(OBJ_CLASSID_WAYPOINT);
        UnregisterObjectFactory(OBJ_CLASSID_AIAREA);
        // The alias is withdrawn before the directory it points to is removed.
        SetPathID("editor", nullptr);
        std::filesystem::remove_all(dir);
        RenderLevelTest::TearDown();
    }
    // One fire-point class whose actor stands at frame 5 of its "aim" animation.
    void LoadActorClass()
    {
        // The animation template is a real file, because the class refers to it by path. The class
        // itself is only turned into bytes and parsed from memory, so it never reaches the disk.
        const std::string animations = (dir / "anims.zintvs").string();
        VScriptSave anims;
        anims.InitRoot();
        // The preview takes its pose from here: "aim" starts at frame 5, and the class below picks
        // that animation by name.
        anims.AddBlock("animator")->AddBlock("animations")->AddBlock("animation", "aim")->AddKey("startFrame")->AddFloat(5);
        ASSERT_TRUE(anims.Save(animations.c_str()));
        VScriptSave root;
        root.InitRoot();
        VScriptSave* editor = root.AddBlock("FirePoint", "Stand:STND")->AddBlock("Editor");
        editor->AddKey("ActorModel")->AddString("editor:EditorModels\\actor.zmf");
        editor->AddKey("AnimationTemplate")->AddString(animations.c_str());
        editor->AddKey("Animations")->AddString("aim");
        const std::string bytes = root.ToBytes();
        VScript parsed;
        ASSERT_TRUE(parsed.ReadBytes(bytes.data(), bytes.size(), "classes"));
        GetFirePointClasses().Load(parsed);
        ASSERT_EQ(GetFirePointClasses().Size(), 1);
    }
    WayPointObject* ActorPoint(const Vector3& at)
    {
        WayPointObject* wp = CreateWayPoint(*world, at, 0);
        EXPECT_NE(wp, nullptr);
        if (!wp)
            return nullptr;
        // The point has to be a fire point before its actor can be shown, as a plain waypoint has
        // no actor to prepare.
        wp->SetFirePoint(true);
        wp->ShowFirePointActor(true);
        EXPECT_NE(wp->GetActorModel(), nullptr);
        return wp;
    }
    // An animation curve whose reference model is that of a brush.
    AIAreaObject* CurveWithReference(WorldBrush*& brush)
    {
        std::unique_ptr<ObjectClass> made = CreateBrush();
        brush = AsBrush(made.get());
        EXPECT_TRUE(brush && brush->SetModel("editor:EditorModels\\reference.zmf", 0));
        // The world takes the object over when it is attached, so the smart pointer gives it up
        // straight afterwards. Keeping it would delete the object twice. The raw pointers stay
        // valid as long as the world does.
        EXPECT_TRUE(world->AttachObject(brush));
        made.release();
        made = CreateObject(OBJ_CLASSID_AIAREA);
        auto* area = dynamic_cast<AIAreaObject*>(made.get());
        EXPECT_NE(area, nullptr);
        if (!area)
            return nullptr;
        const Vector3 points[] = {{0, 0, 0}, {4, 0, 0}, {4, 0, 4}};
        area->SetAreaFlags(AIAREA_PATH);
        area->SetPoints(points, 3, false);
        EXPECT_TRUE(world->AttachObject(area));
        made.release();
        area->SetAnimCurve(true);
        area->RefVisualBrush().SetTarget(brush);
        // Setting the target is followed by this explicit update, after which the reference model
        // is expected to exist.
        area->UpdateAnimModel();
        EXPECT_NE(area->GetRefVisualModel(), nullptr);
        return area;
    }

    std::filesystem::path dir;
};

TEST_F(AIEditorModelTest, ActorPreviewsAndReferenceModelsAreQueuedIntoTheFrame)
{
    WayPointObject* wp = ActorPoint({3, 0, 4});
    WorldBrush* brush = nullptr;
    AIAreaObject* area = CurveWithReference(brush);
    WayPointObject* plain = CreateWayPoint(*world, {-3, 0, 4}, 0);
    ASSERT_TRUE(wp && area && plain);
    // Both objects are looked at through the interface they share, by which their two kinds are
    // told apart.
    IRenderEditorModel* models[] = {wp, area};
    EXPECT_EQ(models[0]->GetEditorModelKind(), IRenderEditorModel::EDITOR_ACTOR_PREVIEW);
    EXPECT_EQ(models[1]->GetEditorModelKind(), IRenderEditorModel::EDITOR_AREA_REFERENCE);
    EXPECT_FALSE(plain->PrepareEditorModel()) << "no fire point, no actor";

    PerspectiveCamera({0, 2, -5}, {0, 0, 5});
    DrawFrame();
    // Three AI objects were made but only two are queued: the plain waypoint has nothing to show.
    EXPECT_EQ(renderer->GetQueuedEditorModels(), 2);
    const uint32_t frame = world->GetFrameNumber();
    EXPECT_EQ(wp->GetActorFrame(), frame);
    EXPECT_EQ(area->GetRefModelFrame(), frame);
    // Both reached the main queue beside the level's own models.
    ASSERT_NE(renderer->GetRenderManager(), nullptr);
    // This count includes whatever else the level draws, so it serves as a baseline and the later
    // checks compare against it instead of a fixed number.
    const int withModels = renderer->GetRenderManager()->GetModelCount();
    EXPECT_GE(withModels, 2);
    // The preview stands at the waypoint.
    const Vector3 at = wp->GetActorModel()->GetWorldMatrix(1).GetTranslation();
    EXPECT_NEAR((at - Vector3(3, 0, 4)).GetLength(), 0.0f, 1e-4f);

    // Hidden: the actor is not shown and the curve lost its reference brush.
    wp->ShowFirePointActor(false);
    // The two previews disappear for different reasons, one by a switch and one by the loss of its
    // target, and the frame must then be exactly two models short of the baseline.
    EXPECT_FALSE(wp->PrepareEditorModel());
    area->RefVisualBrush().SetTarget(nullptr);
    EXPECT_FALSE(area->PrepareEditorModel());
    DrawFrame();
    EXPECT_EQ(renderer->GetQueuedEditorModels(), 0);
    EXPECT_EQ(renderer->GetRenderManager()->GetModelCount(), withModels - 2);
    // A hidden actor is not touched by the frame, so it keeps the number of the last frame it was
    // drawn in.
    EXPECT_EQ(wp->GetActorFrame(), frame);

    // Shown again, the preview is queued with the next frame.
    wp->ShowFirePointActor(true);
    ASSERT_TRUE(wp->PrepareEditorModel());
    DrawFrame();
    // Only the actor returns. The curve still has no target, so one model is queued and the total
    // is one below the baseline.
    EXPECT_EQ(renderer->GetQueuedEditorModels(), 1);
    EXPECT_EQ(renderer->GetRenderManager()->GetModelCount(), withModels - 1);
    EXPECT_EQ(wp->GetActorFrame(), world->GetFrameNumber());
    // The frame number must have moved on, otherwise the comparison above would also hold for the
    // old stamp.
    EXPECT_NE(world->GetFrameNumber(), frame);
}

} // namespace
} // namespace Zint::RenderLevel
