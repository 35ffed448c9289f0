#include "Panels/LayersTabRollout.h"

#include "Dialogs/EditorDialogTemplates.h"
#include "Dialogs/LayerPropDlg.h"
#include "Shell/EditorView.h"
#include "Shell/QuorinDoc.h"
#include "Shell/ShellDialogs.h"

#include "Platform/ui/ListBox.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"
#include "Platform/win32/MessageBox.h"
#include "World/LayerRecord.h"
#include "World/World.h"

#include <string>

namespace Zint {

namespace {

constexpr const char* kDuplicateName = "Layer with such name already defined";

} // namespace

LayersTabRollout::LayersTabRollout() : RolloutPanel(IDD_LAYERS_TAB) { RegisterEditorDialogTemplates(); }

void LayersTabRollout::OnRolloutCreated()
{
    if (gui::Window* props = GetDlgItem(kProperties))
        props->EnableWindow(false);
    FillList(-1);
}

void LayersTabRollout::FillList(int select)
{
    auto* list = GetControl<gui::ListBox>(kList);
    if (!list || !g_WorldSg)
        return;
    list->ResetContent();
    for (int i = 0; i < g_WorldSg->GetNumLayers(); ++i)
        list->AddString(g_WorldSg->GetLayer(i)->GetName());
    list->SetCurSel(select);
    if (gui::Window* props = GetDlgItem(kProperties))
        props->EnableWindow(list->GetCurSel() >= 0);
}

bool LayersTabRollout::OnCommand(uint64_t wParam, int64_t lParam)
{
    const uint32_t id = gui::LoWord(wParam), code = gui::HiWord(wParam);
    if (id == kList && code == LBN_SELCHANGE) {
        if (gui::Window* props = GetDlgItem(kProperties))
            if (auto* list = GetControl<gui::ListBox>(kList))
                props->EnableWindow(list->GetCurSel() >= 0);
        return true;
    }
    if ((id == kList && code == LBN_DBLCLK) || (id == kProperties && code == BN_CLICKED)) {
        EditSelectedLayer();
        return true;
    }
    if (id == kNewLayer && code == BN_CLICKED) {
        NewLayer();
        return true;
    }
    return RolloutPanel::OnCommand(wParam, lParam);
}

void LayersTabRollout::NewLayer()
{
    if (!g_WorldSg)
        return;
    EditStringDlg dlg(nullptr);
    dlg.m_Prompt = "New Layer";
    if (dlg.DoModal() != IDOK || dlg.m_Text.empty())
        return;
    if (g_WorldSg->FindLayer(dlg.m_Text.c_str()) >= 0) {
        gui::MessageBox(kDuplicateName, "QuorinEditor:", MB_ICONERROR);
        return;
    }
    g_WorldSg->AddLayer(dlg.m_Text.c_str());
    MarkLevelChanged();
    FillList(g_WorldSg->GetNumLayers() - 1);
}

void LayersTabRollout::EditSelectedLayer()
{
    auto* list = GetControl<gui::ListBox>(kList);
    const int row = list ? list->GetCurSel() : -1;
    LayerRecord* layer = g_WorldSg ? g_WorldSg->GetLayer(row) : nullptr;
    if (!layer)
        return;
    LayerPropDlg dlg(nullptr);
    dlg.m_LayerName = layer->GetName();
    dlg.m_LayerFlags = layer->GetFlags();
    if (dlg.DoModal() != IDOK)
        return;
    if (!dlg.m_LayerName.empty() && dlg.m_LayerName != layer->GetName()) {
        if (g_WorldSg->FindLayer(dlg.m_LayerName.c_str()) < 0)
            layer->SetName(dlg.m_LayerName.c_str());
        else
            gui::MessageBox(kDuplicateName, "QuorinEditor:", MB_ICONERROR);
    }
    layer->SetFlags(dlg.m_LayerFlags);
    MarkLevelChanged();
    FillList(row);
    RedrawEditorView();
}

} // namespace Zint
