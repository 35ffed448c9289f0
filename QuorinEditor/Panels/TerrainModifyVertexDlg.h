// The "Modify Height" page of the Terrain tab (dialog 296): the height brush (size, hardness, mode,
// weight) and the five face operations under the brush. "Paint" puts the editor's terrain brush
// control (heights) or its face control (the chosen face operation) on the view; choosing another
// utility while the tool runs moves the view to the control of that utility. The settings are kept
// for the whole run and reach the controls at once.
#pragma once

#include "Panels/RolloutPanel.h"

#include "Editing/TerrainToolControl.h"

namespace Zint {

struct VertexModifySettings {
    float Size = 150.0f;   // brush radius
    int Hardness = 0;      // 0..100; 100 a hard brush
    int Weight = 0;        // 0..100
    int Mode = 0;          // 0 Raise, 1 Lower, 2 Flatten, 3 FlatMin, 4 FlatMax, 5 Blur
};
VertexModifySettings& GetVertexModifySettings();

class TerrainModifyVertexDlg : public RolloutPanel, public ITerrainToolClient {
public:
    enum : uint32_t {
        kSizeSlider = 1017, kSizeEdit = 1018, kHardSlider = 1024, kMode = 1021, kWeightSlider = 1019,
        kPaintHeight = 1027, kDeleteFaces = 1028, kTurnEdges = 1029, kTesselate = 1030, kCollapse = 1031,
        kFlip = 1032, kPaint = 1008, kShowAffected = 1025, kMoveVegetation = 1026,
    };
    // 0 paint height, 1 turn edges, 2 delete faces, 3 tesselate, 4 collapse, 5 flip.
    static int UtilityOfButton(uint32_t id);

    TerrainModifyVertexDlg();
    ~TerrainModifyVertexDlg() override;

    void OnRolloutCreated() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    bool OnNotify(uint64_t wParam, gui::NotifyHeader& header, int64_t& result) override;

    int GetUtility() const { return m_Utility; }
    void SetUtility(int utility);
    bool IsToolRunning() const;
    void SetToolActive(bool on);

    void OnToolKeyDown(uint32_t key) override;
    void OnToolDetached() override;

private:
    void StartTool();
    void StopTool();
    void ApplySettings();
    TerrainToolControl& ControlOf(int utility) const;

    bool m_Filling = false;
    bool m_Switching = false;
    int m_Utility = 0;
};

} // namespace Zint
