// The view control of the terrain's face tools and texture painting: the brush circle follows the
// terrain point under the mouse; a left click runs a face tool inside the brush sphere, a left drag
// paints a texture layer (one undo step per drag). Escape or a right click gives the view back.
#pragma once

#include "Editing/TerrainToolControl.h"

#include <cstdint>

namespace Zint {

class IUndoListener;

enum class TerrainFaceTool : int {
    TurnEdges = 1,
    DeleteFaces = 2,
    Tesselate = 3,
    Collapse = 4,
    Flip = 5,
    PaintTexture = 6,
};

class TerrainFaceControl : public TerrainToolControl {
public:
    TerrainFaceControl();
    // Ends an open paint stroke and leaves the view.
    ~TerrainFaceControl() override;

    // Becomes the view's control with the tool; true when it is attached afterwards.
    bool Attach(TerrainFaceTool tool, ITerrainToolClient* client = nullptr);
    TerrainFaceTool GetTool() const { return m_Tool; }

    void SetRadius(float radius) { m_Radius = radius > 0.0f ? radius : m_Radius; }
    float GetRadius() const { return m_Radius; }
    void SetTextureLayer(int layer) { m_Layer = layer; }
    void SetChannel(int channel) { m_Channel = channel == 1 ? 1 : 0; }
    void SetAssignChannelColor(bool on) { m_AssignColor = on; }
    // Stamped into the paint strokes' undo records (so that undo and redo can refresh a panel).
    void SetPaintUndoListener(IUndoListener* listener) { m_PaintListener = listener; }
    int GetTextureLayer() const { return m_Layer; }
    int GetChannel() const { return m_Channel; }
    bool GetAssignChannelColor() const { return m_AssignColor; }

    bool IsPainting() const { return m_Painting; }

private:
    void Apply() override;
    bool IsStrokeOpen() const override { return m_Painting; }
    void EndStroke() override;
    float GetCircleRadius() const override { return m_Radius; }

    TerrainFaceTool m_Tool = TerrainFaceTool::Flip;
    float m_Radius = 2.0f;
    int m_Layer = 0;
    int m_Channel = 0;
    bool m_AssignColor = false;
    bool m_Painting = false;
    IUndoListener* m_PaintListener = nullptr;
};

// The one face control the commands start; created on first use.
TerrainFaceControl& GetTerrainFaceControl();

} // namespace Zint
