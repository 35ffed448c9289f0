// The placed kinds themselves through the render path: a brush and an entity of a model file made on
// disk are found by the frame's visible set, queued with the frame and drawn.
#include "RenderLevelFixture.h"

#include "World/Brushes/Brush.h"
#include "World/LightmapDesc.h"
#include "World/Objects/EntityObject.h"
#include "World/SelectionManager.h"

#include "Arkive/Arkive.h"
#include "Kernel/PathAlias.h"
#include "MeshSystem/ZmfModelRef.h"
#include "RenderSystem/Texture.h"
#include "RenderSystem/Shaders/ShaderObjects.h"
#include "MeshSystem/tests/ZmfTestWriter.h"

#include <filesystem>
#include <string>

namespace Zint::RenderLevel {
namespace {

using Test::UnitCubeTopModel;
using Test::WriteFileBytes;
using Test::WriteZmf;

// Every test loads the same file, face.zmf, written to a temporary folder behind the "game" alias,
// so brush and entity go from disk through the world's visible set into the renderer's queue. The
// base fixture must be up first, since PlaceBrush and PlaceEntity attach to its world. Taking down
// runs the other way: world, models, alias, folder, then the base.
class RealKindsTest : public RenderLevelTest {
protected:
    void SetUp() override
    {
        RenderLevelTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so without this
        // check the code below would go on with no world or device.
        if (HasFatalFailure())
            return;
        if (!VFS_IsInit())
            VFS_Init();
        // The test's own name is part of the folder, so two tests of this fixture running in
        // separate processes do not delete each other's file.
        dir = std::filesystem::path(testing::TempDir()) /
              (std::string("zmf_render_") + testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that ended before TearDown leaves its folder behind; clearing it first means the
        // model read is the one written here.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        SetPathID("game", (dir.string() + "/").c_str());
        ASSERT_TRUE(WriteFileBytes((dir / "face.zmf").string(), WriteZmf(UnitCubeTopModel())));
    }
    // The base TearDown also resets the world, but that would come after the models are released.
    // Its second reset finds an empty pointer and does nothing.
    void TearDown() override
    {
        world.reset();   // the objects go before their models
        ZmfModelRef::ReleaseAll();
        SetPathID("game", nullptr);
        std::filesystem::remove_all(dir);
        RenderLevelTest::TearDown();
    }
    // The smart pointer owns the brush until the world has taken it; release() then gives up that
    // claim, or the brush would be deleted on return while still attached. The checks are EXPECTs
    // because ASSERT cannot be used in a function that returns a value.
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
        // Taken before release(), after which the smart pointer no longer knows the object.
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
    // Checked before the comparison below, which two objects that were never queued would also
    // pass with 0 and 0.
    EXPECT_NE(brush->GetRenderFrame(), 0u);
    EXPECT_EQ(entity->GetRenderFrame(), brush->GetRenderFrame()) << "both stamped with the frame";
    EXPECT_EQ(behind->GetRenderFrame(), 0u);

    // A brush whose model is replaced queues the new one (its old link is dropped with the old model).
    ASSERT_TRUE(brush->SetModel("game:face.zmf", 0));
    DrawFrame();
    EXPECT_EQ(renderer->GetStats().queuedBrushes, 1);
    // The stamps are unsigned, so "greater than one less" means "not older": with both at 2 it
    // asks 2 > 1. This relies on the entity's stamp not being 0, where the subtraction would wrap.
    EXPECT_GT(brush->GetRenderFrame(), entity->GetRenderFrame() - 1);
}

TEST_F(RealKindsTest, ABrushShowsItsCurrentLightmapElseItsFirstEnabledOne)
{
    WorldBrush* brush = PlaceBrush({-4, 0, 0}, {3, 1, 3});
    EXPECT_EQ(brush->GetLightmapSlot(), nullptr) << "no lightmap";
    Texture2D first, second, mask;
    LightmapDesc* a = world->GetOrCreateLightmap("A");
    LightmapDesc* b = world->GetOrCreateLightmap("B");
    LightmapDesc* m = world->GetOrCreateLightmap("M");
    m->SetType(LIGHTMAP_SHADOW_MASK);
    // The mask has a texture from the start, so an empty slot below shows that its type is passed
    // over, not that it lacks a picture.
    m->m_Lightmap = &mask;
    // This order fixes the indices: M is 0, A is 1 and B is 2, so SetCurrentLightmap(2) picks B.
    for (LightmapDesc* desc : {m, a, b})
        brush->AddLightmapDesc(desc);
    brush->SetCurrentLightmap(2);
    EXPECT_EQ(brush->GetLightmapSlot(), nullptr) << "a shadow mask and lightmaps without texture show nothing";
    a->m_Lightmap = &first;
    ASSERT_NE(brush->GetLightmapSlot(), nullptr);
    EXPECT_EQ(brush->GetLightmapSlot()->GetTexture(0), &first) << "the current one has none: the first enabled";
    b->m_Lightmap = &second;
    EXPECT_EQ(brush->GetLightmapSlot()->GetTexture(0), &second) << "the current one";
    // The first texture has been in the slot and was replaced, the second is in it now; a slot
    // that counted references would leave the second one higher.
    EXPECT_EQ(first.m_nRefCount, second.m_nRefCount) << "the slot holds no reference";
    // The textures are locals, while the descriptions stay with the world until TearDown, so the
    // pointers are cleared before the textures go.
    for (LightmapDesc* desc : {m, a, b})
        desc->m_Lightmap = nullptr;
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
    // Either outcome will do: a brush the world takes is handed over, a refused one stays with the
    // smart pointer, which deletes it at the end of the test.
    if (world->AttachObject(empty))
        object.release();
    auto entity = EntityObject::Create(0);
    EXPECT_FALSE(entity->HasModelInstance());
    PerspectiveCamera({0, 8, 12}, {0, 0, 0});
    DrawFrame();
    EXPECT_EQ(renderer->GetStats().queuedBrushes, 0);
    EXPECT_EQ(empty->GetRenderFrame(), 0u);
}

// The selected brush and entity are drawn again tinted red over the scene, with their corner brackets;
// the other brush and the picture outside them stay as they were.
TEST_F(RealKindsTest, SelectionHighlightTintsTheSelectedModels)
{
    // The editor's default vertex shader, which the highlight and the brackets draw with.
    SetPathID("editor", ZINT_SOURCE_DIR "/editor/");
    VertexShader* editorVS = CreateEditorVertexShader(*rs);
    ASSERT_NE(editorVS, nullptr);
    rs->SetEditorVertexShader(editorVS);
    rs->SetVertexShader(editorVS);   // cached: the frame's requests for the default reach it
    // A destructor does the clean-up so that it also runs when an ASSERT leaves the test early.
    // The server is told to forget the shader before the shader is released.
    struct Release {
        RenderServer& rs;
        VertexShader* shader;
        ~Release()
        {
            rs.SetEditorVertexShader(nullptr);
            ReleaseEditorVertexShader(shader);
            SetPathID("editor", nullptr);
        }
    } release{*rs, editorVS};
    WorldBrush* brush = PlaceBrush({-4, 0, 0}, {3, 1, 3});
    EntityObject* entity = PlaceEntity({2, 0, 0}, {2, 1, 2});
    PlaceBrush({0, 0, -6}, {3, 1, 3});
    PerspectiveCamera({0, 8, 12}, {0, 0, 0});
    UINT w = 0, h = 0;
    const std::vector<uint32_t> before = RasterizedFrame(w, h);
    ASSERT_FALSE(before.empty());

    // The world returns the interface; the cast holds because RenderParts makes a
    // SelectionManager.
    SelectionManager& selection = static_cast<SelectionManager&>(world->GetSelectionManager());
    selection.SelectSingle(brush);
    selection.AddToSelection(entity);
    const std::vector<uint32_t> selected = RasterizedFrame(w, h);
    ASSERT_EQ(selected.size(), before.size());
    int redder = 0, other = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i] == selected[i])
            continue;
        // Signed differences, so a channel that falls gives a negative number. 0xFF808080 turning
        // into 0xFFC06060 has dr 64 and dg -32 and counts as redder; turning into 0xFFFFFFFF it
        // has 127 for both and counts as other.
        const int dr = int(selected[i] >> 16 & 0xFF) - int(before[i] >> 16 & 0xFF);
        const int dg = int(selected[i] >> 8 & 0xFF) - int(before[i] >> 8 & 0xFF);
        if (dr > 0 && dg <= 0)
            ++redder;
        else
            ++other;   // the white corner brackets
    }
    EXPECT_GT(redder, 200);
    EXPECT_GT(other, 0);
    EXPECT_LT(other, redder);
    DrawGolden("QuorinEditor/World/Render/tests/golden/selection_highlight.png");

    // Without r_showselected the models are not tinted; the brackets stay.
    r_showselected.SetBool(false);
    const std::vector<uint32_t> unshown = RasterizedFrame(w, h);
    r_showselected.SetBool(true);
    int tinted = 0;
    // Green and blue are compared as one 16-bit number, in which green decides and blue only
    // breaks a tie. A white bracket over a darker pixel raises green and so is not counted as
    // tinted.
    for (size_t i = 0; i < before.size(); ++i)
        tinted += unshown[i] != before[i] && (unshown[i] >> 16 & 0xFF) > (before[i] >> 16 & 0xFF) &&
                  (unshown[i] & 0xFFFF) <= (before[i] & 0xFFFF);
    EXPECT_LT(tinted, redder / 10);

    // Deselected, the picture is the one before.
    selection.ClearSelection();
    // Equality of the whole picture also shows that the highlight left no render state behind for
    // later frames.
    EXPECT_EQ(RasterizedFrame(w, h), before);
}

} // namespace
} // namespace Zint::RenderLevel
