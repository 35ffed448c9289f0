// The view control of the terrain's vertex brushes: heights, vertex colours and the texture-coordinate
// relax. It keeps the settings a terrain panel would (brush size, hardness, weight or opacity, mode,
// colour), fills the brush record from them, draws the brush circle on the terrain under the mouse and
// runs the tool on press, drag and release: one drag is one undo step. Escape or a right click gives
// the view back; the console command "terrain_brush" starts it. "terrain_displace" and
// "terrain_paint_bitmap" run the whole-terrain picture tools on the level's terrain.
#pragma once

#include "Editing/TerrainToolControl.h"

#include "World/Terrain/Tools/TerrainBrush.h"

#include <cstdint>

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

class TerrainBrushControl : public TerrainToolControl {
public:
    TerrainBrushControl();
    // Ends an open stroke and leaves the view.
    ~TerrainBrushControl() override;

    bool Attach(TerrainBrushTool tool, ITerrainToolClient* client = nullptr);
    TerrainBrushTool GetTool() const { return m_Tool; }

    TerrainBrushSettings& Settings() { return m_Settings; }

    bool IsStroking() const { return m_Stroking; }

private:
    void Apply() override;
    bool IsStrokeOpen() const override { return m_Stroking; }
    void EndStroke() override;
    float GetCircleRadius() const override { return m_Settings.Size; }
    bool MarksVertices() const override { return m_Tool != TerrainBrushTool::Relax; }
    float GetMarkerFalloff() const override;

    TerrainBrushTool m_Tool = TerrainBrushTool::Height;
    TerrainBrushSettings m_Settings;
    Terrain* m_StrokeTerrain = nullptr;
    bool m_Stroking = false;
};

// The one brush control the console command starts; created on first use.
TerrainBrushControl& GetTerrainBrushControl();

} // namespace Zint
