/*
 * Copies a layer's name and flags into the controls when the dialog opens, and back into the same
 * members when its window is destroyed. The table kBoxes drives both directions, so a box is shown
 * and read by the same rule.
 */
#include "Dialogs/LayerPropDlg.h"

#include "Dialogs/EditorDialogTemplates.h"

#include "Platform/ui/Controls.h"
#include "World/LayerRecord.h"

namespace Zint {

namespace {

// Each box and the flag it shows; ticked when the flag is set, or when it is clear for the inverted.
constexpr struct {
    uint32_t id, flag;
    bool inverted;
} kBoxes[] = {{LayerPropDlg::kVisible, LAYER_HIDDEN, true},
              {LayerPropDlg::kFrozen, LAYER_FROZEN, false},
              {LayerPropDlg::kExportGame, LAYER_NOT_EXPORTED, true},
              {LayerPropDlg::kLightmaps, LAYER_NO_LIGHTMAPS, true}};

} // namespace

LayerPropDlg::LayerPropDlg(gui::Window* parent) : gui::Dialog(IDD_LAYER_PROPERTIES, parent) { RegisterEditorDialogTemplates(); }

bool LayerPropDlg::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    SetDlgItemText(kName, m_LayerName);
    // For an inverted box a set flag means no tick: LAYER_HIDDEN set leaves "Visible" clear.
    for (const auto& b : kBoxes)
        if (auto* box = GetControl<gui::Button>(b.id))
            box->SetCheck(((m_LayerFlags & b.flag) != 0) != b.inverted ? 1 : 0);
    return true;
}

void LayerPropDlg::OnDestroy()
{
    // The controls have to be read before the base handler runs; without the name edit both fields
    // keep their values.
    if (GetDlgItem(kName)) {
        m_LayerName = GetDlgItemText(kName);
        m_LayerFlags = 0;
        for (const auto& b : kBoxes)
            if (auto* box = GetControl<gui::Button>(b.id); box && (box->GetCheck() != 0) != b.inverted)
                m_LayerFlags |= b.flag;
    }
    gui::Dialog::OnDestroy();
}

} // namespace Zint
