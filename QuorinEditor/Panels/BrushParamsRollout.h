// The "Brush Params" page: the rows of the brush property table for the selected brushes (one brush's
// values, or defaults when several are selected), then the rows of one brush's custom parameters.
// Rows read and write the brushes through the same table scripts use; an accepted edit is one undo
// step over every brush it changed (a spin drag is one step), so values that differed from brush to
// brush come back with undo. A list row whose value differs across the selection shows no value,
// and leaving it so changes nothing.
//
// The "Prefabs" page beside it gives the selected brushes the model chosen in the prefab tree and
// keeps the page's "Prefab" row in step.
#pragma once

#include "Panels/BrowseRollouts.h"
#include "Panels/PropertyRollout.h"

#include <vector>

namespace Zint {

class WorldBrush;

// The selected objects that are brushes, in selection order.
std::vector<WorldBrush*> SelectedBrushes();

// The rows for the brushes: with one brush its values and its custom parameters' rows (ids from 61
// on), with several the defaults and no rows that need one brush.
void FillBrushProperties(CDeclPropertyList& grid, const std::vector<WorldBrush*>& brushes);
// An accepted edit of a row, applied to the selected brushes inside its undo step.
void OnBrushPropertyChanged(CPropertyCtrl& ctrl, DeclProperty& record);

class BrushParamsRollout : public PropertyRollout {
public:
    static constexpr int kFirstCustomRow = 61;
    static constexpr int kMassRow = 41;

    BrushParamsRollout() = default;
    ~BrushParamsRollout() override;

    void FillProperties(CPropertyCtrl& ctrl) override;
    void OnRolloutCreated() override;
    void OnRolloutRemoved() override;

    // The page shown for the current selection, or null.
    static BrushParamsRollout* GetShown();
};

class BrushPrefabRollout : public PrefabBrowseRollout {
public:
    BrushPrefabRollout() = default;

    // One brush selected: its model is selected in the tree (without calling back).
    void OnTreeRebuilt() override;
    // The selected brushes whose model differs take the chosen one, as one undo step.
    void OnPrefabSelected(PrefabFolder* folder, int file) override;
};

} // namespace Zint
