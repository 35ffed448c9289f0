// The "Vertex Paint" page of the Terrain tab (dialog 137): the brush colour, alpha, channels, size,
// hardness, mode and opacity of the terrain's vertex colour brush, the "Paint" button that puts the
// editor's terrain brush control (in its colour mode) on the view, and painting the whole terrain
// from a TGA picture. The settings are kept for the whole run, so a page made again shows the last
// values; every change reaches the brush control at once.
#pragma once

#include "Panels/RolloutPanel.h"

#include "Editing/TerrainToolControl.h"

#include <cstdint>

namespace Zint {

struct VertexPaintSettings {
    uint32_t Color = 0x00FFFFFFu;   // red in the low byte
    int Alpha = 255;                // 0..255
    int Opacity = 100;              // percent
    int Hardness = 10;              // 0..100
    int Mode = 1;                   // 1 Blend, 2 Add, 3 Sub, 4 Blur
    uint32_t Channels = 15;         // 1 red, 2 green, 4 blue, 8 alpha
    float Size = 25.0f;             // brush radius
};
VertexPaintSettings& GetVertexPaintSettings();

class TerrainPaintMod : public RolloutPanel, public ITerrainToolClient {
public:
    enum : uint32_t {
        kColor = 1013, kAlphaEdit = 1022, kAlphaSlider = 1023, kAlphaZero = 1006, kAlphaFull = 1014,
        kRed = 1007, kGreen = 1009, kBlue = 1011, kAlpha = 1012, kSizeSlider = 1017, kSizeEdit = 1018,
        kHardSlider = 1024, kMode = 1021, kOpacitySlider = 1019, kOpacityEdit = 1020, kPaint = 1008,
        kFromBitmap = 1016, kShowColors = 1010, kShowAlpha = 1015, kShowAffected = 1025,
    };

    TerrainPaintMod();
    ~TerrainPaintMod() override;
    static TerrainPaintMod* Get();

    void OnRolloutCreated() override;
    void OnRolloutRemoved() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    bool OnNotify(uint64_t wParam, gui::NotifyHeader& header, int64_t& result) override;

    bool IsToolRunning() const;
    // On: the tool starts unless it runs, and "Paint" is pressed; off: the reverse.
    void SetToolActive(bool on);
    // The settings as the brush control gets them.
    static void ApplySettings();

    void OnToolKeyDown(uint32_t key) override;
    void OnToolKeyUp(uint32_t key) override;
    void OnToolDetached() override;

private:
    void StartTool();
    void StopTool();
    void ModeChanged();
    void SetSize(float size, bool moveSlider);
    void PaintFromBitmap();

    bool m_Filling = false;
    bool m_Ready = false;
    bool m_SliderFeedback = true;
};

} // namespace Zint
