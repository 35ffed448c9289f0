/*
 * Edits the zones database of a level through linked lists of zones, forms, player forms and
 * reactions. The chosen names live in members, and a handler changes a name and then calls
 * RefreshLists, which refills the lists from the database and selects the names again.
 * RefreshReactions follows, reading its keys from the list selections, so it needs the lists to be
 * settled first. The flags must be set before the dialog opens, since they decide which controls
 * stay enabled and whether closing writes the file.
 */
#include "Dialogs/ZoneManagerDlg.h"

#include "Dialogs/AIToolTemplates.h"
#include "Shell/EditorView.h"
#include "Shell/ShellDialogs.h"

#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "Kernel/String.h"
#include "Platform/ui/ComboBox.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/Messages.h"
#include "Platform/win32/MessageBox.h"
#include "World/AI/ZoneManager.h"
#include "World/Objects/ActorObject.h"
#include "World/SelectionManager.h"
#include "World/World.h"

#include <algorithm>
#include <cstdio>

namespace Zint {

namespace {

// Null without a World, or when its selection manager is of another class; callers have to check.
SelectionManager* LevelSelection()
{
    return g_WorldSg ? dynamic_cast<SelectionManager*>(&g_WorldSg->GetSelectionManager()) : nullptr;
}

} // namespace

CZoneManagerDialog::CZoneManagerDialog(gui::Window* parent) : gui::Dialog(IDD_ZONE_MANAGER, parent)
{
    RegisterAIToolTemplates();
    MapNotify(kZones, LBN_SELCHANGE, [this] { OnZoneSelected(); });
    MapNotify(kForms, LBN_SELCHANGE, [this] { OnFormSelected(); });
    MapNotify(kPlayerForms, LBN_SELCHANGE, [this] { OnPlayerFormSelected(); });
    MapNotify(kReactionType, CBN_SELCHANGE, [this] { OnReactionTypeSelected(); });
    MapNotify(kReactions, LBN_SELCHANGE, [this] { OnReactionSelected(); });
    MapCommand(kAddZone, [this] { OnAddZone(); });
    MapCommand(kRemoveZone, [this] { OnRemoveZone(); });
    MapCommand(kAddForm, [this] { OnAddForm(); });
    MapCommand(kRemoveForm, [this] { OnRemoveForm(); });
    MapCommand(kUpdateLevel, [this] { OnUpdateLevel(); });
    MapCommand(kCancel, [this] { EndDialog(IDCANCEL); });
    // A double click picks the item under it.
    MapNotify(kZones, LBN_DBLCLK, [this] {
        // The flag is tested at the click, not here, because the pick mode is set after
        // construction. Ending directly with IDOK skips OnUpdateLevel, so a double click writes no
        // file.
        if (m_Flags & kPick) {
            m_Zone = Selected(kZones);
            EndDialog(IDOK);
        }
    });
    MapNotify(kForms, LBN_DBLCLK, [this] {
        if (m_Flags & kPick) {
            m_Form = Selected(kForms);
            EndDialog(IDOK);
        }
    });
}

CZoneManagerDialog::~CZoneManagerDialog() = default;

std::string CZoneManagerDialog::ZonesFilePath()
{
    char path[255];
    // Without a World or a mission name the name part is left empty. A path longer than 254
    // characters is cut to fit the buffer.
    std::snprintf(path, sizeof path, "game:Levels/%s/zones.zintvs", g_WorldSg && g_WorldSg->GetMissionName() ? g_WorldSg->GetMissionName() : "");
    String resolved;
    ResolvePathToString(path, resolved);
    return resolved.c_str();
}

bool CZoneManagerDialog::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    const std::string path = ZonesFilePath();
    // A file that can't be loaded is reported by an exception. The default database takes its
    // place, because the refreshes return at once when there is none and the lists would stay
    // bare.
    try {
        m_Database = std::make_unique<ZoneManager::Database>(path.c_str());
    } catch (const std::exception& e) {
        LogPrint("Error: %s. Set default", e.what());
        m_Database = std::make_unique<ZoneManager::Database>();
    }
    RefreshLists();
    return true;
}

void CZoneManagerDialog::Enable(uint32_t id, bool on)
{
    if (gui::Window* w = GetDlgItem(id))
        w->EnableWindow(on);
}

// An empty string stands for no selection or a missing list, and callers test for it before they
// use the name as a key.
std::string CZoneManagerDialog::Selected(uint32_t id) const
{
    auto* list = GetControl<gui::ListBox>(id);
    const int sel = list ? list->GetCurSel() : -1;
    return sel < 0 ? std::string() : list->GetText(sel);
}

void CZoneManagerDialog::SelectListEntry(uint32_t id, std::string& name)
{
    auto* list = GetControl<gui::ListBox>(id);
    if (!list)
        return;
    // An empty name matches no entry, so it falls through to the deselection below.
    for (int i = 0; i < list->GetCount(); ++i)
        if (!name.empty() && list->GetText(i) == name) {
            list->SetCurSel(i);
            return;
        }
    // Clearing the caller's name keeps the members in step with the database: after a zone is
    // removed, m_Zone becomes empty here and the Remove button goes off.
    name.clear();
    list->SetCurSel(-1);
}

void CZoneManagerDialog::RefreshLists(const Row* row)
{
    auto* zones = GetControl<gui::ListBox>(kZones);
    auto* forms = GetControl<gui::ListBox>(kForms);
    auto* players = GetControl<gui::ListBox>(kPlayerForms);
    auto* reactions = GetControl<gui::ListBox>(kReactions);
    auto* types = GetControl<gui::ComboBox>(kReactionType);
    if (!zones || !forms || !players || !reactions || !types || !m_Database)
        return;
    // Copied before m_Rows is cleared, since the pointer could lead into that vector.
    const Row given = row ? *row : Row{};
    m_Rows.clear();
    zones->ResetContent();
    forms->ResetContent();
    players->ResetContent();
    reactions->ResetContent();
    types->ResetContent();
    Enable(kRemoveZone, false);
    Enable(kRemoveForm, false);
    for (const std::string& zone : m_Database->GetZoneNames())
        zones->AddString(zone);
    for (const std::string& form : m_Database->GetFormNames()) {
        forms->AddString(form);
        players->AddString(form);
    }
    // A row given by a clicked reaction replaces both form names, so the lists below move to the
    // pair of that reaction. The zone stays as it was.
    if (row) {
        m_Form = given[0];
        m_PlayerForm = given[1];
    }
    SelectListEntry(kForms, m_Form);
    SelectListEntry(kZones, m_Zone);
    SelectListEntry(kPlayerForms, m_PlayerForm);
    // Tested after the selections above, which have emptied the names that are no longer listed.
    Enable(kRemoveZone, !m_Zone.empty());
    Enable(kRemoveForm, !m_Form.empty());
    if (!m_Zone.empty()) {
        // Needs the three lists selected already, because it reads the zone and the forms from
        // them and not from the members.
        RefreshReactions();
    } else {
        types->SetCurSel(-1);
        reactions->SetCurSel(-1);
    }
    // Comes last so that it overrides the enabling done above. A form pick leaves the forms list
    // usable and a zone pick the zones list; the editing controls are off in both.
    if (InPickMode()) {
        for (uint32_t id : {kPlayerForms, kAddZone, kRemoveZone, kAddForm, kRemoveForm, kReactionType, kReactions})
            Enable(id, false);
        if (m_Flags & kFormPick)
            Enable(kZones, false);
        if (m_Flags & kZonePick)
            Enable(kForms, false);
    }
}

// Shows the reactions of the selected zone, narrowed by the selected forms, and sets the type box
// to the reaction of the exact pair. The type box is disabled first and comes back only when zone,
// form and player form are all chosen, as SetReaction needs the three.
void CZoneManagerDialog::RefreshReactions()
{
    auto* reactions = GetControl<gui::ListBox>(kReactions);
    auto* types = GetControl<gui::ComboBox>(kReactionType);
    if (!reactions || !types || !m_Database)
        return;
    m_Rows.clear();
    reactions->ResetContent();
    types->ResetContent();
    Enable(kReactionType, false);
    const std::vector<std::string> typeNames = m_Database->GetReactionTypeNames();
    // Takes index 0, which OnReactionTypeSelected turns into a null type. The named types follow,
    // each one place later than in typeNames.
    types->AddString("");
    for (const std::string& t : typeNames)
        types->AddString(t);
    const std::string zone = Selected(kZones), form = Selected(kForms), player = Selected(kPlayerForms);
    if (zone.empty())
        return;
    m_Rows = m_Database->GetReactions(zone.c_str(), form.empty() ? nullptr : form.c_str(), player.empty() ? nullptr : player.c_str());
    // Sorted by form, then player form, then type, before the list is filled: OnReactionSelected
    // uses the list index as an index into m_Rows, so both must keep the same order.
    std::sort(m_Rows.begin(), m_Rows.end());
    for (const Row& r : m_Rows) {
        char text[255];
        // Text over 254 characters is cut, which affects the display only; m_Rows keeps the full
        // names.
        std::snprintf(text, sizeof text, "[%s %s] -> %s", r[0].c_str(), r[1].c_str(), r[2].c_str());
        reactions->AddString(text);
    }
    types->SetCurSel(-1);
    reactions->SetCurSel(-1);
    if (!form.empty() && !player.empty()) {
        Enable(kReactionType, true);
        for (size_t i = 0; i < m_Rows.size(); ++i)
            if (m_Rows[i][0] == form && m_Rows[i][1] == player) {
                const auto t = std::find(typeNames.begin(), typeNames.end(), m_Rows[i][2]);
                // One more than the position in typeNames, for the item at index 0: the second
                // type, at position 1, is item 2.
                if (t != typeNames.end())
                    types->SetCurSel(int(t - typeNames.begin()) + 1);
                reactions->SetCurSel(int(i));
                break;
            }
    }
    if (InPickMode()) {
        Enable(kReactionType, false);
        Enable(kReactions, false);
    }
}

void CZoneManagerDialog::OnZoneSelected()
{
    m_Zone = Selected(kZones);
    RefreshLists();
}

void CZoneManagerDialog::OnFormSelected()
{
    const std::string sel = Selected(kForms);
    // Clicking the chosen form again drops it, which widens the reactions to those of any form.
    // RefreshLists then removes the highlight too.
    m_Form = sel == m_Form ? std::string() : sel;
    RefreshLists();
    // Only manage mode changes the level's selection; a picker leaves it alone.
    if (m_Flags & kManage)
        SelectActorsOfForm();
}

void CZoneManagerDialog::OnPlayerFormSelected()
{
    const std::string sel = Selected(kPlayerForms);
    m_PlayerForm = sel == m_PlayerForm ? std::string() : sel;
    RefreshLists();
}

void CZoneManagerDialog::OnReactionTypeSelected()
{
    auto* types = GetControl<gui::ComboBox>(kReactionType);
    const std::string zone = Selected(kZones), form = Selected(kForms), player = Selected(kPlayerForms);
    if (types && m_Database && !zone.empty() && !form.empty() && !player.empty()) {
        // Both no selection (-1) and the first item (0) give an empty type, passed on as null.
        const int index = types->GetCurSel();
        const std::string type = index > 0 ? types->GetLBText(index) : std::string();
        try {
            m_Database->SetReaction(zone.c_str(), form.c_str(), player.c_str(), type.empty() ? nullptr : type.c_str());
        } catch (const std::exception& e) {
            LogPrint("Error: %s", e.what());
        }
    }
    // Runs after a refusal as well, so the type box returns to what the database holds.
    RefreshReactions();
}

void CZoneManagerDialog::OnReactionSelected()
{
    auto* reactions = GetControl<gui::ListBox>(kReactions);
    const int sel = reactions ? reactions->GetCurSel() : -1;
    if (sel >= 0 && size_t(sel) < m_Rows.size()) {
        // A copy, because RefreshLists clears m_Rows while the row is still needed.
        const Row row = m_Rows[size_t(sel)];
        RefreshLists(&row);
    } else {
        RefreshLists();
    }
}

// Serves zones and forms alike through a pointer to the database method. The method refuses a name
// by throwing, which is logged and leaves the current name and the lists unchanged.
bool CZoneManagerDialog::AddNamed(const char* title, void (ZoneManager::Database::*add)(const char*), std::string& current)
{
    if (!m_Database)
        return false;
    EditStringDlg dlg(this);
    dlg.m_Prompt = title;
    if (dlg.DoModal() != IDOK)
        return false;
    try {
        (m_Database.get()->*add)(dlg.m_Text.c_str());
    } catch (const std::exception& e) {
        LogPrint("Error: %s", e.what());
        return false;
    }
    // Set before the refresh, which then finds the new name in its list and selects it.
    current = dlg.m_Text;
    RefreshLists();
    return true;
}

void CZoneManagerDialog::RemoveSelected(uint32_t list, void (ZoneManager::Database::*remove)(const char*))
{
    const std::string name = Selected(list);
    if (!m_Database || name.empty())
        return;
    (m_Database.get()->*remove)(name.c_str());
    RefreshLists();
}

void CZoneManagerDialog::OnAddZone() { AddNamed("Add new zone", &ZoneManager::Database::AddZone, m_Zone); }
void CZoneManagerDialog::OnRemoveZone() { RemoveSelected(kZones, &ZoneManager::Database::RemoveZone); }
void CZoneManagerDialog::OnAddForm() { AddNamed("Add new form", &ZoneManager::Database::AddForm, m_Form); }
void CZoneManagerDialog::OnRemoveForm() { RemoveSelected(kForms, &ZoneManager::Database::RemoveForm); }

void CZoneManagerDialog::OnUpdateLevel()
{
    // A form pick closes without saving; the other modes write the database first.
    if (!(m_Flags & kFormPick) && m_Database) {
        try {
            m_Database->Save(ZonesFilePath().c_str());
        } catch (const std::exception& e) {
            LogPrint("Error: %s", e.what());
        }
    }
    EndDialog(IDOK);
}

// Selects the level's actors whose form is the chosen one. With no form chosen nothing is
// collected and the selection is emptied.
void CZoneManagerDialog::SelectActorsOfForm()
{
    SelectionManager* sel = LevelSelection();
    if (!sel)
        return;
    std::vector<ObjectClass*> actors;
    if (!m_Form.empty())
        g_WorldSg->ForEachInList(OBJ_CLASSID_ENTITY, [&](ObjectClass* o) {
            if (auto* actor = dynamic_cast<ActorObject*>(o); actor && actor->GetForm() == m_Form)
                actors.push_back(o);
        });
    if (actors.empty()) {
        sel->ClearSelection();
        if (m_Form.empty())
            sel->NotifyListeners();
    } else {
        sel->SetSelection(actors);
    }
    RedrawEditorView();
}

namespace {

// The value passed in is preselected when the list has it; otherwise the refresh clears it, and OK
// without a new choice returns an empty name.
bool Browse(std::string& value, bool form)
{
    CZoneManagerDialog dlg(nullptr);
    if (form)
        dlg.SetPickedForm(value);
    else
        dlg.SetPickedZone(value);
    // kPick turns on the double click, while the form or zone flag locks the other controls; a
    // picker needs both.
    dlg.SetPickMode(true);
    form ? dlg.SetFormPick(true) : dlg.SetZonePick(true);
    if (dlg.DoModal() == IDCANCEL)
        return false;
    value = form ? dlg.GetPickedForm() : dlg.GetPickedZone();
    return true;
}

} // namespace

bool BrowseZoneForm(std::string& value) { return Browse(value, true); }
bool BrowseZone(std::string& value) { return Browse(value, false); }

void RunZoneManager()
{
    CZoneManagerDialog dlg(nullptr);
    dlg.SetManageMode(true);
    dlg.DoModal();
}

} // namespace Zint
