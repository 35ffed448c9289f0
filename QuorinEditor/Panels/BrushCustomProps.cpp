/*
 * Shows the custom parameter blocks of one brush as rows of a list box and adds or removes them.
 * The rows are filled once, when the page is created; after that AddKind appends to the brush and
 * the list, and OnRemove deletes from both, so that a row number can serve as a block index. The
 * brush is held through an ObjectRef and looked up again for each action, which does nothing when
 * no brush comes back. After a change the selection listeners are notified and the world is
 * redrawn.
 */
#include "Panels/BrushCustomProps.h"

#include "Panels/BrushParamsRollout.h"
#include "Panels/PlacePageTemplates.h"

#include "Shell/ShellDialogs.h"
#include "World/Brushes/Brush.h"
#include "World/World.h"

#include "Platform/ui/Message.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"

namespace Zint {

BrushCustomProps::BrushCustomProps(WorldBrush* brush) : RolloutPanel(IDD_BRUSH_CUSTOM_PROPS), m_Brush(brush)
{
    RegisterPlacePageTemplates();
}

WorldBrush* BrushCustomProps::GetBrush() const { return AsBrush(m_Brush.GetPtr()); }
gui::ListBox* BrushCustomProps::GetList() const { return GetControl<gui::ListBox>(IDC_CUSTOM_LIST); }

void BrushCustomProps::OnRolloutCreated()
{
    FillList();
    GetRolloutCtrl().Expand(false);
}

void BrushCustomProps::FillList()
{
    gui::ListBox* list = GetList();
    WorldBrush* brush = GetBrush();
    if (!list)
        return;
    list->ResetContent();
    for (int i = 0; brush && i < brush->GetNumCustomParams(); ++i)
        if (const IBrushCustomParams* params = brush->GetCustomParamsAt(i))
            list->AddString(params->GetTypeName());
}

bool BrushCustomProps::OnCommand(uint64_t wParam, int64_t lParam)
{
    if (gui::HiWord(wParam) == BN_CLICKED && gui::LoWord(wParam) == IDC_CUSTOM_ADD) {
        OnAdd();
        return true;
    }
    if (gui::HiWord(wParam) == BN_CLICKED && gui::LoWord(wParam) == IDC_CUSTOM_REMOVE) {
        OnRemove();
        return true;
    }
    return RolloutPanel::OnCommand(wParam, lParam);
}

std::vector<std::string> BrushCustomProps::OfferedKinds() const
{
    std::vector<std::string> out;
    const WorldBrush* brush = GetBrush();
    if (!brush)
        return out;
    for (int i = 0; i < GetCustomParamsKindCount(); ++i) {
        const char* kind = GetCustomParamsKindName(i);
        // Flag B admits a kind to the offer and flag A limits it to one block per brush. A kind
        // with both flags is therefore offered until the page's brush holds one, and a kind with
        // flag B alone stays on offer.
        if (GetCustomParamsFlagB(i) && !(GetCustomParamsFlagA(i) && brush->FindCustomParam(kind) != -1))
            out.emplace_back(kind);
    }
    return out;
}

bool BrushCustomProps::AddKind(const std::string& kind)
{
    WorldBrush* brush = GetBrush();
    // The block for the page's brush is made before anything is changed, so a kind that makes no
    // block leaves the whole selection as it was.
    std::unique_ptr<IBrushCustomParams> made = brush ? CreateCustomParams(kind.c_str()) : nullptr;
    if (!made)
        return false;
    const std::string name = made->GetTypeName();
    const bool single = GetCustomParamsFlagAByName(name.c_str());
    // Each brush gets a block of its own, since AddCustomParam takes ownership. With three brushes
    // selected and a single kind that one of the others already holds, only the remaining two
    // receive it.
    for (WorldBrush* other : SelectedBrushes())
        if (other != brush && (!single || other->FindCustomParam(name.c_str()) == -1))
            if (std::unique_ptr<IBrushCustomParams> own = CreateCustomParams(name.c_str()))
                other->AddCustomParam(std::move(own));
    brush->AddCustomParam(std::move(made));
    if (gui::ListBox* list = GetList())
        list->AddString(name);
    if (g_WorldSg)
        g_WorldSg->GetSelectionManager().NotifyListeners();
    RequestWorldRedraw();
    return true;
}

void BrushCustomProps::OnAdd()
{
    const std::vector<std::string> offered = OfferedKinds();
    if (offered.empty())
        return;
    SelectStringDlg dlg(nullptr);
    dlg.m_Title = "Add Custom Param:";
    dlg.m_Choices = &offered;
    if (dlg.DoModal() != IDOK || dlg.m_Selection.empty())
        return;
    AddKind(dlg.m_Selection);
}

void BrushCustomProps::OnRemove()
{
    gui::ListBox* list = GetList();
    WorldBrush* brush = GetBrush();
    const int row = list ? list->GetCurSel() : LB_ERR;
    if (row == LB_ERR || !brush)
        return;
    if (gui::MessageBox(kRemoveQuestion, "QuorinEditor:", MB_ICONINFORMATION | MB_YESNO) != IDYES)
        return;
    // The row names the block at its place in the brush's list, as the list was filled.
    IBrushCustomParams* params = brush->GetCustomParamsAt(row);
    // The name check catches a list that no longer lines up with the brush, for instance because
    // blocks changed after the fill. Nothing is removed then.
    if (!params || list->GetText(row) != params->GetTypeName())
        return;
    list->DeleteString(row);
    brush->RemoveCustomParam(params, true);
    if (g_WorldSg)
        g_WorldSg->GetSelectionManager().NotifyListeners();
    RequestWorldRedraw();
}

} // namespace Zint
