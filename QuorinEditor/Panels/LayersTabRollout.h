// "Layers" on the command panel's Layers tab: the level's layers in World order (the row is the layer
// index) and the layer operations: new, the layer properties dialog (name and flags; also a double click on a row), load and save a layer file,
// link the selected objects to the layer, unlink them, and select the layer's objects. The row follows
// the selection: the first selected object's layer is the selected row.
#pragma once

#include "Panels/RolloutPanel.h"

#include <cstdint>

namespace Zint {

class SelectionManager;

class LayersTabRollout : public RolloutPanel {
public:
    enum : uint32_t {
        kList = 1030,
        kNewLayer = 1006,
        kProperties = 1014,
        kLoadLayer = 1007,
        kSaveLayer = 1008,
        kLinkObjects = 1010,
        kUnlinkObjects = 1011,
        kSelectObjects = 1012,
    };
    static constexpr const char* kTitle = "Layers";

    LayersTabRollout();
    ~LayersTabRollout() override;
    void OnRolloutCreated() override;
    void OnRolloutRemoved() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;

    void NewLayer();
    void EditSelectedLayer();
    void LoadLayer();
    void SaveSelectedLayer();
    void LinkSelectedObjects();
    void UnlinkSelectedObjects();
    void SelectLayerObjects();
    // The row of the first selected object's layer; none when it has none.
    void OnSelectionChanged();

private:
    void FillList(int select);
    int SelectedRow() const;
    void UpdateButtons();

    SelectionManager* m_Selection = nullptr;
};

} // namespace Zint
