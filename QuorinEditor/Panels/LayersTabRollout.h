// "Layers" on the command panel's Layers tab: the level's layers in World order (the row is the layer
// index), "New Layer" (1006) and "Layer Properties" (1014, also a double click on a row), which edits
// the layer's name and flags with the layer properties dialog.
#pragma once

#include "Panels/RolloutPanel.h"

#include <cstdint>

namespace Zint {

class LayersTabRollout : public RolloutPanel {
public:
    enum : uint32_t { kList = 1030, kNewLayer = 1006, kProperties = 1014 };
    static constexpr const char* kTitle = "Layers";

    LayersTabRollout();
    void OnRolloutCreated() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;

    void NewLayer();
    void EditSelectedLayer();

private:
    void FillList(int select);
};

} // namespace Zint
