// The face tool commands: greyed without a terrain; with one, each puts the terrain face control in
// the view with its tool, checked, and running it again gives the view back.
#include "CommandsFixture.h"

#include "Editing/TerrainFaceControl.h"
#include "Editing/ViewControl.h"
#include "Shell/Commands/TerrainToolCommands.h"
#include "World/Terrain/TerrainPart.h"
#include "World/Terrain/tests/TerrainFixture.h"

using namespace Zint;
using cmdtest::CommandsTest;

namespace {

TEST_F(CommandsTest, FaceToolCommandsStartTheTerrainFaceControl)
{
    auto* part = dynamic_cast<TerrainPart*>(&GetWorld().GetTerrain());
    ASSERT_NE(part, nullptr);
    // Checked before the grid is made, while the terrain is still empty; the same command has to
    // be enabled in the loop below.
    EXPECT_FALSE(State(ID_TERRAIN_FLIP_FACES).IsEnabled());
    Zint::Test::MakeGrid(part->GetTerrain(), {});
    TerrainFaceControl& control = GetTerrainFaceControl();
    const struct {
        uint32_t id;
        TerrainFaceTool tool;
    } cases[] = {{ID_TERRAIN_FLIP_FACES, TerrainFaceTool::Flip},   {ID_TERRAIN_TURN_EDGES, TerrainFaceTool::TurnEdges},
                 {ID_TERRAIN_DELETE_FACES, TerrainFaceTool::DeleteFaces}, {ID_TERRAIN_TESSELATE, TerrainFaceTool::Tesselate},
                 {ID_TERRAIN_COLLAPSE, TerrainFaceTool::Collapse}, {ID_TERRAIN_PAINT_TEXTURE, TerrainFaceTool::PaintTexture}};
    // No tool is switched off between cases, so from the second one on each command takes over
    // from another tool: the control stays attached and just its tool changes.
    for (const auto& k : cases) {
        // Adds the command id to a failure message, as the checks are the same for each case.
        SCOPED_TRACE(k.id);
        ASSERT_TRUE(State(k.id).IsEnabled());
        EXPECT_TRUE(Run(k.id));
        EXPECT_TRUE(control.IsAttached());
        EXPECT_EQ(control.GetTool(), k.tool);
        EXPECT_EQ(GetEditorViewHost()->GetViewControl(), &control);
        EXPECT_EQ(State(k.id).GetCheck(), 1);
    }
    // Paint texture is the last case, so its tool is still active and running it again detaches
    // the control. If another case came last, this would switch tools instead.
    EXPECT_TRUE(Run(ID_TERRAIN_PAINT_TEXTURE));
    EXPECT_FALSE(control.IsAttached());
    EXPECT_NE(GetEditorViewHost()->GetViewControl(), &control);
    EXPECT_EQ(State(ID_TERRAIN_PAINT_TEXTURE).GetCheck(), 0);
}

} // namespace
