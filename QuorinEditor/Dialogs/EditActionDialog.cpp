/*
 * Edits lists of actions on a private copy, then hands the copy or one list's name to its caller.
 * m_SelectedList and m_SelectedAction say which entry the fields belong to. Refresh carries data
 * from the copy to the controls and StoreAction carries it back, so a change of selection has to
 * store first, while the indices still name the old entry, then move them and refresh. m_Target
 * holds the object behind the shown name.
 */
#include "Dialogs/EditActionDialog.h"

#include "Dialogs/AIJobs/AIJobTemplates.h"
#include "Dialogs/SelectObjectsDlg.h"

#include "Kernel/Report.h"
#include "Platform/ui/ComboBox.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/Messages.h"
#include "Platform/win32/MessageBox.h"
#include "World/World.h"

namespace Zint {

namespace {

// The position of a label is the action type: Refresh passes GetType() to SetCurSel and
// StoreAction passes GetCurSel() to SetType, so this order has to follow the ACTION_ values.
constexpr const char* kCommandLabels[] = {"Change brush skin", "Enable light", "Enable brush ambient cube", "Script callback"};

bool HasTarget(int type) { return type >= ACTION_CHANGE_BRUSH_SKIN && type <= ACTION_ENABLE_BRUSH_AMBIENT_CUBE; }

} // namespace

CEditActionDialog::CEditActionDialog(const ActionList& worldList, gui::Window* parent)
    : gui::Dialog(IDD_EDIT_ACTION_LIST, parent)
{
    RegisterAIJobTemplates();
    m_Lists.Assign(worldList);
    MapNotify(kLists, CBN_SELCHANGE, [this] { OnListChosen(); });
    MapNotify(kActions, LBN_SELCHANGE, [this] { OnActionChosen(); });
    MapNotify(kCommand, CBN_SELCHANGE, [this] { OnCommandChosen(); });
    MapCommand(kUpdateAction, [this] { OnUpdateAction(); });
    MapCommand(kAddAction, [this] { OnAddAction(); });
    MapCommand(kRemoveAction, [this] { OnRemoveAction(); });
    MapCommand(kRemoveList, [this] { OnRemoveList(); });
    MapCommand(kPickObject, [this] { OnPickObject(); });
}

std::string CEditActionDialog::GetSelectedListName() const
{
    return m_SelectedList >= 0 && m_SelectedList < m_Lists.GetNumGroups() ? m_Lists.GetGroup(m_SelectedList).m_Name
                                                                            : std::string();
}

ActionList::Group* CEditActionDialog::SelectedGroup()
{
    return m_SelectedList >= 0 && m_SelectedList < m_Lists.GetNumGroups() ? &m_Lists.GetGroup(m_SelectedList) : nullptr;
}

bool CEditActionDialog::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    if (auto* command = GetControl<gui::ComboBox>(kCommand))
        for (const char* label : kCommandLabels)
            command->AddString(label);
    m_SelectedList = m_SelectedAction = -1;
    Refresh();
    // The flag is read here, so SetEditable has to come before DoModal. The list combo and the
    // action box stay enabled, since the picker needs them.
    if (!m_Editable)
        for (uint32_t id : {kListName, kCommand, kObjectName, kPickObject, kUpdateAction, kAddAction, kRemoveAction,
                            kRemoveList, kValue, kState})
            if (gui::Window* w = GetDlgItem(id))
                w->EnableWindow(false);
    return true;
}

// Includes m_Editable because Refresh calls this for an action it shows; without it, browsing a
// read-only dialog would switch the object field and its button back on.
void CEditActionDialog::EnableTarget(int type)
{
    const bool on = m_Editable && HasTarget(type);
    for (uint32_t id : {kObjectName, kPickObject})
        if (gui::Window* w = GetDlgItem(id))
            w->EnableWindow(on);
}

void CEditActionDialog::Refresh()
{
    auto* lists = GetControl<gui::ComboBox>(kLists);
    auto* actions = GetControl<gui::ListBox>(kActions);
    auto* command = GetControl<gui::ComboBox>(kCommand);
    auto* state = GetControl<gui::Button>(kState);
    if (!lists || !actions || !command || !state)
        return;
    lists->ResetContent();
    for (int g = 0; g < m_Lists.GetNumGroups(); ++g)
        lists->AddString(m_Lists.GetGroup(g).m_Name);
    actions->ResetContent();
    m_ListName.clear();
    m_ObjectName.clear();
    m_Value.clear();
    m_State = false;
    command->SetCurSel(-1);
    if (ActionList::Group* group = m_SelectedList != -1 ? SelectedGroup() : nullptr) {
        for (const auto& action : group->m_Actions)
            actions->AddString(ActionList::GetActionTypeName(action->GetType()));
        lists->SetCurSel(m_SelectedList);
        m_ListName = group->m_Name;
        m_State = group->m_State;
        // OnListChosen sets the index to 0 even for a list with no actions, so the bounds are
        // tested here; such a list shows its name and state with the action fields blank.
        if (m_SelectedAction >= 0 && m_SelectedAction < int(group->m_Actions.size())) {
            const ActionList::Action& action = *group->m_Actions[size_t(m_SelectedAction)];
            actions->SetCurSel(m_SelectedAction);
            command->SetCurSel(action.GetType());
            ObjectClass* target = action.GetTargetObject();
            m_ObjectName = target ? target->GetName() : "";
            m_Value = action.GetValueText();
            m_Target.SetTarget(target);
            EnableTarget(action.GetType());
        }
    }
    SetDlgItemText(kListName, m_ListName);
    SetDlgItemText(kObjectName, m_ObjectName);
    SetDlgItemText(kValue, m_Value);
    state->SetCheck(m_State ? 1 : 0);
}

void CEditActionDialog::ReadFields()
{
    m_ListName = GetDlgItemText(kListName);
    m_ObjectName = GetDlgItemText(kObjectName);
    m_Value = GetDlgItemText(kValue);
    if (auto* state = GetControl<gui::Button>(kState))
        m_State = state->GetCheck() != 0;
}

// Writes to the entry named by the indices, not to the one highlighted in the controls. Without a
// valid action it returns before anything is stored, the list's name and state included.
void CEditActionDialog::StoreAction()
{
    ActionList::Group* group = SelectedGroup();
    if (!group || m_SelectedAction < 0 || m_SelectedAction >= int(group->m_Actions.size()))
        return;
    ReadFields();
    ActionList::Action& action = *group->m_Actions[size_t(m_SelectedAction)];
    auto* command = GetControl<gui::ComboBox>(kCommand);
    action.SetType(command ? command->GetCurSel() : -1);
    action.SetValueText(m_Value.c_str());
    // An empty name drops the target. A name equal to that of the held target keeps that object
    // without a search, so the one picked in OnPickObject stays; a different name is looked up in
    // the World, and without a World the target becomes null.
    if (m_ObjectName.empty()) {
        m_Target.SetTarget(nullptr);
    } else if (!m_Target.GetPtr() || m_ObjectName != m_Target.GetPtr()->GetName()) {
        m_Target.SetTarget(g_WorldSg ? g_WorldSg->FindObject(OBJ_CLASSID_BRUSH, 0, 0xFFFFFFFFu, m_ObjectName.c_str())
                                     : nullptr);
    }
    action.SetTargetObject(m_Target.GetPtr());
    group->m_Name = m_ListName;
    group->m_State = m_State;
}

void CEditActionDialog::OnCommandChosen()
{
    auto* command = GetControl<gui::ComboBox>(kCommand);
    EnableTarget(command ? command->GetCurSel() : -1);
}

// The combo already shows the new row here while m_SelectedList still holds the old one, so
// StoreAction saves the fields to the list being left. Reading the combo first would write them
// over the new list.
void CEditActionDialog::OnListChosen()
{
    StoreAction();
    auto* lists = GetControl<gui::ComboBox>(kLists);
    m_SelectedList = lists ? lists->GetCurSel() : -1;
    m_SelectedAction = m_Lists.GetNumGroups() > 0 ? 0 : -1;
    Refresh();
}

void CEditActionDialog::OnActionChosen()
{
    StoreAction();
    auto* actions = GetControl<gui::ListBox>(kActions);
    m_SelectedAction = actions ? actions->GetCurSel() : -1;
    Refresh();
}

void CEditActionDialog::OnUpdateAction()
{
    auto* lists = GetControl<gui::ComboBox>(kLists);
    auto* actions = GetControl<gui::ListBox>(kActions);
    m_SelectedList = lists ? lists->GetCurSel() : -1;
    m_SelectedAction = actions ? actions->GetCurSel() : -1;
    StoreAction();
    Refresh();
}

// Stores the pending edits before closing, since the caller reads GetLists() after DoModal and the
// edits need not have gone through OnUpdateAction.
void CEditActionDialog::OnOK()
{
    StoreAction();
    EndDialog(IDOK);
}

// Puts the fields into a new action without calling StoreAction, so the action selected before
// keeps its stored values.
void CEditActionDialog::OnAddAction()
{
    const ActionList::Group* selected = SelectedGroup();
    const std::string oldName = selected ? selected->m_Name : "";
    const bool oldState = selected ? selected->m_State : false;
    ReadFields();
    if (m_ListName.empty()) {
        MessageBoxA(GetSafeHwnd(), "Input name!", "Error", MB_OK);
        return;
    }
    auto* command = GetControl<gui::ComboBox>(kCommand);
    const int type = command ? command->GetCurSel() : -1;
    // A name or state that differs from the selected list means a new list. With "Doors" selected,
    // typing "Lights" makes a list "Lights" holding this one action; with both unchanged the
    // action goes to "Doors".
    if (!selected || m_ListName != oldName || m_State != oldState) {
        ActionList::Group& group = m_Lists.AddGroup(m_ListName.c_str(), m_State);
        m_Lists.AddAction(group, type, m_Value.c_str(), m_Target.GetPtr());
        m_SelectedList = m_Lists.GetNumGroups() - 1;
        m_SelectedAction = 0;
    } else {
        ActionList::Group& group = m_Lists.GetGroup(m_SelectedList);
        m_Lists.AddAction(group, type, m_Value.c_str(), m_Target.GetPtr());
        m_SelectedAction = int(group.m_Actions.size()) - 1;
    }
    Refresh();
}

void CEditActionDialog::OnRemoveAction()
{
    ActionList::Group* group = SelectedGroup();
    if (!group || m_SelectedAction < 0 || m_SelectedAction >= int(group->m_Actions.size()))
        return;
    group->m_Actions.erase(group->m_Actions.begin() + m_SelectedAction);
    // Keeps the index on the action that moved up, or steps back at the end: removing index 2 of 3
    // leaves size 2 and selects 1, and removing the sole action gives -1.
    if (m_SelectedAction >= int(group->m_Actions.size()))
        m_SelectedAction = int(group->m_Actions.size()) - 1;
    Refresh();
}

// Builds a second set of lists without the given index and assigns it back, recreating the actions
// from type, value and target. A property added to actions later has to be copied here too.
void CEditActionDialog::RemoveGroup(int index)
{
    ActionList kept;
    for (int g = 0; g < m_Lists.GetNumGroups(); ++g) {
        if (g == index)
            continue;
        const ActionList::Group& from = m_Lists.GetGroup(g);
        ActionList::Group& to = kept.AddGroup(from.m_Name.c_str(), from.m_State);
        for (const auto& action : from.m_Actions)
            kept.AddAction(to, action->GetType(), action->GetValueText(), action->GetTargetObject());
    }
    m_Lists.Assign(kept);
}

void CEditActionDialog::OnRemoveList()
{
    if (!SelectedGroup())
        return;
    RemoveGroup(m_SelectedList);
    if (m_SelectedList >= m_Lists.GetNumGroups())
        m_SelectedList = m_Lists.GetNumGroups() - 1;
    Refresh();
}

void CEditActionDialog::OnPickObject()
{
    auto* command = GetControl<gui::ComboBox>(kCommand);
    const int type = command ? command->GetCurSel() : -1;
    if (!HasTarget(type))
        return;
    SelectObjectsDlg dlg(this);
    dlg.m_OnlyClassID = type == ACTION_ENABLE_LIGHT ? OBJ_CLASSID_LIGHT : OBJ_CLASSID_BRUSH;
    if (dlg.DoModal() != IDOK || dlg.m_Result.empty())
        return;
    // Target and name are set together so that StoreAction finds them equal and keeps this object.
    // The action itself is not changed until then.
    m_Target.SetTarget(dlg.m_Result.front());
    m_ObjectName = dlg.m_Result.front()->GetName();
    SetDlgItemText(kObjectName, m_ObjectName);
}

void RunEditActionList()
{
    if (!g_WorldSg)
        return;
    CEditActionDialog dlg(g_WorldSg->GetActionList(), nullptr);
    if (dlg.DoModal() == IDOK)
        g_WorldSg->GetActionList().Assign(dlg.GetLists());
}

// Leaves value untouched without a World or after a cancel. The dialog's copy is dropped here, so
// nothing reaches the World's lists.
bool BrowseAction(std::string& value)
{
    if (!g_WorldSg)
        return false;
    CEditActionDialog dlg(g_WorldSg->GetActionList(), nullptr);
    dlg.SetEditable(false);
    if (dlg.DoModal() != IDOK)
        return false;
    value = dlg.GetSelectedListName();
    return true;
}

} // namespace Zint
