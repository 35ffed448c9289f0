/*
 * Ties six terrain commands to the face tools through a small table, giving each id a run handler
 * and an update handler. Running a command attaches the shared terrain face control with that tool
 * or detaches it, and the update handler reads the same control to mark the active tool.
 */
#include "Shell/Commands/TerrainToolCommands.h"

#include "Shell/Commands/DocumentCommands.h"

#include "Editing/TerrainFaceControl.h"
#include "Editing/ViewControl.h"
#include "Platform/ui/CommandTarget.h"
#include "World/World.h"

namespace Zint {

void BindTerrainToolCommands(DocumentCommands& commands)
{
    const struct {
        uint32_t id;
        TerrainFaceTool tool;
    } tools[] = {
        {ID_TERRAIN_FLIP_FACES, TerrainFaceTool::Flip},       {ID_TERRAIN_TURN_EDGES, TerrainFaceTool::TurnEdges},
        {ID_TERRAIN_DELETE_FACES, TerrainFaceTool::DeleteFaces}, {ID_TERRAIN_TESSELATE, TerrainFaceTool::Tesselate},
        {ID_TERRAIN_COLLAPSE, TerrainFaceTool::Collapse},     {ID_TERRAIN_PAINT_TEXTURE, TerrainFaceTool::PaintTexture},
    };
    for (const auto& t : tools) {
        // Copied so that the handlers, which outlive this function, do not refer to the local
        // table.
        const TerrainFaceTool tool = t.tool;
        // Running the active tool's command again gives the view back.
        commands.Run(t.id, [tool] {
            TerrainFaceControl& control = GetTerrainFaceControl();
            if (control.IsAttached() && control.GetTool() == tool)
                control.Detach();
            else
                control.Attach(tool);
        });
        commands.Update(t.id, [tool](gui::CmdUI& ui) {
            const TerrainFaceControl& control = GetTerrainFaceControl();
            ui.Enable(g_WorldSg && g_WorldSg->GetTerrain().IsValid());
            ui.SetCheck(control.IsAttached() && control.GetTool() == tool ? 1 : 0);
        });
    }
}

} // namespace Zint
