// "Layers" on the command panel's Layers tab: the level's layers in World order (the row is the layer
// index) with their "V" (hidden) and "S" (frozen) images, which a click on the cell toggles, and the
// layer operations: new, delete (one undo step, with or without the layer's objects), the layer
// properties dialog (name and flags; also a double click on a row's name), load and save a layer file,
// link the selected objects to the layer, unlink them, and select the layer's objects. The row follows
// the selection: the first selected object's layer is the selected row. The list is built again when a
// layer deletion is undone or redone.
#pragma once

#include "Panels/RolloutPanel.h"

#include "Platform/ui/Controls.h"

#include <cstdint>

namespace Zint {

class SelectionManager;

class LayersTabRollout : public RolloutPanel {
public:
    enum : uint32_t {
        kList = 1030,
        kNewLayer = 1006,
        kDeleteLayer = 1013,
        kProperties = 1014,
        kLoadLayer = 1007,
        kSaveLayer = 1008,
        kLinkObjects = 1010,
        kUnlinkObjects = 1011,
        kSelectObjects = 1012,
    };
    static constexpr const char* kTitle = "Layers";
    // The list's columns and the images of its image list.
    enum : int { kVisibleColumn = 0, kSelectableColumn = 1, kNameColumn = 2 };
    enum : int { kShownImage = 0, kSelectableImage = 1, kOffImage = 2 };

    LayersTabRollout();
    ~LayersTabRollout() override;
    void OnRolloutCreated() override;
    void OnRolloutRemoved() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    bool OnNotify(uint64_t wParam, gui::NotifyHeader& header, int64_t& result) override;

    void NewLayer();
    // Asks whether the layer's objects go too (Yes, No, Cancel) and deletes the selected row's layer.
    void DeleteSelectedLayer();
    void EditSelectedLayer();
    void LoadLayer();
    void SaveSelectedLayer();
    void LinkSelectedObjects();
    void UnlinkSelectedObjects();
    void SelectLayerObjects();
    // A click on a row's "V" cell shows or hides the layer, on its "S" cell freezes or unfreezes it.
    void ToggleFlag(int row, int column);
    // The row of the first selected object's layer; none when it has none.
    void OnSelectionChanged();
    // The rows built again from the World's layers, the row following the selection.
    void Refresh();

private:
    void FillList(int select);
    void ShowRow(int row);
    void SelectRow(int row);
    int SelectedRow() const;
    void UpdateButtons();

    SelectionManager* m_Selection = nullptr;
    gui::ImageList m_Images{16, 16};
};

} // namespace Zint
