// The "Displace" page of the Terrain tab (dialog 297): a displacement picture (TGA or BMP), a mode and
// a height, applied to the whole terrain in one undoable step through the terrain's mask mapping.
// The settings are kept for the whole run.
#pragma once

#include "Panels/RolloutPanel.h"

#include "Platform/ui/NumSpinCtrl.h"

#include <string>

namespace Zint {

struct DisplaceSettings {
    std::string Path;        // empty: none chosen
    int Mode = 2;            // 2 Replace, 0 Add, 1 Sub
    float Height = 200.0f;   // what a white pixel stands for
};
DisplaceSettings& GetDisplaceSettings();

class TerrainModifyDisplaceRollout : public RolloutPanel {
public:
    enum : uint32_t { kDisplaceMap = 1016, kMode = 1021, kHeight = 1018, kApply = 1017 };

    TerrainModifyDisplaceRollout();

    void OnRolloutCreated() override;
    void OnRolloutRemoved() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;

    CNumSpinCtrl& GetSpin() { return m_Spin; }
    void Apply();

private:
    void ShowPath();

    CNumSpinCtrl m_Spin;
};

} // namespace Zint
