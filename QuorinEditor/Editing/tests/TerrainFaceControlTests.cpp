/*
 * Checks the tools that work on terrain faces under a round brush, driving the control through the
 * test host with a scripted pick point. Flip, turn, delete, tesselate and collapse act once per
 * click, while texture painting gathers a whole drag into one undo step. The tests also cover
 * leaving in the middle of a drag, clicking off the terrain and painting with a texture layer that
 * does not exist.
 */
#include "Editing/TerrainFaceControl.h"

#include "TerrainControlFixture.h"

#include "Platform/ui/Keys.h"

#include <memory>

namespace Zint::Test {
namespace {

class TerrainFaceControlTest : public TerrainControlTest<TerrainFaceControl> {
protected:
    void SetUp() override
    {
        ClearUndoHistory();
        MakeGrid(terrain, {});
        // Two textures but one material, which uses only the first: painting with the second has
        // to add a material.
        terrain.m_Textures.push_back(std::make_unique<TerrainTexture>());
        terrain.m_Textures.push_back(std::make_unique<TerrainTexture>());
        terrain.m_Materials.resize(1);
        terrain.m_Materials[0].Layers[0] = terrain.m_Textures[0].get();
        point = {2.0f, 0.0f, 2.0f};
        UseTestTerrain();
        control.SetRadius(0.6f);
    }
};

TEST_F(TerrainFaceControlTest, AClickRunsTheToolOnceAndTheBrushFollowsTheMouse)
{
    struct Case {
        TerrainFaceTool tool;
        const char* undoName;
    };
    const Case cases[] = {
        {TerrainFaceTool::Flip, "Flip faces"},
        {TerrainFaceTool::TurnEdges, "Turn edges"},
        {TerrainFaceTool::DeleteFaces, "Delete faces"},
        {TerrainFaceTool::Tesselate, "Transform faces"},
        {TerrainFaceTool::Collapse, "Transform faces"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.undoName);
        ClearUndoHistory();
        // The tools change the faces, so each case starts again from a fresh grid.
        MakeGrid(terrain, {});
        ASSERT_TRUE(control.Attach(k.tool));
        EXPECT_EQ(host.current, &control);
        host.Move(10, 10);
        EXPECT_TRUE(control.HasBrushPoint());
        EXPECT_EQ(control.GetBrushPoint(), point);
        EXPECT_EQ(GetUndoCount(), 0);
        host.Press(10, 10);
        // A move with the button down must not run the tool again, or the undo count below would
        // be 2.
        host.Move(12, 10);
        host.Release(12, 10);
        EXPECT_EQ(GetUndoCount(), 1);
        EXPECT_STREQ(GetUndoName(), k.undoName);
    }
    // Away from the terrain a click does nothing.
    over = false;
    ClearUndoHistory();
    host.Move(300, 300);
    EXPECT_FALSE(control.HasBrushPoint());
    host.Press(300, 300);
    EXPECT_EQ(GetUndoCount(), 0);
}

TEST_F(TerrainFaceControlTest, ADragPaintsOneStepAndEscapeGivesTheViewBack)
{
    control.SetTextureLayer(1);
    control.SetChannel(1);
    ASSERT_TRUE(control.Attach(TerrainFaceTool::PaintTexture));
    host.Press(10, 10);
    EXPECT_TRUE(control.IsPainting());
    point = {3.0f, 0.0f, 2.0f};
    host.Move(20, 10);
    point = {1.0f, 0.0f, 2.0f};
    host.Move(30, 10);
    // The three dabs so far belong to an open stroke; the step appears only on release.
    EXPECT_EQ(GetUndoCount(), 0);
    host.Release(30, 10);
    EXPECT_FALSE(control.IsPainting());
    ASSERT_EQ(GetUndoCount(), 1);
    EXPECT_STREQ(GetUndoName(), "Assign Texture");
    // One material from SetUp plus one for the painted texture: the three dabs share the new one.
    // Layer 1 is the channel set above.
    ASSERT_EQ(terrain.m_Materials.size(), 2u);
    EXPECT_EQ(terrain.m_Materials[1].Layers[1], terrain.m_Textures[1].get());

    // Leaving the view in the middle of a drag ends the stroke.
    host.Press(10, 10);
    EXPECT_TRUE(terrain.m_InTextureAction);
    host.Route([](IViewControl* c) { c->OnKeyDown(VK_ESCAPE, 0); });
    EXPECT_FALSE(terrain.m_InTextureAction);
    EXPECT_FALSE(control.IsAttached());
    EXPECT_NE(host.current, &control);
    EXPECT_TRUE(host.renders.empty());
}

TEST_F(TerrainFaceControlTest, NoValidLayerPaintsNothing)
{
    // Valid layers here are 0 and 1. The tool still attaches with layer 5, but the press must open
    // no texture action and log no error.
    control.SetTextureLayer(5);
    ASSERT_TRUE(control.Attach(TerrainFaceTool::PaintTexture));
    host.Press(10, 10);
    host.Release(10, 10);
    EXPECT_FALSE(terrain.m_InTextureAction);
    EXPECT_EQ(GetUndoCount(), 0);
    EXPECT_EQ(log.Errors(), 0);
}

} // namespace
} // namespace Zint::Test
