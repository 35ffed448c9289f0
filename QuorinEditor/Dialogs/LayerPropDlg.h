// "Layer properties": a layer's name and its four flags (hidden, frozen, not exported to the game, no
// lightmaps) shown as "Visible", "Frozen", "Export Game" and "Render Lightmaps". The caller sets the
// fields and reads them back after OK; the window's going reads them from the controls.
#pragma once

#include "Platform/ui/Dialog.h"

#include <cstdint>
#include <string>

namespace Zint {

class LayerPropDlg : public gui::Dialog {
public:
    enum : uint32_t { kName = 1005, kVisible = 1007, kFrozen = 1008, kExportGame = 1009, kLightmaps = 1010 };

    explicit LayerPropDlg(gui::Window* parent = nullptr);
    bool OnInitDialog() override;
    void OnDestroy() override;

    std::string m_LayerName;
    uint32_t m_LayerFlags = 0;
};

} // namespace Zint
