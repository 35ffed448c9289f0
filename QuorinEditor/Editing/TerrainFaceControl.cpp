/*
 * Runs one terrain face operation, or one dab of a texture stroke, at the brush point the base
 * control has picked. Painting alone sets the flag that keeps a stroke open, so the base repeats
 * Apply on mouse moves for it and runs the other tools once per press. EndStroke closes the stroke
 * with a paint call that has no point.
 */
#include "Editing/TerrainFaceControl.h"

#include "World/Terrain/Terrain.h"

#include "Undo/UndoInterface.h"

namespace Zint {

namespace {

constexpr uint32_t kBrushColor = 0xFF00FF00u;

} // namespace

TerrainFaceControl::TerrainFaceControl() : TerrainToolControl(kBrushColor) {}

// Shutdown calls the virtual EndStroke, so it has to run here, while this class's override still
// exists.
TerrainFaceControl::~TerrainFaceControl() { Shutdown(); }

bool TerrainFaceControl::Attach(TerrainFaceTool tool, ITerrainToolClient* client)
{
    return AttachView([&] { m_Tool = tool; }, client);
}

void TerrainFaceControl::Apply()
{
    Terrain* terrain = FindTerrain();
    if (!terrain || !terrain->IsValid() || !HasBrushPoint())
        return;
    const Vector3* c = &GetBrushPoint();
    switch (m_Tool) {
    case TerrainFaceTool::TurnEdges: terrain->TurnEdgesInSphere(c, m_Radius); break;
    case TerrainFaceTool::DeleteFaces: terrain->DeleteFacesInSphere(c, m_Radius); break;
    case TerrainFaceTool::Tesselate: terrain->TesselateFacesInSphere(c, m_Radius); break;
    case TerrainFaceTool::Collapse: terrain->CollapseInSphere(c, m_Radius); break;
    case TerrainFaceTool::Flip: terrain->FlipFacesInSphere(c, m_Radius); break;
    case TerrainFaceTool::PaintTexture:
        // No valid layer: nothing is painted.
        if (m_Layer < 0 || size_t(m_Layer) >= terrain->m_Textures.size())
            return;
        SetUndoListener(m_PaintListener);
        terrain->PaintTexture(c, m_Radius, m_Layer, m_Channel, m_AssignColor);
        SetUndoListener(nullptr);
        m_Painting = true;
        break;
    }
}

void TerrainFaceControl::EndStroke()
{
    if (!m_Painting)
        return;
    // Cleared first, so a second EndStroke during the same detach does nothing.
    m_Painting = false;
    if (Terrain* terrain = FindTerrain()) {
        SetUndoListener(m_PaintListener);
        terrain->PaintTexture(nullptr, m_Radius, m_Layer, m_Channel, m_AssignColor);
        SetUndoListener(nullptr);
    }
}

TerrainFaceControl& GetTerrainFaceControl()
{
    static TerrainFaceControl control;
    return control;
}

} // namespace Zint
