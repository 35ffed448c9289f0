/*
 * Fills the type list once the page's window has been created and turns the list's notifications
 * into virtual calls. Each row carries its type's value as item data, so a handler reads the value
 * from the selected row and needs no lookup in m_Types.
 */
#include "Panels/ObjCreateRollout.h"

#include "Panels/PanelTemplates.h"

#include "Platform/ui/Message.h"
#include "Platform/ui/Messages.h"

namespace Zint {

ObjCreateRollout::ObjCreateRollout(gui::RolloutContainer* container) : RolloutPanel(IDD_OBJ_CREATE_ROLLOUT)
{
    RegisterPanelTemplates();
    m_SubPages.SetContainer(container);
}

// The sub-pages sit in a container handed in from outside, so they are taken out while m_SubPages
// still exists.
ObjCreateRollout::~ObjCreateRollout() { m_SubPages.RemoveAll(); }

gui::ListBox* ObjCreateRollout::GetTypeList() const { return GetControl<gui::ListBox>(kTypeListId); }

void ObjCreateRollout::OnRolloutCreated()
{
    FillTypeList();
    gui::ListBox* list = GetTypeList();
    if (!list)
        return;
    for (const TypeEntry& type : m_Types) {
        const int index = list->AddString(type.name ? type.name : "");
        // The value goes to the index AddString returned, so it stays with its name even where a
        // list sorts its rows.
        if (index != LB_ERR)
            list->SetItemData(index, type.value);
    }
}

void ObjCreateRollout::OnTypeListSelChange()
{
    const gui::ListBox* list = GetTypeList();
    const int sel = list ? list->GetCurSel() : LB_ERR;
    if (sel != LB_ERR)
        OnTypeSelected(uint32_t(list->GetItemData(sel)));
}

void ObjCreateRollout::OnTypeListDblClk()
{
    const gui::ListBox* list = GetTypeList();
    const int sel = list ? list->GetCurSel() : LB_ERR;
    if (sel != LB_ERR)
        OnTypeActivated(uint32_t(list->GetItemData(sel)));
}

bool ObjCreateRollout::OnCommand(uint64_t wParam, int64_t lParam)
{
    if (gui::LoWord(wParam) == kTypeListId) {
        if (gui::HiWord(wParam) == LBN_SELCHANGE)
            OnTypeListSelChange();
        else if (gui::HiWord(wParam) == LBN_DBLCLK)
            OnTypeListDblClk();
        return true;
    }
    return RolloutPanel::OnCommand(wParam, lParam);
}

} // namespace Zint
