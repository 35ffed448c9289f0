/*
 * Runs three property pages of one visibility area: its BSP statistics with a rebuild button, a
 * list of brushes that serve as doors or as forced objects, and the list of areas in its potential
 * visibility set. The pages hold the area by reference and resolve it again when they need it,
 * checking for null. Picks, the selection dialog and the buttons lead to adds and removes on the
 * area, run through ChangeVisAreaLists, which compares the lists before and after and pushes an
 * undo step if they differ. The list boxes are a separate copy, brought up to date after the area
 * has changed.
 */
#include "Panels/VisAreaRollouts.h"

#include "Panels/AreaPageTemplates.h"

#include "Dialogs/SelectObjectsDlg.h"

#include "World/SelectionManager.h"
#include "World/Visibility/VisAreaObject.h"
#include "World/World.h"

#include "Kernel/Report.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"
#include "Undo/UndoInterface.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace Zint {

namespace {

constexpr const char* kCaption = "QuorinEditor:";

bool Confirm(const char* question)
{
    // Only an explicit Yes counts as consent; any other result leaves the caller's data alone.
    return gui::MessageBox(question, kCaption, MB_ICONINFORMATION | MB_YESNO) == IDYES;
}

// List entries carry their object's handle: an object destroyed meanwhile is simply not found.
ObjectClass* EntryObject(const gui::ListBox& list, int index)
{
    // A negative index, such as LB_ERR from GetCurSel with nothing selected, yields null, so
    // callers can pass the selection straight in.
    return index < 0 ? nullptr : ObjectClass::FindByHandle(uint32_t(list.GetItemData(index)));
}

int AddEntry(gui::ListBox& list, ObjectClass* object)
{
    const int index = list.AddString(object->GetName());
    // AddString reports failure with a negative index, and then there is no row to carry the
    // handle. The handle goes to the returned index, not to the last row, because a sorted list
    // box may insert anywhere.
    if (index >= 0)
        list.SetItemData(index, object->GetHandle());
    return index;
}

// One area's doors, forced objects and potential visibility set before and after a page's change;
// undo and redo set the lists back through the area's own add and remove.
class VisAreaListsUndo final : public IUndoInterface {
public:
    // The before state is captured here, so the record must be constructed before the change runs.
    // The name is kept as a bare pointer and must outlive the record; the callers in this file
    // pass string literals.
    VisAreaListsUndo(VisAreaObject& area, const char* name) : m_Area(&area), m_Name(name), m_Before(Capture(area)) {}
    // Takes the after state and tells whether the step is worth keeping: false when the area can
    // no longer be resolved or all three lists are equal.
    bool CaptureAfter()
    {
        auto* area = dynamic_cast<VisAreaObject*>(m_Area.GetPtr());
        if (!area)
            return false;
        m_After = Capture(*area);
        // Vectors compare element by element in order, so the same doors in a different order also
        // count as a change.
        return m_After.doors != m_Before.doors || m_After.forced != m_Before.forced || m_After.pvs != m_Before.pvs;
    }
    const char* GetName() override { return m_Name; }
    void Undo() override { Apply(m_Before); }
    void Redo() override { Apply(m_After); }

private:
    struct Lists {
        std::vector<ObjectClass*> doors, forced, pvs;
    };
    // References that no longer resolve are dropped, so the captured lists hold no null entries.
    static std::vector<ObjectClass*> Targets(const std::vector<ObjectRef>& refs)
    {
        std::vector<ObjectClass*> out;
        for (const ObjectRef& ref : refs)
            if (ObjectClass* o = ref.GetPtr())
                out.push_back(o);
        return out;
    }
    static Lists Capture(const VisAreaObject& area)
    {
        return {Targets(area.m_Doors), Targets(area.m_ForcedObjects), Targets(area.m_Pvs)};
    }
    // Brings the area to the given lists. Doors and the visibility set are emptied and refilled in
    // captured order, while forced objects are changed only where they differ: going from {A, B}
    // to {B, C} removes A, leaves B untouched and adds C.
    void Apply(const Lists& lists)
    {
        auto* area = dynamic_cast<VisAreaObject*>(m_Area.GetPtr());
        if (!area)
            return;
        // Removing index 0 until the list is empty avoids tracking indices that shift with each
        // removal.
        while (!area->m_Doors.empty())
            area->RemoveDoor(0);
        for (ObjectClass* door : lists.doors)
            area->AddDoor(door);
        // Targets returns a copy, so the loop does not walk m_ForcedObjects while
        // RemoveForcedObject changes it.
        for (ObjectClass* forced : Targets(area->m_ForcedObjects))
            if (std::find(lists.forced.begin(), lists.forced.end(), forced) == lists.forced.end())
                area->RemoveForcedObject(forced);
        for (ObjectClass* forced : lists.forced)
            if (!area->IsForcedObject(forced))
                area->AddForcedObject(forced);
        area->ClearPvs();
        for (ObjectClass* other : lists.pvs)
            if (auto* visArea = dynamic_cast<VisAreaObject*>(other))
                area->AddPvsArea(visArea);
        RequestWorldRedraw();
    }
    ObjectRef m_Area;
    const char* m_Name;
    Lists m_Before, m_After;
};

// Runs a change of the area's lists as one undo step (none when the lists stay as they were).
template <typename Change>
void ChangeVisAreaLists(VisAreaObject& area, const char* name, Change&& change)
{
    // The order is fixed: the constructor captures the old lists, change() edits the area,
    // CaptureAfter compares. A change that returns early therefore leaves no undo step, and the
    // unique_ptr frees the record.
    auto record = std::make_unique<VisAreaListsUndo>(area, name);
    change();
    // release() hands the record over to the undo system; from here on this function no longer
    // owns it.
    if (record->CaptureAfter())
        PushUndo(record.release());
}

} // namespace

// ---- VisAreaEditRollout ----

VisAreaEditRollout::VisAreaEditRollout(VisAreaObject* area) : RolloutPanel(IDD_VISAREA_BSP), m_VisArea(area)
{
    RegisterAreaPageTemplates();
}

VisAreaObject* VisAreaEditRollout::GetArea() const { return dynamic_cast<VisAreaObject*>(m_VisArea.GetPtr()); }

void VisAreaEditRollout::OnRolloutCreated()
{
    VisAreaObject* area = GetArea();
    if (!ZINT_CHECK_TEXT(area, "m_VisArea"))
        return;
    // Registers the page as the area's listener, which is how OnMessage hears that the BSP was
    // dropped. OnRolloutRemoved undoes this, but only while the page is still the one registered.
    area->SetPointClient(static_cast<IMessageClient*>(this));
    ShowStatistics();
}

void VisAreaEditRollout::OnRolloutRemoved()
{
    // The area's edit page may have taken the listener over since; it lets go of it itself.
    if (m_VisArea.IsRegistered())
        if (auto* area = dynamic_cast<VisAreaObject*>(m_VisArea.GetTargetKept());
            area && area->GetPointClient() == static_cast<IMessageClient*>(this))
            area->SetPointClient(nullptr);
}

// Without an area or a tree all four fields show 0. The counts and the control ids are parallel
// arrays, so their order must match.
void VisAreaEditRollout::ShowStatistics()
{
    const VisAreaObject* area = GetArea();
    const SolidBsp* tree = area ? area->GetBspTree() : nullptr;
    const size_t counts[4] = {tree ? tree->m_Polys.size() : 0, tree ? tree->m_Vertices.size() : 0,
                              tree ? tree->m_Nodes.size() : 0, tree ? tree->m_Planes.size() : 0};
    const uint32_t ids[4] = {kPolysId, kVertsId, kNodesId, kPlanesId};
    for (int i = 0; i < 4; ++i)
        SetDlgItemText(ids[i], std::to_string(counts[i]));
}

void VisAreaEditRollout::OnRebuild()
{
    if (VisAreaObject* area = GetArea())
        area->Rebuild();
    // Read after the rebuild so the numbers describe the new tree.
    ShowStatistics();
    RequestWorldRedraw();
}

bool VisAreaEditRollout::OnCommand(uint64_t wParam, int64_t lParam)
{
    if (gui::LoWord(wParam) == kRebuildId && gui::HiWord(wParam) == BN_CLICKED) {
        OnRebuild();
        return true;
    }
    return RolloutPanel::OnCommand(wParam, lParam);
}

void VisAreaEditRollout::OnMessage(void* sender, uint32_t message, uint32_t, uint32_t)
{
    const VisAreaObject* area = GetArea();
    // The sender is an untyped pointer, so it can only be compared with the address of the same
    // base part. Casting to AreaObject first matters because a base part may lie at a different
    // address than the whole VisAreaObject.
    if (area && message == kBspDropped && sender == static_cast<const void*>(static_cast<const AreaObject*>(area)))
        ShowStatistics();
}

// ---- VisAreaDoorsRollout ----

VisAreaDoorsRollout::VisAreaDoorsRollout(VisAreaObject* area, int forcedMode)
    : RolloutPanel(IDD_VISAREA_OBJECTS), m_VisArea(area), m_ForcedMode(forcedMode)
{
    RegisterAreaPageTemplates();
}

VisAreaObject* VisAreaDoorsRollout::GetArea() const { return dynamic_cast<VisAreaObject*>(m_VisArea.GetPtr()); }

gui::ListBox* VisAreaDoorsRollout::GetList() const { return GetControl<gui::ListBox>(kListId); }

void VisAreaDoorsRollout::OnRolloutCreated()
{
    gui::ListBox* list = GetList();
    VisAreaObject* area = GetArea();
    if (!list || !area)
        return;
    // The mode given to the constructor decides which of the area's two lists the page shows and
    // edits; the rest of the class branches on it the same way.
    for (const ObjectRef& ref : IsForcedMode() ? area->m_ForcedObjects : area->m_Doors)
        if (ObjectClass* o = ref.GetPtr())
            AddEntry(*list, o);
}

void VisAreaDoorsRollout::AppendEntry(ObjectClass* object)
{
    if (gui::ListBox* list = GetList())
        AddEntry(*list, object);
    RequestWorldRedraw();
}

// Common end of the pick and the dialog. Null and anything but a brush are ignored, and a row is
// appended only when the area really took the object, which keeps the list box in step with it.
void VisAreaDoorsRollout::AddObject(ObjectClass* object)
{
    VisAreaObject* area = GetArea();
    if (!area || !object || object->GetClassID() != OBJ_CLASSID_BRUSH)
        return;
    bool added = false;
    ChangeVisAreaLists(*area, IsForcedMode() ? "Add Forced Object" : "Add Door", [&] {
        if (IsForcedMode()) {
            added = area->AddForcedObject(object);
            return;
        }
        // For doors the duplicate check is made here; for forced objects the result of
        // AddForcedObject decides. Returning from the lambda leaves added false and the lists
        // equal, so neither a row nor an undo step appears.
        for (const ObjectRef& ref : area->m_Doors)
            if (ref.GetPtr() == object)
                return;
        area->AddDoor(object);
        added = true;
    });
    if (added)
        AppendEntry(object);
}

// Works as a toggle: a click during a running pick cancels it. The box is also cleared when the
// pick cannot begin, so it does not stay checked without a pick.
void VisAreaDoorsRollout::OnPick()
{
    if (m_Pick.IsRunning()) {
        m_Pick.Cancel();
        SetPageCheck(*this, kPickId, false);
        return;
    }
    if (!m_Pick.Begin(this, int(SELKIND_BRUSH)))
        SetPageCheck(*this, kPickId, false);
}

void VisAreaDoorsRollout::OnChoose()
{
    // Ends a running pick through the same path as a cancel from the tool itself, so the button is
    // unchecked too.
    if (m_Pick.IsRunning())
        OnMessage(m_Pick.GetTool(), MSG_PICK_CANCELLED, 0, 0);
    SelectObjectsDlg dlg(nullptr);
    dlg.m_OnlyClassID = OBJ_CLASSID_BRUSH;
    dlg.m_SkipHidden = true;
    dlg.m_SkipFrozen = false;
    // Only the first object of the dialog's result is used.
    if (dlg.DoModal() == IDOK && !dlg.m_Result.empty())
        AddObject(dlg.m_Result.front());
}

void VisAreaDoorsRollout::OnRemove()
{
    gui::ListBox* list = GetList();
    VisAreaObject* area = GetArea();
    const int sel = list ? list->GetCurSel() : LB_ERR;
    if (!area || sel == LB_ERR)
        return;
    if (!Confirm(IsForcedMode() ? "Remove forced object?" : "Remove door object?"))
        return;
    // Null when the row's object has been destroyed. The change then does nothing and no undo step
    // is made, but the stale row is still deleted below.
    ObjectClass* object = EntryObject(*list, sel);
    ChangeVisAreaLists(*area, IsForcedMode() ? "Remove Forced Object" : "Remove Door", [&] {
        if (IsForcedMode()) {
            if (object)
                area->RemoveForcedObject(object);
        } else if (object) {
            for (size_t i = 0; i < area->m_Doors.size(); ++i)
                if (area->m_Doors[i].GetPtr() == object) {
                    // RemoveDoor works by index, so the object is looked up first; the loop stops
                    // at once because the removal shifts the entries behind it.
                    area->RemoveDoor(int(i));
                    break;
                }
        }
    });
    list->DeleteString(sel);
    RequestWorldRedraw();
}

void VisAreaDoorsRollout::OnListDblClk()
{
    gui::ListBox* list = GetList();
    ObjectClass* object = list ? EntryObject(*list, list->GetCurSel()) : nullptr;
    auto* sel = g_WorldSg ? dynamic_cast<SelectionManager*>(&g_WorldSg->GetSelectionManager()) : nullptr;
    if (!object || !sel)
        return;
    sel->SelectSingle(object);
    RequestWorldRedraw();
}

bool VisAreaDoorsRollout::OnCommand(uint64_t wParam, int64_t lParam)
{
    const uint32_t id = gui::LoWord(wParam), code = gui::HiWord(wParam);
    if (id == kListId) {
        if (code == LBN_DBLCLK)
            OnListDblClk();
        // Every notification of the list counts as handled, even those that trigger nothing.
        return true;
    }
    if (code == BN_CLICKED)
        switch (id) {
        case kPickId: OnPick(); return true;
        case kChooseId: OnChoose(); return true;
        case kRemoveId: OnRemove(); return true;
        default: break;
        }
    return RolloutPanel::OnCommand(wParam, lParam);
}

void VisAreaDoorsRollout::OnMessage(void* sender, uint32_t message, uint32_t, uint32_t)
{
    // Messages from anything but this page's own pick tool are ignored.
    if (!m_Pick.IsFrom(sender))
        return;
    if (message == MSG_PICK_CANCELLED) {
        m_Pick.Cancel();
        SetPageCheck(*this, kPickId, false);
    } else if (message == MSG_PICK_DONE) {
        // One result ends the pick here, so the button is cleared before the object is added.
        // AddObject copes with a null or unsuitable object.
        ObjectClass* picked = m_Pick.Finish();
        SetPageCheck(*this, kPickId, false);
        AddObject(picked);
    }
}

// ---- VisAreaPvsRollout ----

VisAreaPvsRollout::VisAreaPvsRollout(VisAreaObject* area) : RolloutPanel(IDD_VISAREA_PVS), m_VisArea(area)
{
    RegisterAreaPageTemplates();
}

VisAreaObject* VisAreaPvsRollout::GetArea() const { return dynamic_cast<VisAreaObject*>(m_VisArea.GetPtr()); }

gui::ListBox* VisAreaPvsRollout::GetList() const { return GetControl<gui::ListBox>(kListId); }

// Refuses the area itself and objects of another class. Returns what AddPvsArea reported, so
// callers know whether to add a row; the list box is left to them.
bool VisAreaPvsRollout::AddArea(ObjectClass* object)
{
    VisAreaObject* area = GetArea();
    auto* other = dynamic_cast<VisAreaObject*>(object);
    if (!area || !other || object->GetClassID() != OBJ_CLASSID_VISAREA || other == area)
        return false;
    bool added = false;
    ChangeVisAreaLists(*area, "Add PVS", [&] { added = area->AddPvsArea(other); });
    return added;
}

// Must run after each change of rows or selection: clearing needs at least one row, removing needs
// a selected one.
void VisAreaPvsRollout::EnableButtons()
{
    gui::ListBox* list = GetList();
    if (gui::Window* clear = GetDlgItem(kClearAllId))
        clear->EnableWindow(list && list->GetCount() > 0);
    if (gui::Window* remove = GetDlgItem(kRemoveId))
        remove->EnableWindow(list && list->GetCurSel() != LB_ERR);
}

void VisAreaPvsRollout::FillList()
{
    gui::ListBox* list = GetList();
    if (!list)
        return;
    // Emptying the list also drops its selection, which is why the buttons are updated at the end.
    list->ResetContent();
    if (VisAreaObject* area = GetArea())
        for (const ObjectRef& ref : area->m_Pvs)
            if (ObjectClass* o = ref.GetPtr())
                AddEntry(*list, o);
    EnableButtons();
}

void VisAreaPvsRollout::EndPicks()
{
    if (m_AddPick.IsRunning()) {
        SetPageCheck(*this, kPickId, false);
        m_AddPick.Cancel();
    }
    if (m_RemovePick.IsRunning()) {
        SetPageCheck(*this, kPickRemoveId, false);
        m_RemovePick.Cancel();
    }
}

// The two picks exclude each other, so both are ended first. That also unchecks the clicked box if
// its own pick was running, so the check below then stops and the click acts as a switch-off. If
// the other pick was running, the clicked box stays checked and its pick begins.
void VisAreaPvsRollout::OnPick(bool remove)
{
    const uint32_t box = remove ? kPickRemoveId : kPickId;
    EndPicks();
    if (!IsPageChecked(*this, box))
        return;
    PagePick& pick = remove ? m_RemovePick : m_AddPick;
    if (!pick.Begin(this, int(SELKIND_VISAREA)))
        SetPageCheck(*this, box, false);
}

void VisAreaPvsRollout::OnChoose()
{
    EndPicks();
    VisAreaObject* area = GetArea();
    if (!area)
        return;
    SelectObjectsDlg dlg(nullptr);
    dlg.m_OnlyClassID = OBJ_CLASSID_VISAREA;
    dlg.m_SkipHidden = false;
    dlg.m_SkipFrozen = false;
    // The area itself and the current members are put on the exclusion list, as adding them would
    // be pointless.
    dlg.m_Exclude.push_back(area);
    for (const ObjectRef& ref : area->m_Pvs)
        if (ObjectClass* o = ref.GetPtr())
            dlg.m_Exclude.push_back(o);
    if (dlg.DoModal() != IDOK || dlg.m_Result.empty())
        return;
    // AddArea makes its own undo step for each area, so choosing three new areas gives three steps
    // to undo. The list is refilled once, after the loop.
    for (ObjectClass* chosen : dlg.m_Result)
        AddArea(chosen);
    FillList();
    RequestWorldRedraw();
}

void VisAreaPvsRollout::OnRemove()
{
    gui::ListBox* list = GetList();
    VisAreaObject* area = GetArea();
    const int sel = list ? list->GetCurSel() : LB_ERR;
    if (!area || sel == LB_ERR || !Confirm("Remove object from PVS?"))
        return;
    auto* other = dynamic_cast<VisAreaObject*>(EntryObject(*list, sel));
    bool removed = false;
    if (other)
        ChangeVisAreaLists(*area, "Remove PVS", [&] { removed = area->RemovePvsArea(other); });
    // The rows are rebuilt only once the area confirms the removal.
    if (removed) {
        FillList();
        RequestWorldRedraw();
    }
}

void VisAreaPvsRollout::OnClearAll()
{
    VisAreaObject* area = GetArea();
    // The emptiness test comes before the question, so the user is not asked about a set with
    // nothing in it.
    if (!area || area->GetNumPvs() == 0 || !Confirm("Remove All PVS?"))
        return;
    ChangeVisAreaLists(*area, "Remove All PVS", [&] { area->ClearPvs(); });
    FillList();
}

bool VisAreaPvsRollout::OnCommand(uint64_t wParam, int64_t lParam)
{
    const uint32_t id = gui::LoWord(wParam), code = gui::HiWord(wParam);
    if (id == kListId) {
        if (code == LBN_SELCHANGE)
            EnableButtons();
        return true;
    }
    if (code == BN_CLICKED)
        switch (id) {
        case kPickId: OnPick(false); return true;
        case kPickRemoveId: OnPick(true); return true;
        case kChooseId: OnChoose(); return true;
        case kRemoveId: OnRemove(); return true;
        case kClearAllId: OnClearAll(); return true;
        default: break;
        }
    return RolloutPanel::OnCommand(wParam, lParam);
}

void VisAreaPvsRollout::OnMessage(void* sender, uint32_t message, uint32_t, uint32_t)
{
    // The sender tells which of the two picks is reporting, and with it which button and which
    // action apply.
    const bool adding = m_AddPick.IsFrom(sender);
    if (!adding && !m_RemovePick.IsFrom(sender))
        return;
    PagePick& pick = adding ? m_AddPick : m_RemovePick;
    if (message == MSG_PICK_CANCELLED) {
        pick.Cancel();
        SetPageCheck(*this, adding ? kPickId : kPickRemoveId, false);
        return;
    }
    if (message != MSG_PICK_DONE)
        return;
    // Both picks keep running after a result.
    ObjectClass* picked = pick.GetTool()->GetPickedObject();
    if (adding) {
        if (picked && AddArea(picked)) {
            if (gui::ListBox* list = GetList())
                AddEntry(*list, picked);
            // The first row added has to enable the clear button.
            EnableButtons();
        }
        RequestWorldRedraw();
        return;
    }
    VisAreaObject* area = GetArea();
    auto* other = dynamic_cast<VisAreaObject*>(picked);
    bool removed = false;
    if (area && other && other != area)
        ChangeVisAreaLists(*area, "Remove PVS", [&] { removed = area->RemovePvsArea(other); });
    if (removed) {
        FillList();
        RequestWorldRedraw();
    }
}

} // namespace Zint
