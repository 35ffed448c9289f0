// The view control of the terrain's face tools and texture painting: the brush circle follows the
// terrain point under the mouse; a left click runs a face tool inside the brush sphere, a left drag
// paints a texture layer (one undo step per drag). Escape or a right click gives the view back.
#pragma once

#include "Editing/ViewControl.h"

#include "math/Vector3.h"

#include <cstdint>
#include <functional>

namespace Zint {

class Terrain;

enum class TerrainFaceTool : int {
    TurnEdges = 1,
    DeleteFaces = 2,
    Tesselate = 3,
    Collapse = 4,
    Flip = 5,
    PaintTexture = 6,
};

class TerrainFaceControl : public IViewControl, public IViewRender {
public:
    // The terrain point under the cursor; false when the cursor is not over the terrain.
    using Picker = std::function<bool(Vector3& hit)>;

    TerrainFaceControl();
    // Ends an open paint stroke and leaves the view.
    ~TerrainFaceControl() override;

    // Becomes the view's control with the tool; true when it is attached afterwards.
    bool Attach(TerrainFaceTool tool);
    void Detach();
    bool IsAttached() const { return m_Attached; }
    TerrainFaceTool GetTool() const { return m_Tool; }

    void SetRadius(float radius) { m_Radius = radius > 0.0f ? radius : m_Radius; }
    float GetRadius() const { return m_Radius; }
    void SetTextureLayer(int layer) { m_Layer = layer; }
    void SetChannel(int channel) { m_Channel = channel == 1 ? 1 : 0; }
    void SetAssignChannelColor(bool on) { m_AssignColor = on; }
    // Null terrain: the World's terrain. Null picker: the World's pick ray against that terrain.
    void SetTerrain(Terrain* terrain) { m_Terrain = terrain; }
    void SetPicker(Picker picker) { m_Picker = std::move(picker); }

    bool HasBrushPoint() const { return m_HasPoint; }
    const Vector3& GetBrushPoint() const { return m_Point; }
    bool IsPainting() const { return m_Painting; }

    // ---- IViewControl ----
    void OnMouseMove(uint32_t flags, const gui::Point& point) override;
    void OnLButtonDown(uint32_t flags, const gui::Point& point) override;
    void OnLButtonUp(uint32_t flags, const gui::Point& point) override;
    void OnRButtonUp(uint32_t flags, const gui::Point& point) override;
    void OnKeyDown(uint32_t key, uint32_t flags) override;
    void Deactivate() override;
    bool IsExclusive() override { return true; }
    // ---- IViewRender ----
    void Render(Camera* camera) override;

private:
    Terrain* FindTerrain() const;
    bool Pick();
    void RunTool();
    void EndStroke();

    TerrainFaceTool m_Tool = TerrainFaceTool::Flip;
    Terrain* m_Terrain = nullptr;
    Picker m_Picker;
    float m_Radius = 2.0f;
    int m_Layer = 0;
    int m_Channel = 0;
    bool m_AssignColor = false;
    bool m_Attached = false;
    bool m_Detaching = false;
    bool m_HasPoint = false;
    bool m_Painting = false;
    Vector3 m_Point;
};

// The one face control the commands start; created on first use.
TerrainFaceControl& GetTerrainFaceControl();

} // namespace Zint
