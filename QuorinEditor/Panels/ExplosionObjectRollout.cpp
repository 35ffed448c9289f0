/*
 * Lists an explosion's parts, shows the selected part's values in a property grid and records
 * additions, removals and edits as undo steps. The table kPartRows drives both directions: filling
 * walks it in order, and applying an edit finds the row by id and uses its kind to reach the
 * member. A list item carries its part's index, so the list selection decides which part the grid
 * shows and which one an edit changes. The page and the undo records resolve their reference to
 * the explosion at each use and do nothing when it yields none.
 */
#include "Panels/ExplosionObjectRollout.h"

#include "Panels/AreaPageTemplates.h"
#include "Panels/CommandPanelHost.h"
#include "Dialogs/EditorDialogTemplates.h"
#include "Panels/PropertyRollout.h"

#include "Dialogs/SelectObjectsDlg.h"
#include "Shell/EditorView.h"
#include "World/ObjectClass.h"
#include "World/SelectionManager.h"
#include "World/World.h"

#include "Kernel/FourCC.h"
#include "Kernel/Report.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/Message.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"
#include "Platform/ui/Styles.h"
#include "Platform/win32/MessageBox.h"

#include <optional>
#include <string>

namespace Zint {

namespace {

constexpr uint32_t kGridImages = 160;

// The kind decides which part of a grid record carries the value: intValue for Flag, List and Int,
// three floats for Vector, the first float for Float and the text for FourCC.
enum class PartKind { Flag, List, Vector, Float, Int, FourCC };

// Limits are floats for the Int rows too and are cast to int when the grid is filled. Flag and
// List rows leave them at 0 because their Add calls take no range.
struct PartRow {
    int id;
    const char* category;   // null: the unnamed one
    const char* label;
    PartKind kind;
    float minimum, maximum, step;
    uint32_t flag;           // Flag rows
    const char* choices;     // List rows
};

// Table order is display order, and the rows of one category must stand together, or its heading
// would appear twice. Ids are independent of the order but must be unique, since the first match
// wins. A new Float, Int, FourCC or Vector row also needs its id in the matching accessor below,
// because the result is dereferenced without a null check.
constexpr PartRow kPartRows[] = {
    {0, nullptr, "ShowPhysics", PartKind::Flag, 0, 0, 0, EXPLOSION_PART_DRAW_SHAPE, nullptr},
    {1, nullptr, "PhysicsEnabled", PartKind::Flag, 0, 0, 0, EXPLOSION_PART_PHYSICS, nullptr},
    {2, nullptr, "PhysicsType", PartKind::List, 0, 0, 0, 0, "Box|Sphere|Cylinder"},
    {3, nullptr, "Axis", PartKind::List, 0, 0, 0, 0, "X|Y|Z"},
    {4, nullptr, "Size", PartKind::Vector, 0.001f, 1000000, 0.001f, 0, nullptr},
    {5, nullptr, "Offset", PartKind::Vector, -1000000, 1000000, 0.001f, 0, nullptr},
    {11, nullptr, "Mass", PartKind::Float, 0, 1000, 0.001f, 0, nullptr},
    {12, nullptr, "Density", PartKind::Float, 0.01f, 1000, 0.001f, 0, nullptr},
    {7, "Explosion", "ShowForce", PartKind::Flag, 0, 0, 0, EXPLOSION_PART_DRAW_FORCE, nullptr},
    {13, "Explosion", "CanbeForced", PartKind::Flag, 0, 0, 0, EXPLOSION_PART_CAN_BE_FORCED, nullptr},
    {6, "Explosion", "ForceDirection", PartKind::Vector, -1, 1, 0.001f, 0, nullptr},
    {8, "Explosion", "ForceStrength", PartKind::Float, 0, 10000, 0.001f, 0, nullptr},
    {29, "Explosion", "DestroyForce", PartKind::Int, 0, 1000000, 0, 0, nullptr},
    {14, "Push", "MinPushForce", PartKind::Int, 0, 1000000, 0, 0, nullptr},
    {15, "Push", "PushForce", PartKind::Float, 0, 100000, 0.001f, 0, nullptr},
    {16, "Push", "RemoveForce", PartKind::Int, 0, 100000, 0, 0, nullptr},
    {9, "Effects", "ExplosionEffect", PartKind::FourCC, 0, 0, 0, 0, nullptr},
    {10, "Effects", "FireEffect", PartKind::FourCC, 0, 0, 0, 0, nullptr},
    {17, "Effects", "CastShadowMap", PartKind::Flag, 0, 0, 0, EXPLOSION_PART_CAST_SHADOW, nullptr},
    {18, "PhysicsProperties", "Erp", PartKind::Float, 0, 3, 0.001f, 0, nullptr},
    {19, "PhysicsProperties", "Bounce", PartKind::Float, 0, 3, 0.001f, 0, nullptr},
    {20, "PhysicsProperties", "BounceVel", PartKind::Float, 0, 1024, 0.001f, 0, nullptr},
    {21, "PhysicsProperties", "Friction", PartKind::Float, 0, 256000, 0.001f, 0, nullptr},
    {22, "PhysicsProperties", "DisableSteps", PartKind::Int, 0, 1024, 0, 0, nullptr},
    {23, "PhysicsProperties", "DisableLVel", PartKind::Float, 0, 1024, 0.001f, 0, nullptr},
    {24, "PhysicsProperties", "DisableAVel", PartKind::Float, 0, 1024, 0.001f, 0, nullptr},
    {25, "PhysicsProperties", "SweepEnabled", PartKind::Flag, 0, 0, 0, EXPLOSION_PART_SWEEP, nullptr},
    {26, "PhysicsProperties", "SweepRadius", PartKind::Float, 0.01f, 10240, 0.001f, 0, nullptr},
    {27, "PhysicsProperties", "SweepBounce", PartKind::Float, 0, 1024, 0.001f, 0, nullptr},
    {28, "PhysicsProperties", "SweepVelocity", PartKind::Float, 0, 1024, 0.001f, 0, nullptr},
};

// Gives null for an id that is not in the table, which makes ApplyExplosionPartRow leave the part
// unchanged.
const PartRow* FindRow(int id)
{
    for (const PartRow& row : kPartRows)
        if (row.id == id)
            return &row;
    return nullptr;
}

// The part's field of a row (const for a const part); null for a row of another kind.
template <class Part>
auto FloatField(Part& p, int id) -> decltype(&p.mass)
{
    // The return type is taken from mass, so a member added here must have the same type as mass.
    switch (id) {
    case 8: return &p.forceStrength;
    case 11: return &p.mass;
    case 12: return &p.density;
    case 15: return &p.pushForce;
    case 18: return &p.erp;
    case 19: return &p.bounce;
    case 20: return &p.bounceVel;
    case 21: return &p.friction;
    case 23: return &p.disableLVel;
    case 24: return &p.disableAVel;
    case 26: return &p.sweepRadius;
    case 27: return &p.sweepBounce;
    case 28: return &p.sweepVelocity;
    default: return nullptr;
    }
}

// Serves the Int rows and also the two FourCC rows, 9 and 10, whose codes are stored as integers.
// The members must share the type of removeForce.
template <class Part>
auto IntField(Part& p, int id) -> decltype(&p.removeForce)
{
    switch (id) {
    case 9: return &p.explosionEffect;
    case 10: return &p.fireEffect;
    case 14: return &p.minPushForce;
    case 16: return &p.removeForce;
    case 22: return &p.disableSteps;
    case 29: return &p.destroyForce;
    default: return nullptr;
    }
}

// Id 6, labelled "ForceDirection", maps to the member force; ids other than 4, 5 and 6 give null.
template <class Part>
auto VectorField(Part& p, int id) -> decltype(&p.size)
{
    return id == 4 ? &p.size : id == 5 ? &p.offset : id == 6 ? &p.force : nullptr;
}

// The value -1 stands for no effect and is shown as an empty text; ApplyExplosionPartRow turns an
// empty text back into -1.
std::string FourCCText(int32_t value)
{
    if (value == -1)
        return {};
    char text[8] = {};
    return FourCCToString(uint32_t(value), text, int(sizeof text));
}

// Null while there is no World, so callers have to check it.
ISelectionManager* WorldSelection() { return g_WorldSg ? &g_WorldSg->GetSelectionManager() : nullptr; }

} // namespace

void FillExplosionPartRows(CDeclPropertyList& grid, const ExplosionPart& part)
{
    // Starts as an empty text, which no row uses, so that even the first row, whose category is
    // null, opens a heading.
    const char* category = "";
    for (const PartRow& row : kPartRows) {
        // Equal pointers settle the common case. The text is compared as well because equal
        // literals need not share an address, and the null checks come first because a std::string
        // cannot be built from null. Rows 0 and 1 are both null, so one unnamed heading is added;
        // row 7 then opens "Explosion" and row 13 stays under it.
        if (row.category != category && (!row.category || !category || std::string(row.category) != category)) {
            grid.AddCategory(row.category);
            category = row.category;
        }
        switch (row.kind) {
        case PartKind::Flag: grid.AddBool(row.label, (part.flags & row.flag) != 0, row.id); break;
        case PartKind::List:
            // There are two List rows, so an id other than 2 means the axis. The stored number is
            // the position in the choices: type 1 is "Sphere".
            grid.AddList(row.label, row.id == 2 ? part.type : part.axis, row.choices, row.id);
            break;
        case PartKind::Vector: {
            const Vector3& v = *VectorField(part, row.id);
            const float values[3] = {v.x, v.y, v.z};
            // Of the rows made here, the vector rows are the ones marked live.
            if (DeclProperty* r = grid.AddVector3(row.label, values, row.id, row.minimum, row.maximum, row.step))
                r->live = 1;
            break;
        }
        case PartKind::Float:
            grid.AddFloat(row.label, *FloatField(part, row.id), row.id, row.minimum, row.maximum, row.step);
            break;
        case PartKind::Int:
            grid.AddInt(row.label, *IntField(part, row.id), row.id, int(row.minimum), int(row.maximum));
            break;
        case PartKind::FourCC: grid.AddString(row.label, FourCCText(*IntField(part, row.id)), row.id); break;
        }
    }
}

void ApplyExplosionPartRow(ExplosionPart& part, const DeclProperty& record)
{
    const PartRow* row = FindRow(record.id);
    if (!row)
        return;
    switch (row->kind) {
    case PartKind::Flag:
        // Sets or clears the row's own bit and keeps the other flags of the part.
        part.flags = record.intValue ? part.flags | row->flag : part.flags & ~row->flag;
        break;
    case PartKind::List: {
        // Both lists have three choices, so the index is held to 0 to 2 before it is narrowed to
        // 16 bits: -1 becomes 0 and 5 becomes 2.
        const uint16_t value = uint16_t(std::clamp(record.intValue, 0, 2));
        (row->id == 2 ? part.type : part.axis) = value;
        break;
    }
    case PartKind::Vector: {
        Vector3& v = *VectorField(part, row->id);
        v = Vector3(record.floatValue[0], record.floatValue[1], record.floatValue[2]);
        // Just the force direction is normalised, so (0, 0, 5) is stored as (0, 0, 1); size and
        // offset keep their lengths.
        if (row->id == 6)
            v.Normalize();
        break;
    }
    case PartKind::Float: *FloatField(part, row->id) = record.floatValue[0]; break;
    case PartKind::Int: *IntField(part, row->id) = record.intValue; break;
    case PartKind::FourCC:
        *IntField(part, row->id) = record.text.empty() ? -1 : int32_t(StringToFourCC(record.text.c_str()));
        break;
    }
}

// ---- ExplosionPartUndo ----

ExplosionPartUndo::ExplosionPartUndo(ExplosionObject& explosion, Kind kind, int index)
    : m_Explosion(&explosion), m_Kind(kind), m_Index(index)
{
}

const char* ExplosionPartUndo::GetName()
{
    switch (m_Kind) {
    case Add: return "Add Part";
    case Remove: return "Remove Part";
    default: return "Edit Part";
    }
}

// The cast gives null both when the reference yields null and when the object is not an explosion.
ExplosionObject* ExplosionPartUndo::Explosion() const { return dynamic_cast<ExplosionObject*>(m_Explosion.GetPtr()); }

// Copies the values but keeps the target's own object reference, so undoing an edit cannot change
// which brush the part belongs to.
void ExplosionPartUndo::CopyValues(ExplosionPart& to, const ExplosionPart& from)
{
    const ObjectRef object = to.object;
    to = from;
    to.object = object;
}

// Returns the held part to the index it was taken from. Without a held part nothing is inserted.
void ExplosionPartUndo::PutBack()
{
    if (ExplosionObject* explosion = Explosion(); explosion && m_Held)
        explosion->InsertPart(m_Index, std::move(m_Held));
}

// The part is kept in the record while it is out of the explosion, so PutBack can return the same
// part. The check on m_Held keeps a second call from replacing a part already held.
void ExplosionPartUndo::TakeOut()
{
    if (ExplosionObject* explosion = Explosion(); explosion && !m_Held)
        m_Held = explosion->TakePart(m_Index);
}

void ExplosionPartUndo::Undo() { Step(true); }
void ExplosionPartUndo::Redo() { Step(false); }

void ExplosionPartUndo::Step(bool undo)
{
    ExplosionObject* explosion = Explosion();
    if (!explosion)
        return;
    if (m_Kind == Edit) {
        // An edit is replayed by index, so the index is checked against the present number of
        // parts first.
        if (m_Index < explosion->GetNumParts())
            CopyValues(explosion->GetPart(m_Index), undo ? m_Before : m_After);
    } else if ((m_Kind == Add) == undo) {
        // Reached by undoing an addition and by redoing a removal; the other two cases, redoing an
        // addition and undoing a removal, put the part back. For a removal being redone, both
        // sides of the comparison are false and therefore equal.
        TakeOut();
    } else {
        PutBack();
    }
    // The explosion's pages show the parts as they are now.
    if (ISelectionManager* sel = WorldSelection())
        sel->NotifyListeners();
    RedrawEditorView();
}

// ---- ExplosionObjectRollout ----

ExplosionObjectRollout::ExplosionObjectRollout(ExplosionObject* explosion)
    : RolloutPanel(IDD_EXPLOSION_PARTS), m_Explosion(explosion)
{
    RegisterEditorDialogTemplates();
}

ExplosionObjectRollout::~ExplosionObjectRollout() = default;

ExplosionObject* ExplosionObjectRollout::GetExplosion() const
{
    return dynamic_cast<ExplosionObject*>(m_Explosion.GetPtr());
}

gui::ListBox* ExplosionObjectRollout::PartList() const { return GetControl<gui::ListBox>(kParts); }

void ExplosionObjectRollout::OnRolloutCreated() { FillList(0); }

// A running pick reports to this page, so it is cancelled before the page goes away.
void ExplosionObjectRollout::OnRolloutRemoved()
{
    m_Pick.Cancel();
    DropGrid();
}

void ExplosionObjectRollout::FillList(int select)
{
    gui::ListBox* list = PartList();
    ExplosionObject* explosion = GetExplosion();
    if (!list || !explosion)
        return;
    list->ResetContent();
    // Parts whose brush is gone are not listed; an item's value is its part's index.
    for (int i = 0; i < explosion->GetNumParts(); ++i)
        if (ObjectClass* brush = explosion->GetPart(i).object.GetPtr()) {
            // The data is needed because skipped parts shift the rows: with parts 0, 1 and 2 and
            // the brush of part 1 gone, the list rows 0 and 1 carry the indices 0 and 2.
            const int item = list->AddString(brush->GetName() ? brush->GetName() : "");
            list->SetItemData(item, uint64_t(i));
        }
    // Holds the selection to the last row, so asking for row 3 of three rows selects row 2. An
    // empty list gives -1, and ShowSelectedPart then just removes the old grid.
    list->SetCurSel(std::min(select, list->GetCount() - 1));
    ShowSelectedPart();
}

// The order matters: the open property change is closed first, then the edit in progress is ended
// while the grid still exists, then the window is destroyed, and the object is freed last.
void ExplosionObjectRollout::DropGrid()
{
    EndOpenPropertyChange();
    if (m_PropCtrl) {
        m_PropCtrl->GetGridCtrl().EndEdit();
        if (m_PropCtrl->GetGridCtrl().IsWindow())
            m_PropCtrl->GetGridCtrl().DestroyWindow();
        m_PropCtrl.reset();
    }
}

// Builds a new grid for the selected part instead of refilling the old one. With no selection the
// page is left without a grid.
void ExplosionObjectRollout::ShowSelectedPart()
{
    DropGrid();
    gui::ListBox* list = PartList();
    ExplosionObject* explosion = GetExplosion();
    const int item = list ? list->GetCurSel() : -1;
    if (!explosion || item < 0)
        return;
    const int index = int(list->GetItemData(item));
    // The index comes from the list, which may have been filled before the explosion's parts
    // changed.
    if (index < 0 || index >= explosion->GetNumParts())
        return;
    ZINT_ASSERT_TEXT(!m_PropCtrl, "m_PropCtrl==NULL");
    m_PropCtrl = std::make_unique<CPropertyCtrl>();
    CPropertyCtrl& grid = *m_PropCtrl;
    // The callback captures the page, which owns the grid. The handler finds the part again
    // through the list selection, so the grid must be rebuilt when the selection changes.
    BindGroupedChanges(grid, [this](CPropertyCtrl& ctrl, DeclProperty& record) { OnExplosionPartChanged(ctrl, record); },
                       &explosion->GetPart(index));
    FillExplosionPartRows(grid, explosion->GetPart(index));
    grid.SetCellColor(0xFAFAFA);
    grid.SetBackgroundColor(0xDCDCDC);
    // Leaves a margin of 3 on both sides: a client width of 300 gives a grid from 3 to 297. The
    // lower limit of 4 below keeps the rectangle at least 1 wide on a very narrow page.
    const int right = GetClientRect().Width() - 3;
    if (!grid.Create(gui::Rect{3, 135, std::max(right, 4), 460}, this, kGridId,
                     WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP)) {
        // The grid object is dropped when its window cannot be made, so no half-made grid stays in
        // m_PropCtrl.
        LogPrint("Failed to create propertyctrl");
        m_PropCtrl.reset();
        return;
    }
    grid.LoadImageList(kGridImages);
    grid.SetColumnWidth(0, 18);
    grid.SetColumnWidth(1, 85);
    grid.SetColumnWidth(2, 78);
    // Runs last, after the rows, the window, the images and the column widths are in place.
    grid.Populate();
}

void ExplosionObjectRollout::OnExplosionPartChanged(CPropertyCtrl& ctrl, DeclProperty& record)
{
    ExplosionObject* explosion = GetExplosion();
    gui::ListBox* list = PartList();
    const int item = list ? list->GetCurSel() : -1;
    const int index = item >= 0 ? int(list->GetItemData(item)) : -1;
    if (!explosion || index < 0 || index >= explosion->GetNumParts())
        return;
    ExplosionPart& part = explosion->GetPart(index);
    // The step takes the part's values on both sides of the change, so SetBefore must run before
    // ApplyExplosionPartRow and SetAfter after it. The part is already changed when the step is
    // pushed; pushing just records it.
    auto* step = new ExplosionPartUndo(*explosion, ExplosionPartUndo::Edit, index);
    step->SetBefore(part);
    ApplyExplosionPartRow(part, record);
    step->SetAfter(part);
    if (record.id == 6) {
        // The grid shows the direction as it was stored, normalised.
        record.floatValue[0] = part.force.x;
        record.floatValue[1] = part.force.y;
        record.floatValue[2] = part.force.z;
        ctrl.RefreshProperty(record);
    }
    // The steps of one spin drag make one undo step.
    RunPropertyChange(ctrl, record, [&] { PushUndo(step); });
    RedrawEditorView();
}

void ExplosionObjectRollout::AddPart(ObjectClass* object)
{
    ExplosionObject* explosion = GetExplosion();
    if (!explosion || !explosion->AddPart(object))
        return;
    // A new part is the last one, so its index is the count less one, for the undo record and for
    // the list item alike. The item is appended without a refill, so the selection and the open
    // grid stay as they are.
    PushUndo(new ExplosionPartUndo(*explosion, ExplosionPartUndo::Add, explosion->GetNumParts() - 1));
    if (gui::ListBox* list = PartList()) {
        const int item = list->AddString(object->GetName() ? object->GetName() : "");
        list->SetItemData(item, uint64_t(explosion->GetNumParts() - 1));
    }
    RedrawEditorView();
}

void ExplosionObjectRollout::ChooseParts()
{
    // Ends a running pick through the page's own cancel path, which also unticks the pick button.
    // The tool is passed as the sender because OnMessage ignores other senders.
    if (m_Pick.IsRunning())
        OnMessage(m_Pick.GetTool(), MSG_PICK_CANCELLED, 0, 0);
    ExplosionObject* explosion = GetExplosion();
    if (!explosion)
        return;
    SelectObjectsDlg dlg(nullptr);
    // Offers just brushes, but includes the hidden and frozen ones. The brushes of the present
    // parts are preselected below.
    dlg.m_OnlyClassID = OBJ_CLASSID_BRUSH;
    dlg.m_SkipHidden = false;
    dlg.m_SkipFrozen = false;
    for (int i = 0; i < explosion->GetNumParts(); ++i)
        if (ObjectClass* brush = explosion->GetPart(i).object.GetPtr())
            dlg.m_Preselect.push_back(brush);
    if (dlg.DoModal() != IDOK)
        return;
    // The explosion refuses brushes that are parts already.
    for (ObjectClass* object : dlg.m_Result)
        AddPart(object);
}

void ExplosionObjectRollout::RemoveSelectedPart()
{
    ExplosionObject* explosion = GetExplosion();
    gui::ListBox* list = PartList();
    const int item = list ? list->GetCurSel() : -1;
    if (!explosion || item < 0)
        return;
    if (gui::MessageBox("Remove part?", "QuorinEditor:", MB_ICONINFORMATION | MB_YESNO) != IDYES)
        return;
    // item is a row of the list and index a part of the explosion; the two differ once a part
    // without a brush is skipped.
    const int index = int(list->GetItemData(item));
    auto* record = new ExplosionPartUndo(*explosion, ExplosionPartUndo::Remove, index);
    if (index < 0 || index >= explosion->GetNumParts()) {
        // The record has not been pushed yet, so it is still this function's to delete.
        delete record;
        return;
    }
    // Redo performs the removal itself: it moves the part into the record, where a later undo
    // finds it. The record is pushed after that, so it already holds the part.
    record->Redo();
    PushUndo(record);
    // Selects the row that moved up into the removed one's place: removing row 1 of three shows
    // the former row 2, and removing the last row shows the one before it.
    FillList(item);
    RedrawEditorView();
}

void ExplosionObjectRollout::SaveScript()
{
    ExplosionObject* explosion = GetExplosion();
    // An explosion without parts ends here, before a file dialog is shown.
    if (!explosion || explosion->GetNumParts() == 0)
        return;
    gui::FileDialogRequest request;
    request.open = false;
    request.title = "Script to save";
    request.filter = "Zint VScript (*.zintvs)|*.zintvs||";
    request.defaultExt = "zintvs";
    request.flags = gui::OFN_OVERWRITEPROMPT | gui::OFN_HIDEREADONLY;
    if (!gui::RunFileDialog(request) || request.paths.empty() || request.paths.front().empty())
        return;
    if (!explosion->SaveParts(request.paths.front().c_str()))
        LogPrint("WARNING: Failed to save explosion script <%s>", request.paths.front().c_str());
}

bool ExplosionObjectRollout::OnCommand(uint64_t wParam, int64_t lParam)
{
    // The low word of wParam is the control's id and the high word the notification code.
    const uint32_t id = gui::LoWord(wParam), code = gui::HiWord(wParam);
    if (id == kParts && code == LBN_SELCHANGE) {
        ShowSelectedPart();
        return true;
    }
    if (code == BN_CLICKED)
        switch (id) {
        case kPick:
            // An earlier pick is stopped first in either case. If the click left the button
            // ticked, a new pick for brushes starts; if that fails, the tick is taken back so the
            // button matches the state.
            m_Pick.Cancel();
            if (IsPageChecked(*this, kPick) && !m_Pick.Begin(this, int(SELKIND_BRUSH)))
                SetPageCheck(*this, kPick, false);
            return true;
        case kList: ChooseParts(); return true;
        case kRemove: RemoveSelectedPart(); return true;
        case kSaveScript: SaveScript(); return true;
        default: break;
        }
    return RolloutPanel::OnCommand(wParam, lParam);
}

void ExplosionObjectRollout::OnMessage(void* sender, uint32_t message, uint32_t, uint32_t)
{
    if (!m_Pick.IsFrom(sender) || (message != MSG_PICK_CANCELLED && message != MSG_PICK_DONE))
        return;
    // The result is fetched before Cancel ends the pick. The part is added last, when the pick is
    // over and the button is cleared; a cancelled pick leaves picked null and adds nothing.
    ObjectClass* picked = message == MSG_PICK_DONE ? m_Pick.Finish() : nullptr;
    m_Pick.Cancel();
    SetPageCheck(*this, kPick, false);
    if (picked)
        AddPart(picked);
}

void RegisterExplosionPages()
{
    CommandPanelHost::RegisterRolloutPageKind("ExplosionObjectRollout", [](ObjectClass* object) -> std::unique_ptr<RolloutPanel> {
        // The factory may be given an object of another class; it then returns null instead of a
        // page.
        auto* explosion = dynamic_cast<ExplosionObject*>(object);
        return explosion ? std::make_unique<ExplosionObjectRollout>(explosion) : nullptr;
    });
}

} // namespace Zint
