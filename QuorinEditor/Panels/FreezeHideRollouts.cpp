/*
 * Drives the Hide page and the Freeze page with one class, in which m_Hide picks the tool, the
 * dialog texts and the casts. OnRolloutCreated fetches the World's tool and selection and
 * subscribes to both; their callbacks then enable or disable the buttons, until OnRolloutRemoved
 * unsubscribes and clears the pointers. A click goes through OnCommand to the tool and ends in a
 * view redraw, while the buttons wait for the callbacks.
 */
#include "Panels/FreezeHideRollouts.h"

#include "Dialogs/EditorDialogTemplates.h"
#include "Dialogs/SelectObjectsDlg.h"
#include "Editing/FreezeHideTools.h"
#include "Shell/EditorView.h"
#include "Shell/MainFrame.h"
#include "World/SelectionManager.h"
#include "World/World.h"

#include "Kernel/ConVar.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/Message.h"
#include "Platform/ui/Messages.h"
#include "Platform/win32/MessageBox.h"

namespace Zint {

namespace {

constexpr uint32_t kUnhideByNameCommand = 32827;

SelectionManager* WorldSelection()
{
    // The result is null without a World or when its manager is of another type, so callers test
    // it.
    return g_WorldSg ? dynamic_cast<SelectionManager*>(&g_WorldSg->GetSelectionManager()) : nullptr;
}

// The selection's listeners are removed by their callback: each page has one of its own.
template <bool Hide>
void OnSelectionChanged(SelectionManager*, void* page)
{
    static_cast<FlagToolRollout*>(page)->UpdateSelectionButtons();
}

// Adding and removing must ask with the same flag, because RemoveListener gets the callback but no
// page pointer.
SelectionListenerFn SelectionCallback(bool hide) { return hide ? &OnSelectionChanged<true> : &OnSelectionChanged<false>; }

} // namespace

FlagToolRollout::FlagToolRollout(bool hide) : RolloutPanel(hide ? IDD_HIDE : IDD_FREEZE), m_Hide(hide)
{
    RegisterEditorDialogTemplates();
}

void FlagToolRollout::OnRolloutCreated()
{
    // The tool stored here must match m_Hide: ByName, ClearByName and OnCommand static_cast m_Tool
    // on the strength of that flag alone.
    if (m_Hide) {
        m_Tool = g_WorldSg ? GetHideTool(*g_WorldSg) : nullptr;
        ZINT_ASSERT_TEXT(m_Tool, "m_HideTool");
    } else {
        m_Tool = g_WorldSg ? GetFreezeTool(*g_WorldSg) : nullptr;
        ZINT_ASSERT_TEXT(m_Tool, "m_FrozeTool");
    }
    m_Selection = WorldSelection();
    if (m_Selection)
        m_Selection->AddListener(SelectionCallback(m_Hide), this);
    if (m_Tool)
        m_Tool->AddListener(&FlagToolRollout::OnToolChanged, this);
    // The listeners report later changes, so the starting state of the buttons is set by hand.
    UpdateSelectionButtons();
    UpdateToolButtons();
    if (auto* box = m_Hide ? GetControl<gui::Button>(kHideFrozen) : nullptr)
        box->SetCheck(r_hidefrozen.GetBool() ? BST_CHECKED : BST_UNCHECKED);
}

void FlagToolRollout::OnRolloutRemoved()
{
    // The comparison skips the removal when the World is gone or has another selection manager by
    // now, as m_Selection would then be out of date.
    if (m_Selection && m_Selection == WorldSelection())
        m_Selection->RemoveListener(SelectionCallback(m_Hide));
    if (m_Tool && g_WorldSg)
        m_Tool->RemoveListener(&FlagToolRollout::OnToolChanged, this);
    // With both pointers null, a later update disables the buttons and OnCommand passes the tool
    // clicks to the base class.
    m_Selection = nullptr;
    m_Tool = nullptr;
}

void FlagToolRollout::OnToolChanged(ListenedWorldTool*, void* page, int)
{
    static_cast<FlagToolRollout*>(page)->UpdateToolButtons();
}

void FlagToolRollout::UpdateSelectionButtons()
{
    if (gui::Window* button = GetDlgItem(kSelected))
        button->EnableWindow(m_Selection && m_Selection->GetNumSelected() > 0);
}

void FlagToolRollout::UpdateToolButtons()
{
    const bool listed = m_Tool && !m_Tool->GetObjects().empty();
    for (uint32_t id : {kClearAll, kClearByName})
        if (gui::Window* button = GetDlgItem(id))
            button->EnableWindow(listed);
}

void FlagToolRollout::ByName()
{
    // "Hide by Name..." offers frozen objects too; neither page offers hidden ones.
    SelectObjectsDlg dlg(nullptr);
    dlg.m_Caption = m_Hide ? "Hide Objects" : "Freeze Objects";
    dlg.m_ButtonText = m_Hide ? "Hide" : "Freeze";
    dlg.m_SkipFrozen = !m_Hide;
    // m_Tool is tested after the dialog has closed, since OnRolloutRemoved sets it to null if the
    // page goes away in the meantime.
    if (dlg.DoModal() != IDOK || dlg.m_Result.empty() || !m_Tool)
        return;
    if (m_Hide)
        static_cast<HideTool*>(m_Tool)->HideObjects(dlg.m_Result);
    else
        static_cast<FreezeTool*>(m_Tool)->FreezeObjects(dlg.m_Result);
    RedrawEditorView();
}

void FlagToolRollout::ClearByName()
{
    if (m_Hide) {
        // The shell's Unhide By Name: the chooser over exactly the hidden objects.
        if (CMainFrame* frame = GetEditorMainFrame())
            frame->SendMessage(WM_COMMAND, gui::MakeWParam(kUnhideByNameCommand, 0), 0);
        return;
    }
    // OnCommand calls this with a tool set, so the test of m_Tool is needed again after the
    // chooser but not before it.
    if (m_Tool->GetObjects().empty())
        return;
    const std::vector<ObjectClass*> chosen = ChooseAmongObjects("Unfreeze Objects", "Unfreeze", m_Tool->GetObjects());
    if (chosen.empty() || !m_Tool)
        return;
    static_cast<FreezeTool*>(m_Tool)->UnfreezeObjects(chosen);
    RedrawEditorView();
}

bool FlagToolRollout::OnCommand(uint64_t wParam, int64_t lParam)
{
    if (gui::HiWord(wParam) != BN_CLICKED)
        return RolloutPanel::OnCommand(wParam, lParam);
    const uint32_t id = gui::LoWord(wParam);
    // This box is handled ahead of the m_Tool test, so it works without a tool too.
    if (m_Hide && id == kHideFrozen) {
        // The variable tells its listener itself.
        r_hidefrozen.SetBool(!r_hidefrozen.GetBool());
        // The tick is read back from the variable, not assumed from the click.
        if (auto* box = GetControl<gui::Button>(kHideFrozen))
            box->SetCheck(r_hidefrozen.GetBool() ? BST_CHECKED : BST_UNCHECKED);
        RedrawEditorView();
        return true;
    }
    if (!m_Tool)
        return RolloutPanel::OnCommand(wParam, lParam);
    auto* hide = m_Hide ? static_cast<HideTool*>(m_Tool) : nullptr;
    // m_Tool is set here, so exactly one of the two pointers is non-null and each conditional
    // below can fall through to the other.
    auto* freeze = m_Hide ? nullptr : static_cast<FreezeTool*>(m_Tool);
    switch (id) {
    case kSelected: hide ? hide->HideSelected() : freeze->FreezeSelected(); break;
    case kUnselected: hide ? hide->HideUnselected() : freeze->FreezeUnselected(); break;
    case kClearAll: hide ? hide->UnhideAll() : freeze->UnfreezeAll(); break;
    // The two by-name cases return at once because they redraw for themselves, and not after a
    // cancelled choice.
    case kByName: ByName(); return true;
    case kClearByName: ClearByName(); return true;
    default: return RolloutPanel::OnCommand(wParam, lParam);
    }
    RedrawEditorView();
    return true;
}

} // namespace Zint
