// The view control of the terrain's vertex brushes: heights, vertex colours and the texture-coordinate
// relax. It keeps the settings a terrain panel would (brush size, hardness, weight or opacity, mode,
// colour), fills the brush record from them, draws the brush circle on the terrain under the mouse and
// runs the tool on press, drag and release: one drag is one undo step. Escape or a right click gives
// the view back; the console command "terrain_brush" starts it. "terrain_displace" and
// "terrain_paint_bitmap" run the whole-terrain picture tools on the level's terrain.
#pragma once

#include "Editing/ViewControl.h"

#include "World/Terrain/Tools/TerrainBrush.h"

#include <cstdint>
#include <functional>

namespace Zint {

enum class TerrainBrushTool : int { Height = 0, Paint = 1, Relax = 2 };

struct TerrainBrushSettings {
    float Size = 20.0f;         // brush radius
    int Hardness = 50;          // 0..100
    int Weight = 50;            // height tool, 0..100
    int Opacity = 100;          // colour tool, 0..100
    uint32_t Mode = 0;          // height: 0 Raise .. 5 Blur; colour: 1 Blend .. 4 Blur
    uint32_t Color = 0xFFFFFFFFu;
    uint32_t ChannelMask = 15;
    int Channel = 0;            // relax: the texture-coordinate channel
};

// The records the panels fill: height (falloff 0 at hardness 100, else hardness / 100 x 2 + 1; strength
// weight / 100 x 5 + 0.5) and colour (falloff hardness / 100 x 2 + 1, strength opacity / 100).
TerrainToolParams MakeHeightParams(const TerrainBrushSettings& s, const Vector3& centre);
TerrainToolParams MakePaintParams(const TerrainBrushSettings& s, const Vector3& centre);

class TerrainBrushControl : public IViewControl, public IViewRender {
public:
    using Picker = std::function<bool(Vector3& hit)>;

    TerrainBrushControl();
    // Ends an open stroke and leaves the view.
    ~TerrainBrushControl() override;

    bool Attach(TerrainBrushTool tool);
    void Detach();
    bool IsAttached() const { return m_Attached; }
    TerrainBrushTool GetTool() const { return m_Tool; }

    TerrainBrushSettings& Settings() { return m_Settings; }
    // Null terrain: the World's terrain. Null picker: the World's pick ray against that terrain.
    void SetTerrain(Terrain* terrain) { m_Terrain = terrain; }
    void SetPicker(Picker picker) { m_Picker = std::move(picker); }

    bool HasBrushPoint() const { return m_HasPoint; }
    const Vector3& GetBrushPoint() const { return m_Point; }
    bool IsStroking() const { return m_Stroking; }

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
    void Step();
    void EndStroke();

    TerrainBrushTool m_Tool = TerrainBrushTool::Height;
    TerrainBrushSettings m_Settings;
    Terrain* m_Terrain = nullptr;
    Terrain* m_StrokeTerrain = nullptr;
    Picker m_Picker;
    bool m_Attached = false;
    bool m_Detaching = false;
    bool m_HasPoint = false;
    bool m_Stroking = false;
    Vector3 m_Point;
};

// The one brush control the console command starts; created on first use.
TerrainBrushControl& GetTerrainBrushControl();

} // namespace Zint
