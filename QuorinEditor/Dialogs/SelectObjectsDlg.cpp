/*
 * Lets the user pick level objects by name from a sorted list. FillList gathers candidates from
 * the caller's list or the World, passes them through Listable and stores each object's pointer as
 * its item's data; the filter, named sets and buttons then only change which items are selected,
 * and OnOK turns the selected items into m_Result. The type switches and case flag live in
 * Shared(), so a change in one run carries over to the next. Callers set the public members before
 * DoModal, since OnInitDialog reads them; the Choose functions at the end wrap that sequence.
 */
#include "Dialogs/SelectObjectsDlg.h"

#include "World/LayerRecord.h"
#include "World/ObjectClass.h"
#include "World/Render/RenderKinds.h"
#include "World/SelectionManager.h"
#include "World/World.h"

#include "Platform/ui/ComboBox.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/DialogTemplate.h"
#include "Platform/ui/Edit.h"
#include "Platform/ui/ItemList.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"
#include "Platform/ui/Styles.h"

#include <algorithm>
#include <strings.h>

namespace Zint {

// The position in this table is also the index into SharedSwitches::types and decides the check
// box's place in the template, so rows and switches must stay in step. The last column must agree
// with TypeIndexOf, which looks up classes other than entities with kind -1.
const std::array<SelectObjectsDlg::TypeSwitch, SelectObjectsDlg::kTypeCount> SelectObjectsDlg::kTypes = {{
    {1007, "Brushes", OBJ_CLASSID_BRUSH, -1},
    {1008, "Actors", OBJ_CLASSID_ENTITY, 1},
    {1009, "Entitys", OBJ_CLASSID_ENTITY, 0},
    {1010, "Occluders", OBJ_CLASSID_OCCLUDER, -1},
    {1013, "VisibleArea", OBJ_CLASSID_VISAREA, -1},
    {1014, "Portals", OBJ_CLASSID_PORTAL, -1},
    {1015, "Sounds", OBJ_CLASSID_SOUND, -1},
    {1016, "TagPoints", OBJ_CLASSID_TAGPOINT, -1},
    {1017, "WayPoints", OBJ_CLASSID_WAYPOINT, -1},
    {1018, "Triggers", OBJ_CLASSID_TRIGGER, -1},
    {1019, "AIArea", OBJ_CLASSID_AIAREA, -1},
    {1020, "Effects", OBJ_CLASSID_EFFECT, -1},
    {1022, "Lights", OBJ_CLASSID_LIGHT, -1},
}};

namespace {

constexpr size_t kMaxFilter = 512;
// The World's lists in the order the dialog walks them: entities last.
constexpr uint32_t kWorldOrder[] = {OBJ_CLASSID_BRUSH,    OBJ_CLASSID_OCCLUDER, OBJ_CLASSID_VISAREA, OBJ_CLASSID_PORTAL,
                                    OBJ_CLASSID_SOUND,    OBJ_CLASSID_TAGPOINT, OBJ_CLASSID_WAYPOINT, OBJ_CLASSID_TRIGGER,
                                    OBJ_CLASSID_AIAREA,   OBJ_CLASSID_EFFECT,   OBJ_CLASSID_LIGHT,   OBJ_CLASSID_ENTITY};

void RegisterTemplate()
{
    // The template is registered once; later dialogs find it by its id and skip the building.
    if (gui::FindDialogTemplate(SelectObjectsDlg::kTemplateId))
        return;
    using gui::ControlKind;
    using R = gui::Rect;
    gui::DialogTemplate t;
    t.id = SelectObjectsDlg::kTemplateId;
    t.caption = "Select Objects";
    t.rect = R{0, 0, 290, 250};
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t.Add(SelectObjectsDlg::kFilterId, ControlKind::Edit, "", R{7, 7, 157, 19}, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP);
    t.Add(SelectObjectsDlg::kListId, ControlKind::ListBox, "", R{7, 23, 157, 223},
          LBS_SORT | LBS_NOTIFY | LBS_EXTENDEDSEL | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER | WS_TABSTOP);
    t.Add(SelectObjectsDlg::kListAllId, ControlKind::PushButton, "&All", R{7, 228, 55, 242}, WS_TABSTOP);
    t.Add(SelectObjectsDlg::kListNoneId, ControlKind::PushButton, "&None", R{58, 228, 106, 242}, WS_TABSTOP);
    t.Add(SelectObjectsDlg::kListInvertId, ControlKind::PushButton, "&Invert", R{109, 228, 157, 242}, WS_TABSTOP);
    t.Add(0xFFFF, ControlKind::GroupBox, "List Types", R{164, 4, 283, 134});
    for (int i = 0; i < SelectObjectsDlg::kTypeCount; ++i) {
        // The first seven switches fill the left column, the rest the right one. Index 9
        // ("Triggers") gives column 1, row 2, so x = 170 + 57 = 227 and y = 15 + 24 = 39.
        const int column = i < 7 ? 0 : 1, row = i < 7 ? i : i - 7;
        const int x = 170 + column * 57, y = 15 + row * 12;
        t.Add(SelectObjectsDlg::kTypes[size_t(i)].controlId, ControlKind::AutoCheckBox, SelectObjectsDlg::kTypes[size_t(i)].caption,
              R{x, y, x + 54, y + 10}, WS_TABSTOP);
    }
    t.Add(SelectObjectsDlg::kTypesAllId, ControlKind::PushButton, "All", R{170, 115, 204, 128}, WS_TABSTOP);
    t.Add(SelectObjectsDlg::kTypesNoneId, ControlKind::PushButton, "None", R{207, 115, 241, 128}, WS_TABSTOP);
    t.Add(SelectObjectsDlg::kTypesInvertId, ControlKind::PushButton, "Invert", R{244, 115, 278, 128}, WS_TABSTOP);
    t.Add(0xFFFF, ControlKind::GroupBox, "Selection Sets", R{164, 138, 283, 164});
    t.Add(SelectObjectsDlg::kSelectionSetsId, ControlKind::ComboBox, "", R{170, 148, 278, 230},
          CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP);
    t.Add(SelectObjectsDlg::kCaseSensitiveId, ControlKind::AutoCheckBox, "Case Sensitive", R{166, 172, 280, 182}, WS_TABSTOP);
    t.Add(SelectObjectsDlg::kDisplaySubtreeId, ControlKind::AutoCheckBox, "Display Subtree", R{166, 186, 280, 196},
          WS_DISABLED | WS_TABSTOP);
    t.Add(IDOK, ControlKind::DefPushButton, "Select", R{164, 228, 221, 242}, WS_TABSTOP);
    t.Add(IDCANCEL, ControlKind::PushButton, "Cancel", R{226, 228, 283, 242}, WS_TABSTOP);
    gui::RegisterDialogTemplate(std::move(t));
}

bool LayerFlag(const ObjectClass* object, uint32_t flag)
{
    return object->GetLayer() && (object->GetLayer()->GetFlags() & flag) != 0;
}

// Folds only A to Z, so other bytes stay as they are and the result does not depend on the locale.
// A lowered text keeps its length.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string Lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), Lower);
    return text;
}

// Reads back the pointer that AddObjects stored with the item. The list does not own the object,
// so the pointer is valid only as long as the level keeps it.
ObjectClass* ItemObject(const gui::ListBox& list, int index) { return reinterpret_cast<ObjectClass*>(list.GetItemData(index)); }

bool Contains(const std::vector<ObjectClass*>& objects, const ObjectClass* object)
{
    return std::find(objects.begin(), objects.end(), object) != objects.end();
}

} // namespace

SelectObjectsDlg::SharedSwitches& SelectObjectsDlg::Shared()
{
    static SharedSwitches s_Switches;
    return s_Switches;
}

SelectObjectsDlg::SelectObjectsDlg(gui::Window* parent) : gui::Dialog(kTemplateId, parent)
{
    RegisterTemplate();
    MapCommand(kListAllId, [this] {
        // Index -1 addresses all items of a multiple-selection list box at once. Inverting has no
        // such shortcut and goes item by item.
        if (gui::ListBox* list = GetList())
            list->SetSel(-1, true);
    });
    MapCommand(kListNoneId, [this] {
        if (gui::ListBox* list = GetList())
            list->SetSel(-1, false);
    });
    MapCommand(kListInvertId, [this] {
        if (gui::ListBox* list = GetList())
            for (int i = 0; i < list->GetCount(); ++i)
                list->SetSel(i, !list->GetSel(i));
    });
    MapCommand(kTypesAllId, [this] { SetAllTypes(1); });
    MapCommand(kTypesNoneId, [this] { SetAllTypes(0); });
    MapCommand(kTypesInvertId, [this] { SetAllTypes(2); });
    for (int i = 0; i < kTypeCount; ++i)
        MapCommand(kTypes[size_t(i)].controlId, [this, i] { ToggleType(i); });
    // Only the flag flips here; the selection in the list stays until the filter text changes
    // again.
    MapCommand(kCaseSensitiveId, [] { Shared().caseSensitive = !Shared().caseSensitive; });
    MapNotify(kFilterId, EN_CHANGE, [this] { OnFilterChanged(); });
    MapNotify(kSelectionSetsId, CBN_SELCHANGE, [this] { OnSelectionSet(); });
    MapNotify(kListId, LBN_DBLCLK, [this] { OnOK(); });
}

gui::ListBox* SelectObjectsDlg::GetList() const { return GetControl<gui::ListBox>(kListId); }

// The low word of wParam is the control's id, so returning here keeps the notifications of that
// control from reaching the base class.
bool SelectObjectsDlg::OnCommand(uint64_t wParam, int64_t lParam)
{
    // The check box that cannot be used does nothing, even when clicked.
    if (gui::LoWord(wParam) == kDisplaySubtreeId)
        return true;
    return gui::Dialog::OnCommand(wParam, lParam);
}

bool SelectObjectsDlg::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    SetDlgItemText(IDOK, m_ButtonText);
    SetWindowText(m_Caption);
    UpdateTypeChecks();
    // The list must be filled before anything can be marked: the marking further down looks
    // objects up among the items, so one that Listable rejected is not marked.
    FillList();
    if (gui::Window* filter = GetDlgItem(kFilterId))
        filter->SetFocus();
    if (auto* sets = GetControl<gui::ComboBox>(kSelectionSetsId))
        if (auto* sel = g_WorldSg ? dynamic_cast<SelectionManager*>(&g_WorldSg->GetSelectionManager()) : nullptr)
            for (int i = 0; i < sel->GetNumNamedSelections(); ++i)
                sets->AddString(sel->GetNamedSelectionName(i));
    if (auto* box = GetControl<gui::Button>(kCaseSensitiveId))
        box->SetCheck(Shared().caseSensitive ? BST_CHECKED : BST_UNCHECKED);
    m_Result.clear();
    // Works on a copy, so the objects selected in the level are added without changing the
    // caller's m_Preselect.
    std::vector<ObjectClass*> marked = m_Preselect;
    if (m_MarkSelected)
        if (gui::ListBox* list = GetList())
            for (int i = 0; i < list->GetCount(); ++i)
                if (ObjectClass* o = ItemObject(*list, i); o && o->IsSelected())
                    marked.push_back(o);
    MarkObjects(marked);
    m_SelectionChanged = false;
    return false;   // the focus is on the filter
}

void SelectObjectsDlg::OnOK()
{
    m_Result.clear();
    m_SelectionChanged = false;
    if (gui::ListBox* list = GetList())
        for (int i = 0; i < list->GetCount(); ++i)
            if (list->GetSel(i))
                if (ObjectClass* o = ItemObject(*list, i)) {
                    m_Result.push_back(o);
                    // Notes only additions: with A and B selected in the level, choosing A alone
                    // leaves the flag false, while choosing A and C sets it.
                    m_SelectionChanged |= !o->IsSelected();
                }
    EndDialog(IDOK);
}

// Entities have two rows in kTypes, told apart by kind; one that is no IRenderEntity falls under
// the non-actors. Other classes keep kind -1, which is what their rows hold.
int SelectObjectsDlg::TypeIndexOf(const ObjectClass* object)
{
    const uint32_t id = object->GetClassID();
    int kind = -1;
    if (id == OBJ_CLASSID_ENTITY) {
        const auto* entity = dynamic_cast<const IRenderEntity*>(object);
        kind = entity && entity->IsActor() ? 1 : 0;
    }
    for (int i = 0; i < kTypeCount; ++i)
        if (kTypes[size_t(i)].classId == id && kTypes[size_t(i)].entityKind == kind)
            return i;
    return -1;
}

// The frozen and hidden tests come first and hold in each mode. After them a class restriction
// decides alone, without the type switches; those count only when m_OnlyClassID is -1, and an
// object of a class without a switch is then listed.
bool SelectObjectsDlg::Listable(const ObjectClass* object) const
{
    if (!object)
        return false;
    if (m_SkipFrozen && (object->IsFrozen() || LayerFlag(object, LAYER_FROZEN)))
        return false;
    if (m_SkipHidden && (object->IsHidden() || LayerFlag(object, LAYER_HIDDEN)))
        return false;
    if (m_OnlyClassID != -1) {
        if (object->GetClassID() != uint32_t(m_OnlyClassID))
            return false;
        // The kind matters only for entities; for another class the matching id is enough.
        if (m_OnlyEntityKind == -1 || object->GetClassID() != OBJ_CLASSID_ENTITY)
            return true;
        const auto* entity = dynamic_cast<const IRenderEntity*>(object);
        return (entity && entity->IsActor() ? 1 : 0) == m_OnlyEntityKind;
    }
    const int type = TypeIndexOf(object);
    return type < 0 || Shared().types[size_t(type)];
}

void SelectObjectsDlg::AddObjects(const std::vector<ObjectClass*>& objects)
{
    gui::ListBox* list = GetList();
    if (!list)
        return;
    // In the list's order first, so that each item goes to the end of the sorted list.
    std::vector<ObjectClass*> sorted = objects;
    // A stable sort keeps objects of equal name in the order they were gathered.
    std::stable_sort(sorted.begin(), sorted.end(), [](const ObjectClass* a, const ObjectClass* b) {
        return gui::ItemList::CompareNoCase(a->GetName(), b->GetName()) < 0;
    });
    for (ObjectClass* o : sorted) {
        const int index = list->AddString(o->GetName());
        // The list is sorted, so the data must go to the index AddString returned, not to a
        // running counter. A negative index means the item was not added.
        if (index >= 0)
            list->SetItemData(index, reinterpret_cast<uint64_t>(o));
    }
}

void SelectObjectsDlg::FillList()
{
    gui::ListBox* list = GetList();
    if (!list)
        return;
    // The selected objects are collected before ResetContent, which discards the items and their
    // data. An object that drops out of the list here loses its selection, and listing it again
    // later does not bring it back.
    std::vector<ObjectClass*> kept;
    for (int i = 0; i < list->GetCount(); ++i)
        if (list->GetSel(i))
            kept.push_back(ItemObject(*list, i));
    list->ResetContent();
    std::vector<ObjectClass*> listed;
    // A caller's list replaces the World entirely: it passes through Listable, type switches
    // included, but m_Exclude is not applied to it.
    if (m_Objects) {
        for (ObjectClass* o : *m_Objects)
            if (Listable(o))
                listed.push_back(o);
    } else if (g_WorldSg) {
        for (uint32_t id : kWorldOrder) {
            if (m_OnlyClassID != -1 && uint32_t(m_OnlyClassID) != id)
                continue;
            // A class restriction still needs the class's switch (class 6: the switch of each kind).
            const bool walked = std::any_of(kTypes.begin(), kTypes.end(), [id](const TypeSwitch& t) { return t.classId == id; });
            bool on = !walked;
            // One switch that is on is enough to walk the class: with "Actors" off and "Entitys"
            // on, the entity list is still walked and the actors are dropped one by one below.
            for (int i = 0; i < kTypeCount; ++i)
                on |= kTypes[size_t(i)].classId == id && Shared().types[size_t(i)];
            if (!on)
                continue;
            g_WorldSg->ForEachInList(id, [&](ObjectClass* o) {
                if (Contains(m_Exclude, o) || !Listable(o))
                    return;
                // Listable skips the switches under a class restriction, so they are tested here
                // again. Restricted to entities with "Actors" off, an actor passes Listable but
                // stops here.
                const int type = TypeIndexOf(o);
                if (type >= 0 && !Shared().types[size_t(type)])
                    return;
                listed.push_back(o);
            });
        }
    }
    AddObjects(listed);
    SelectObjectsInList(kept);
}

// Only adds to the selection. A caller that wants exactly these objects has to clear the list
// first, as OnSelectionSet does; after a refill the list starts out unselected.
void SelectObjectsDlg::SelectObjectsInList(const std::vector<ObjectClass*>& objects)
{
    gui::ListBox* list = GetList();
    if (!list || objects.empty())
        return;
    for (int i = 0; i < list->GetCount(); ++i)
        if (Contains(objects, ItemObject(*list, i)))
            list->SetSel(i, true);
}

// Selects like SelectObjectsInList, but also scrolls the topmost marked item to the top of the
// view.
void SelectObjectsDlg::MarkObjects(const std::vector<ObjectClass*>& objects)
{
    gui::ListBox* list = GetList();
    if (!list || objects.empty())
        return;
    int first = -1;
    for (int i = 0; i < list->GetCount(); ++i)
        if (Contains(objects, ItemObject(*list, i))) {
            list->SetSel(i, true);
            if (first < 0)
                first = i;
        }
    if (first >= 0)
        list->SetTopIndex(first);
}

void SelectObjectsDlg::OnFilterChanged()
{
    gui::ListBox* list = GetList();
    gui::Window* edit = GetDlgItem(kFilterId);
    if (!list || !edit)
        return;
    std::string pattern = edit->GetWindowText();
    if (pattern.size() > kMaxFilter)
        pattern.resize(kMaxFilter);
    if (pattern.empty())
        return;
    if (pattern == "*") {
        list->SetSel(-1, true);
        return;
    }
    // From here on the text replaces the selection, including what was picked by hand. An empty
    // text has already returned, so front() below has a character to read.
    list->SetSel(-1, false);
    const bool exact = Shared().caseSensitive;
    if (!exact)
        pattern = Lowered(std::move(pattern));
    // Only the first star is special. With case ignored, "*Gate" becomes the word "gate" and finds
    // "MainGate01" anywhere in the name, while "Main" must stand at its beginning; "**" looks for
    // names that hold a star.
    const bool anywhere = pattern.front() == '*';
    const std::string word = anywhere ? pattern.substr(1) : pattern;
    for (int i = 0; i < list->GetCount(); ++i) {
        std::string name = list->GetText(i);
        if (name.empty())
            continue;
        if (!exact)
            name = Lowered(std::move(name));
        // A name shorter than the word is no error: compare stops at the name's end and reports a
        // difference.
        const bool match = anywhere ? name.find(word) != std::string::npos : name.compare(0, word.size(), word) == 0;
        if (match)
            list->SetSel(i, true);
    }
}

void SelectObjectsDlg::OnSelectionSet()
{
    auto* sets = GetControl<gui::ComboBox>(kSelectionSetsId);
    gui::ListBox* list = GetList();
    auto* sel = g_WorldSg ? dynamic_cast<SelectionManager*>(&g_WorldSg->GetSelectionManager()) : nullptr;
    if (!sets || !list || !sel || sets->GetCurSel() < 0)
        return;
    // The set is found again by its name, ignoring case, rather than by its position in the
    // drop-down list.
    const std::string chosen = sets->GetLBText(sets->GetCurSel());
    const SelectionManager::NamedSelection* named = nullptr;
    for (int i = 0; i < sel->GetNumNamedSelections() && !named; ++i)
        if (strcasecmp(sel->GetNamedSelectionName(i), chosen.c_str()) == 0)
            named = sel->FindNamedSelection(sel->GetNamedSelectionName(i));
    if (!named)
        return;
    // Cleared only once the set is known, so an unknown name leaves the selection as it was.
    // Members that are not listed at the moment are passed over.
    list->SetSel(-1, false);
    std::vector<ObjectClass*> members;
    for (const SelectionManager::NamedEntry& entry : named->entries)
        if (entry.object)
            members.push_back(entry.object);
    SelectObjectsInList(members);
}

void SelectObjectsDlg::UpdateTypeChecks()
{
    for (int i = 0; i < kTypeCount; ++i)
        if (auto* box = GetControl<gui::Button>(kTypes[size_t(i)].controlId))
            box->SetCheck(Shared().types[size_t(i)] ? BST_CHECKED : BST_UNCHECKED);
}

// The shared switch is flipped without reading the check box; the boxes are then redrawn from the
// switches, which keeps the two in step.
void SelectObjectsDlg::ToggleType(int index)
{
    if (index < 0 || index >= kTypeCount)
        return;
    Shared().types[size_t(index)] = !Shared().types[size_t(index)];
    UpdateTypeChecks();
    FillList();
}

void SelectObjectsDlg::SetAllTypes(int mode)
{
    // All switches change before the single refill, so the list is rebuilt once and not once for
    // each type.
    for (bool& on : Shared().types)
        on = mode == 2 ? !on : mode == 1;
    UpdateTypeChecks();
    FillList();
}

// The hidden and frozen tests keep their defaults, so such objects are not offered. The list
// allows several choices; the first in list order is returned.
ObjectClass* ChooseObject(uint32_t classId, int entityKind)
{
    SelectObjectsDlg dlg(nullptr);
    dlg.m_OnlyClassID = int(classId);
    dlg.m_OnlyEntityKind = entityKind;
    if (dlg.DoModal() != IDOK || dlg.m_Result.empty())
        return nullptr;
    return dlg.m_Result.front();
}

// The name is copied out, so the result does not depend on the object living on.
std::optional<std::string> ChooseObjectName(uint32_t classId)
{
    ObjectClass* chosen = ChooseObject(classId);
    return chosen ? std::optional<std::string>(chosen->GetName()) : std::nullopt;
}

// Caption and button text must not be null, since they are assigned to strings. The objects are
// copied into the dialog, so the caller's vector stays unchanged.
std::vector<ObjectClass*> ChooseAmongObjects(const char* caption, const char* button, const std::vector<ObjectClass*>& objects)
{
    SelectObjectsDlg dlg(nullptr);
    dlg.m_Caption = caption;
    dlg.m_ButtonText = button;
    dlg.m_Objects = objects;
    dlg.m_SkipHidden = dlg.m_SkipFrozen = false;
    if (dlg.DoModal() != IDOK)
        return {};
    return dlg.m_Result;
}

} // namespace Zint
