/*
 * Collects custom parameter input in three dialogs and applies it to the selected visibility
 * areas, brushes or entities. The dialogs for areas and brushes only leave the user's choices in
 * their members, and the free functions AddVisAreaCustomParam and ChangeBrushesCustomParam take
 * such values as arguments. The entity dialog applies its change itself, to the entities it
 * gathered when it opened. Area and brush changes go through one undo record that lists its
 * targets before anything is written, while entity changes are written directly and recorded one
 * by one inside an undo group. Entity parameter names and brush kind names are compared without
 * regard to case.
 */
#include "Dialogs/CustomParamDialogs.h"

#include "Dialogs/EditorDialogTemplates.h"
#include "Shell/EditorView.h"
#include "Shell/QuorinDoc.h"

#include "Kernel/FourCC.h"
#include "Platform/ui/ComboBox.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/Edit.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"
#include "Platform/win32/MessageBox.h"
#include "Undo/UndoInterface.h"
#include "World/Brushes/BrushCustomParams.h"
#include "World/Brushes/Brush.h"
#include "World/Objects/EntityObject.h"
#include "World/Objects/EntityParamUndo.h"
#include "World/Tools/ObjectEdit.h"
#include "World/Visibility/VisAreaObject.h"
#include "World/World.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>

namespace Zint {

namespace {

using Decl = ITemplateManager::Declaration;

uint32_t ControlId(uint64_t wParam) { return uint32_t(wParam & 0xFFFF); }
uint32_t NotifyCode(uint64_t wParam) { return uint32_t((wParam >> 16) & 0xFFFF); }

// The first test is a range, so it depends on the order of the enum: any type numbered between
// T_FLOAT and T_STRING is offered too.
bool IsOfferedType(int32_t type)
{
    return (type >= ITemplateManager::T_FLOAT && type <= ITemplateManager::T_STRING) ||
           type == ITemplateManager::T_TEXTSELECT || type == ITemplateManager::T_OBJECTNAME ||
           type == ITemplateManager::T_TEXTSELECTSTRING;
}

// Parameters of these types keep their value in the declaration's text member; the others use the
// value array.
bool IsTextParam(int32_t type)
{
    return type == ITemplateManager::T_STRING || type == ITemplateManager::T_FILE || type == ITemplateManager::T_OBJECTNAME;
}

// Returns the first match, or null. The pointer leads into the entity's own parameter container,
// so it must not be kept across a change to that container.
Decl* FindParamNoCase(EntityObject& entity, const std::string& name)
{
    for (Decl& d : entity.GetParams().m_Params)
        if (strcasecmp(d.name.GetText(), name.c_str()) == 0)
            return &d;
    return nullptr;
}

// Gives the text that the entity dialog shows and compares. Floats get six decimals, so 0.5 reads
// "0.500000", and two floats that differ only beyond the sixth decimal count as equal. The buffer
// is large enough even for the largest float, which needs 39 digits before the point.
std::string ValueText(const Decl& d)
{
    char text[64];
    switch (d.Decl) {
    case ITemplateManager::T_FLOAT:
        std::snprintf(text, sizeof text, "%f", double(d.GetFloat(0)));
        return text;
    case ITemplateManager::T_BOOL:
        return d.value[0] != 0 ? "true" : "false";
    default:
        if (IsTextParam(d.Decl))
            return d.text;
        std::snprintf(text, sizeof text, "%d", d.GetInt());
        return text;
    }
}

void RedrawAndNotify(World& world)
{
    world.GetSelectionManager().NotifyListeners();
    RedrawEditorView();
}

// ---- undo records ----

class AddVisAreaParamUndo : public IUndoInterface {
public:
    // The caller fills m_Areas after construction, and only with areas that lack the key. Undo can
    // therefore remove by key without taking away a parameter that was there before the step.
    AddVisAreaParamUndo(World& world, const VisAreaParamRecord& record) : m_World(world), m_Record(record) {}
    const char* GetName() override { return "Add Custom Param"; }
    void Undo() override
    {
        for (VisAreaObject* area : m_Areas)
            area->RemoveCustomParamByKey(m_Record.key);
        RedrawAndNotify(m_World);
    }
    void Redo() override
    {
        // The key is looked up again on each run, so an area that has gained it meanwhile does not
        // get a second one.
        for (VisAreaObject* area : m_Areas)
            if (!area->FindCustomParam(m_Record.key))
                area->AddCustomParam(m_Record);
        RedrawAndNotify(m_World);
    }

    World& m_World;
    VisAreaParamRecord m_Record;
    std::vector<VisAreaObject*> m_Areas;
};

// Holds one new text for all blocks but an old text for each, so Undo can give back values that
// differed. Entries whose life token has expired are skipped in both directions, because their raw
// block pointer must no longer be used.
class BrushParamTextUndo : public IUndoInterface {
public:
    struct Entry {
        IBrushCustomParams* block;
        std::weak_ptr<void> life;
        std::string before;
    };
    BrushParamTextUndo(World& world, std::string key, std::string after)
        : m_World(world), m_Key(std::move(key)), m_After(std::move(after))
    {
    }
    const char* GetName() override { return "Change custom params"; }
    void Undo() override
    {
        for (Entry& e : m_Entries)
            if (!e.life.expired())
                e.block->SetPropertyText(m_Key.c_str(), e.before.c_str());
        RedrawAndNotify(m_World);
    }
    void Redo() override
    {
        for (Entry& e : m_Entries)
            if (!e.life.expired())
                e.block->SetPropertyText(m_Key.c_str(), m_After.c_str());
        RedrawAndNotify(m_World);
    }

    World& m_World;
    std::string m_Key, m_After;
    std::vector<Entry> m_Entries;
};

} // namespace

// ---- AddCustomParamDlg ----

AddCustomParamDlg::AddCustomParamDlg(gui::Window* parent) : gui::Dialog(IDD_ADD_CUSTOM_PARAM, parent)
{
    RegisterEditorDialogTemplates();
}

bool AddCustomParamDlg::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    if (auto* edit = GetControl<gui::Edit>(kName)) {
        // The preset name is cut to the same length the field is limited to, as OnOK does again
        // when reading it back.
        edit->SetLimitText(kMaxName);
        edit->SetWindowText(m_ParamName.substr(0, kMaxName));
    }
    if (auto* s = GetControl<gui::Button>(kString))
        s->SetCheck(1);
    if (auto* n = GetControl<gui::Button>(kKindName))
        n->SetCheck(1);
    // These must agree with the two buttons checked above: a dialog confirmed without a click
    // reports a string of kind 0, whatever the members held before.
    m_ParamType = 0;
    m_StringKind = 0;
    EnableStringKinds(true);
    return true;
}

// The three kind buttons have a meaning only for strings, so they are greyed while another type is
// chosen.
void AddCustomParamDlg::EnableStringKinds(bool on)
{
    for (uint32_t id : {kKindName, kKindTexture, kKindZone})
        if (gui::Window* w = GetDlgItem(id))
            w->EnableWindow(on);
}

// Clicks are turned into numbers at once, so OnOK needs to read only the name. The types are 0
// string, 1 int, 2 float and 3 bool, which is not the order of the cases. Choosing another type
// disables the string kinds but leaves m_StringKind at its last value.
bool AddCustomParamDlg::OnCommand(uint64_t wParam, int64_t lParam)
{
    if (NotifyCode(wParam) == BN_CLICKED) {
        switch (ControlId(wParam)) {
        case kString: m_ParamType = 0; EnableStringKinds(true); return true;
        case kInt: m_ParamType = 1; EnableStringKinds(false); return true;
        case kBool: m_ParamType = 3; EnableStringKinds(false); return true;
        case kFloat: m_ParamType = 2; EnableStringKinds(false); return true;
        case kKindName: m_StringKind = 0; return true;
        case kKindTexture: m_StringKind = 1; return true;
        case kKindZone: m_StringKind = 2; return true;
        default: break;
        }
    }
    return gui::Dialog::OnCommand(wParam, lParam);
}

void AddCustomParamDlg::OnOK()
{
    // The text is read before the base class gets to end the dialog.
    m_ParamName = GetDlgItemText(kName).substr(0, kMaxName);
    gui::Dialog::OnOK();
}

// ---- BrushChangeCustomParamDlg ----

BrushChangeCustomParamDlg::BrushChangeCustomParamDlg(gui::Window* parent) : gui::Dialog(IDD_BRUSH_CUSTOM_PARAM, parent)
{
    RegisterEditorDialogTemplates();
}

bool BrushChangeCustomParamDlg::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    auto* kinds = GetControl<gui::ComboBox>(kKind);
    if (!kinds)
        return true;
    // FillKeys hands the list position back as the kind index, so the entries have to stay in the
    // order they are added here.
    for (int i = 0; i < GetCustomParamsKindCount(); ++i)
        kinds->AddString(GetCustomParamsKindName(i));
    if (auto* value = GetControl<gui::Edit>(kValue))
        value->SetLimitText(kMaxValue);
    return true;
}

// Rebuilds the key list for the chosen kind. It runs only when the kind's selection changes, so
// the list gets no entries from here until a kind has been picked.
void BrushChangeCustomParamDlg::FillKeys()
{
    auto* kinds = GetControl<gui::ComboBox>(kKind);
    auto* keys = GetControl<gui::ComboBox>(kKey);
    if (!kinds || !keys)
        return;
    keys->ResetContent();
    std::vector<std::string> names;
    GetCustomParamsPropertyNames(kinds->GetCurSel(), names);
    for (const std::string& n : names)
        keys->AddString(n);
}

bool BrushChangeCustomParamDlg::OnCommand(uint64_t wParam, int64_t lParam)
{
    if (ControlId(wParam) == kKind && NotifyCode(wParam) == CBN_SELCHANGE) {
        FillKeys();
        return true;
    }
    return gui::Dialog::OnCommand(wParam, lParam);
}

void BrushChangeCustomParamDlg::OnOK()
{
    m_KindName = GetDlgItemText(kKind);
    // Without a kind, key and value keep what they held; ChangeBrushesCustomParam does nothing for
    // an empty kind name.
    if (!m_KindName.empty()) {
        m_Key = GetDlgItemText(kKey);
        m_ValueText = GetDlgItemText(kValue).substr(0, kMaxValue);
    }
    gui::Dialog::OnOK();
}

// ---- CChangeEntityCustomParamsDialog ----

CChangeEntityCustomParamsDialog::CChangeEntityCustomParamsDialog(World& world, gui::Window* parent)
    : gui::Dialog(IDD_ENTITY_CUSTOM_PARAMS, parent), m_World(world)
{
    RegisterEditorDialogTemplates();
}

bool CChangeEntityCustomParamsDialog::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    // The entities are gathered once, here, and the later lookups and the change work on this
    // list. It is empty when the selection holds anything but entities, and then no names are
    // offered.
    m_Entities = SelectedEntitiesOnly(m_World);
    if (auto* params = GetControl<gui::ComboBox>(kParam))
        for (const std::string& name : CommonEntityParamNames(m_Entities))
            params->AddString(name);
    return true;
}

bool CChangeEntityCustomParamsDialog::OnCommand(uint64_t wParam, int64_t lParam)
{
    const uint32_t id = ControlId(wParam), code = NotifyCode(wParam);
    if (id == kParam && code == CBN_SELCHANGE) {
        // The value field goes blank when the entities disagree, so a blank field does not mean
        // that their values are empty.
        m_ValueText = CommonEntityParamValue(m_Entities, GetDlgItemText(kParam));
        SetDlgItemText(kValue, m_ValueText);
        return true;
    }
    if (id == kChange && code == BN_CLICKED) {
        OnChange();
        return true;
    }
    return gui::Dialog::OnCommand(wParam, lParam);
}

// An empty name is ignored and the dialog stays open. A refused bool text, such as "yes", shows
// the message and also leaves it open, so the user can correct the value; only success ends it
// with IDOK.
void CChangeEntityCustomParamsDialog::OnChange()
{
    const std::string name = GetDlgItemText(kParam);
    m_ValueText = GetDlgItemText(kValue);
    if (name.empty())
        return;
    const bool done = SetEntitiesParam(m_Entities, name, m_ValueText);
    // One undo step; the pages of the selection show the new values.
    MarkLevelChanged();
    m_World.GetSelectionManager().NotifyListeners();
    if (!done) {
        gui::MessageBox("Incorrect bool param", "Error", MB_ICONERROR);
        return;
    }
    EndDialog(IDOK);
}

// ---- what the dialogs apply ----

int AddVisAreaCustomParam(World& world, const std::string& name, int type, int stringKind)
{
    if (name.empty())
        return 0;
    VisAreaParamRecord record;
    // Areas know a parameter by this code and not by its name, so the test for an existing one
    // below compares codes.
    record.key = StringToFourCC(name.c_str());
    record.type = uint16_t(type);
    record.editKind = uint16_t(stringKind);
    auto undo = std::make_unique<AddVisAreaParamUndo>(world, record);
    // Areas that already have the key are passed over and keep their present parameter.
    for (ObjectClass* o : SelectedObjects(world.GetSelectionManager()))
        if (auto* area = dynamic_cast<VisAreaObject*>(o); area && o->GetClassID() == OBJ_CLASSID_VISAREA &&
                                                           !area->FindCustomParam(record.key))
            undo->m_Areas.push_back(area);
    // Counted before release() gives the record away. With no area to change, nothing is pushed
    // and the unique_ptr frees the record.
    const int count = int(undo->m_Areas.size());
    if (count == 0) {
        world.GetSelectionManager().NotifyListeners();
        return 0;
    }
    DoAndPushUndo(undo.release());
    return count;
}

// Sets the text of one property in each block of the given kind on the selected brushes. The
// result counts blocks, not brushes: two brushes with two matching blocks each give 4. An empty
// value text is accepted, an empty kind or key is not.
int ChangeBrushesCustomParam(World& world, const std::string& kindName, const std::string& key,
                             const std::string& valueText)
{
    if (kindName.empty() || key.empty())
        return 0;
    auto undo = std::make_unique<BrushParamTextUndo>(world, key, valueText);
    for (ObjectClass* o : SelectedObjects(world.GetSelectionManager())) {
        auto* brush = dynamic_cast<WorldBrush*>(o);
        // The null test in the loop condition passes over selected objects that are not brushes.
        for (int i = 0; brush && i < brush->GetNumCustomParams(); ++i) {
            IBrushCustomParams* block = brush->GetCustomParamsAt(i);
            // The old text and the life token are taken now, before Redo writes the new text for
            // the first time.
            if (block && strcasecmp(block->GetTypeName(), kindName.c_str()) == 0)
                undo->m_Entries.push_back({block, block->GetLifeToken(), block->GetPropertyText(key.c_str())});
        }
    }
    const int count = int(undo->m_Entries.size());
    if (count > 0)
        DoAndPushUndo(undo.release());
    return count;
}

// All or nothing: three entities and one brush give an empty list, not three entities, so the
// dialog never changes just part of a mixed selection.
std::vector<EntityObject*> SelectedEntitiesOnly(World& world)
{
    std::vector<EntityObject*> out;
    for (ObjectClass* o : SelectedObjects(world.GetSelectionManager())) {
        auto* e = dynamic_cast<EntityObject*>(o);
        if (!e || o->GetClassID() != OBJ_CLASSID_ENTITY)
            return {};
        out.push_back(e);
    }
    return out;
}

// Offers a name only if each entity has it with the same type, so one text can be applied to all
// of them. With "Health" on the first entity and "health" on the second, both of one type, the
// list gets "Health" once: the first spelling met stays.
std::vector<std::string> CommonEntityParamNames(const std::vector<EntityObject*>& entities)
{
    std::vector<std::string> names;
    for (EntityObject* e : entities)
        for (const Decl& d : e->GetParams().m_Params) {
            if (!IsOfferedType(d.Decl))
                continue;
            const std::string name = d.name.GetText();
            const bool everywhere = std::all_of(entities.begin(), entities.end(), [&](EntityObject* other) {
                const Decl* p = FindParamNoCase(*other, name);
                return p && p->Decl == d.Decl;
            });
            // Without this test a shared name would be added again for each further entity.
            const bool listed = std::any_of(names.begin(), names.end(),
                                            [&](const std::string& n) { return strcasecmp(n.c_str(), name.c_str()) == 0; });
            if (everywhere && !listed)
                names.push_back(name);
        }
    // This order does regard case: "Zone" comes before "armor".
    std::sort(names.begin(), names.end());
    return names;
}

// An entity without the parameter counts as having empty text. Values "1" and "1" give "1"; "1"
// and "2" give an empty string.
std::string CommonEntityParamValue(const std::vector<EntityObject*>& entities, const std::string& name)
{
    std::string common;
    // A flag is needed because empty text is itself a valid first value and cannot mark the start.
    bool first = true;
    for (EntityObject* e : entities) {
        const Decl* d = FindParamNoCase(*e, name);
        const std::string text = d ? ValueText(*d) : std::string();
        if (!first && text != common)
            return {};
        common = text;
        first = false;
    }
    return common;
}

namespace {

// Works through the entities in order, skipping those without the parameter. The first bool that
// gets an unknown text ends the loop with false; entities handled before it keep their new value
// and their undo record.
bool SetEntitiesParamValues(const std::vector<EntityObject*>& entities, const std::string& name, const std::string& text)
{
    for (EntityObject* e : entities) {
        Decl* d = FindParamNoCase(*e, name);
        if (!d)
            continue;
        // A full copy, needed both to detect a change and as the old state of the undo record.
        const Decl before = *d;
        switch (d->Decl) {
        case ITemplateManager::T_FLOAT:
            d->SetFloat(0, float(std::atof(text.c_str())));
            break;
        case ITemplateManager::T_BOOL:
            // The words are accepted in any case, the digits only exactly: "TRUE" and "1" set,
            // "False" and "0" clear. Any other text returns before the value is touched.
            if (strcasecmp(text.c_str(), "true") == 0 || text == "1")
                d->value[0] = 1;
            else if (strcasecmp(text.c_str(), "false") == 0 || text == "0")
                d->value[0] = 0;
            else
                return false;
            break;
        default:
            // Numbers are read leniently: atoi turns "12abc" into 12 and "abc" into 0, and atof
            // above treats floats likewise, so only bools can be refused.
            if (IsTextParam(d->Decl))
                d->text = text;
            else
                d->value[0] = uint32_t(std::atoi(text.c_str()));
            break;
        }
        // Unchanged entities leave no record: entering "0.5" where the value is already 0.5 pushes
        // nothing.
        if (d->text != before.text || std::memcmp(d->value, before.value, sizeof d->value) != 0)
            PushTemplateParamUndo(*e, before, *d);
    }
    return true;
}

} // namespace

bool SetEntitiesParam(const std::vector<EntityObject*>& entities, const std::string& name, const std::string& text)
{
    // The entities' changes are one undo step (each entity's parameter found again by name).
    BeginUndoGroup("Change entity params");
    // The loop sits in its own function so that its early return on a bad bool still comes back
    // here and the group is always closed. Telling the selection's listeners is left to the
    // caller.
    const bool done = SetEntitiesParamValues(entities, name, text);
    EndUndoGroup();
    RedrawEditorView();
    return done;
}

} // namespace Zint
