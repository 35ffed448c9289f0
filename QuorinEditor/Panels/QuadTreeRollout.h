// "QuadTree" in the Terrain tab's Environment section (dialog 161): the World's quadtree parameters in
// a grid, in grid units (a tenth of the World's), "Build" (rebuilds the tree with them), "Calc for
// terrain" (fits the area to the terrain) and "Defaults". A built tree rebuilds the section once this
// page's handler has returned.
#pragma once

#include "Panels/RolloutPanel.h"

#include "Platform/ui/PropertyGrid.h"

namespace Zint {

class QuadTreeRollout : public RolloutPanel {
public:
    enum : uint32_t { kBuild = 1006, kCalcForTerrain = 1007, kDefaults = 1009, kStatus = 1038 };
    static constexpr uint32_t kGridId = 10000;
    static constexpr const char* kTitle = "QuadTree";
    // The grid's rows, in order.
    static constexpr const char* kRows[5] = {"AreaWidth", "AreaLength", "MinHeight", "MaxHeight", "MinCellSize"};

    QuadTreeRollout();
    void OnRolloutCreated() override;
    void OnRolloutRemoved() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;

    void Build();
    void CalcForTerrain();
    void SetDefaults();
    void ShowStatus();
    // The value of a row as the grid holds it.
    float GetValue(int row) const;
    CPropertyCtrl& GetPropertyCtrl() { return m_Grid; }

private:
    void SetValue(int row, float value);

    CPropertyCtrl m_Grid;
    DeclProperty* m_Records[5] = {};
};

} // namespace Zint
