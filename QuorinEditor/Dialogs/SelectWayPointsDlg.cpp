/*
 * Builds a selection of waypoints by running every waypoint of the level through the ticked
 * filters. OnInitDialog fills the group list first and then presets the controls from the current
 * selection, so the preset group can be found in the list. OnSelect calls FindWayPoints, which
 * reads the controls afresh on each search, and hands the result to the level's selection manager.
 * The start of the reachability filter is the exception: it is stored once in m_Start when the
 * dialog opens.
 */
#include "Dialogs/SelectWayPointsDlg.h"

#include "Dialogs/AIToolTemplates.h"
#include "Shell/EditorView.h"

#include "Kernel/TaskProgress.h"
#include "Platform/ui/ComboBox.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Styles.h"
#include "World/AI/Generators/AIGenerationManager.h"
#include "World/AI/Generators/GeneratorRandom.h"
#include "World/AI/WayPointObject.h"
#include "World/LayerRecord.h"
#include "World/LevelTask.h"
#include "World/SelectionManager.h"
#include "World/World.h"
#include "World/WorldKinds.h"
#include "math/Matrix.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace Zint {

namespace {

SelectionManager* LevelSelection()
{
    // Null when no level is loaded or its manager is not a SelectionManager, so callers test the
    // result before use.
    return g_WorldSg ? dynamic_cast<SelectionManager*>(&g_WorldSg->GetSelectionManager()) : nullptr;
}

// The selected objects when all are of the class, else none.
template <class T> std::vector<T*> SelectedOnly(uint32_t classId)
{
    std::vector<T*> out;
    SelectionManager* sel = LevelSelection();
    for (int i = 0; sel && i < sel->GetNumSelected(); ++i) {
        ObjectClass* o = sel->GetSelected(i);
        // With T = ObjectClass the cast can't reject anything, so the class id is what tells the
        // vis areas apart from other objects.
        T* t = o && o->GetClassID() == classId ? dynamic_cast<T*>(o) : nullptr;
        if (!t)
            return {};
        out.push_back(t);
    }
    return out;
}

// The point is in world space and is moved into each area's own space before the test. Areas
// without a compiled BSP or an inverse matrix are passed over, and an empty list gives false.
bool InSelectedVisAreas(const std::vector<ObjectClass*>& areas, const Vector3& point)
{
    for (ObjectClass* o : areas)
        if (const auto* area = dynamic_cast<const IWorldVisArea*>(o); area && area->HasCompiledBsp())
            if (const Matrix* inverse = area->GetInverseWorldMatrix(); inverse && area->IsPointInside(inverse->TransformPoint(point)))
                return true;
    return false;
}

} // namespace

SelectWayPointsDialog::SelectWayPointsDialog(gui::Window* parent) : gui::Dialog(IDD_SELECT_WAYPOINTS, parent)
{
    RegisterAIToolTemplates();
    MapCommand(kSelect, [this] { OnSelect(); });
    MapCommand(kRefreshGroups, [this] { RefreshGroups(); });
    MapCommand(kIncorrect, [this] { OnIncorrect(); });
    MapCommand(kReachable, [this] { OnReachable(); });
    MapCommand(kReachableGlobal, [this] {
        if (Checked(kReachableGlobal))
            RefreshGroups();
    });
}

bool SelectWayPointsDialog::Checked(uint32_t id) const
{
    // A control that is missing from the dialog reads as unticked, which leaves its filter off.
    const auto* b = GetControl<gui::Button>(id);
    return b && b->GetCheck() == BST_CHECKED;
}

void SelectWayPointsDialog::SetCheck(uint32_t id, bool on)
{
    if (auto* b = GetControl<gui::Button>(id))
        b->SetCheck(on ? BST_CHECKED : BST_UNCHECKED);
}

void SelectWayPointsDialog::Enable(uint32_t id, bool on)
{
    if (gui::Window* w = GetDlgItem(id))
        w->EnableWindow(on);
}

void SelectWayPointsDialog::OnIncorrect()
{
    const bool on = Checked(kIncorrect);
    // The dependent box is cleared as well as disabled, so ticking the main box again starts with
    // the narrower option off.
    if (!on)
        SetCheck(kOnlyUnexportable, false);
    Enable(kOnlyUnexportable, on);
}

void SelectWayPointsDialog::OnReachable()
{
    const bool on = Checked(kReachable);
    if (!on)
        SetCheck(kReachableGlobal, false);
    Enable(kReachableGlobal, on);
}

void SelectWayPointsDialog::RefreshGroups()
{
    auto* groups = GetControl<gui::ComboBox>(kGroup);
    if (!groups)
        return;
    groups->ResetContent();
    // The set removes duplicates and sorts by number: waypoints in groups 3, 0 and 3 give the
    // items for 0 and 3.
    std::set<int32_t> used;
    if (g_WorldSg)
        for (const WayPointObject* wp : GetWorldWayPoints(*g_WorldSg))
            if (wp->GetGroupID() >= 0)
                used.insert(wp->GetGroupID());
    for (int32_t g : used) {
        char text[32];
        std::snprintf(text, sizeof text, "group: %d", g);
        // The id travels as item data on the row AddString returned, so searches needn't parse the
        // text and the row order doesn't matter.
        groups->SetItemData(groups->AddString(text), uint64_t(uint32_t(g)));
    }
    // A refresh drops the chosen group, and with no row chosen the search doesn't filter by group.
    groups->SetCurSel(-1);
}

bool SelectWayPointsDialog::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    RefreshGroups();
    Enable(kReachable, false);
    Enable(kReachableGlobal, false);
    const std::vector<WayPointObject*> waypoints = SelectedOnly<WayPointObject>(OBJ_CLASSID_WAYPOINT);
    // The guard matters because all_of is true for an empty range, which would tick the door and
    // fire point boxes with nothing selected.
    if (!waypoints.empty()) {
        auto all = [&](auto test) { return std::all_of(waypoints.begin(), waypoints.end(), test); };
        const int32_t group = waypoints.front()->GetGroupID();
        if (all([&](const WayPointObject* w) { return w->GetGroupID() == group; })) {
            // Group -1 has no row in the list, so a shared -1 ticks the portal filter instead of
            // choosing a group.
            if (group == -1) {
                SetCheck(kPortals, true);
            } else if (auto* groups = GetControl<gui::ComboBox>(kGroup)) {
                for (int i = 0; i < groups->GetCount(); ++i)
                    if (int32_t(uint32_t(groups->GetItemData(i))) == group)
                        groups->SetCurSel(i);
            }
        }
        SetCheck(kDoors, all([](const WayPointObject* w) { return w->IsDoor(); }));
        SetCheck(kFirepoints, all([](const WayPointObject* w) { return w->IsFirePoint(); }));
        // Reachability needs one definite start, so its box stays disabled unless exactly one
        // waypoint was selected at opening.
        if (waypoints.size() == 1) {
            m_Start.SetTarget(waypoints.front());
            Enable(kReachable, true);
        }
    }
    const bool visAreas = !SelectedOnly<ObjectClass>(OBJ_CLASSID_VISAREA).empty();
    Enable(kVisArea, visAreas);
    SetCheck(kVisArea, visAreas);
    Enable(kOnlyUnexportable, false);
    return true;
}

// Each filter can only turn take from true to false, and a waypoint already rejected skips the
// remaining tests. The result is copied to out after the loop, so a stopped search returns with
// out empty.
bool SelectWayPointsDialog::FindWayPoints(std::vector<ObjectClass*>& out)
{
    out.clear();
    World* world = g_WorldSg;
    if (!world)
        return true;
    auto* groups = GetControl<gui::ComboBox>(kGroup);
    const int item = groups ? groups->GetCurSel() : -1;
    // Here -1 means that no group was chosen. It can't clash with a listed group, since
    // RefreshGroups lists ids from 0 up.
    const int32_t group = item >= 0 ? int32_t(uint32_t(groups->GetItemData(item))) : -1;
    const bool guid = Checked(kGuid), incorrect = Checked(kIncorrect), onlyUnexportable = Checked(kOnlyUnexportable);
    const bool portals = Checked(kPortals), doors = Checked(kDoors), fire = Checked(kFirepoints);
    const bool notHidden = Checked(kNotHidden), byVisArea = Checked(kVisArea), reachable = Checked(kReachable);
    std::vector<ObjectClass*> areas;
    if (byVisArea)
        areas = SelectedOnly<ObjectClass>(OBJ_CLASSID_VISAREA);
    // Just the network check opens a progress display, so other searches can't be stopped and run
    // to the end. It is declared before the task that holds its raw pointer and is therefore
    // destroyed after it.
    std::unique_ptr<TaskProgress> progress;
    if (incorrect) {
        progress = OpenTaskProgress();
        progress->SetStatusText("Selecting...");
        progress->SetProgress(0.0f);
        progress->SetLabel(1, "Selected:");
    }
    std::vector<WayPointObject*> reached;
    if (reachable)
        if (auto* start = dynamic_cast<WayPointObject*>(m_Start.GetPtr()))
            CollectConnectedWayPoints(reached, start, Checked(kReachableGlobal), nullptr, 0.0f, 0.0f, 0);
    // binary_search below needs this order. If the start object is gone, the list is empty and the
    // reachability filter rejects every waypoint.
    std::sort(reached.begin(), reached.end());

    LevelTask task(progress.get());
    task.HoldAll(GetWorldWayPoints(*world));
    const size_t n = task.GetNumObjects();
    size_t shown = 0;
    std::vector<ObjectRef> found;
    for (size_t i = 0; i < n; ++i) {
        WayPointObject* wp = task.Get<WayPointObject>(i);
        bool take = wp != nullptr;
        if (take && guid)
            take = wp->ParseGameUID() != 0xFFFFFFFFu;
        if (take && portals)
            take = wp->IsPortal();
        if (take && doors)
            take = wp->IsDoor();
        if (take && fire)
            take = wp->IsFirePoint();
        if (take && group != -1)
            take = wp->GetGroupID() == group;
        // A waypoint counts as hidden through its own state or through the flag of its layer; one
        // without a layer is judged by its own state.
        if (take && notHidden)
            take = !wp->IsHidden() && !(wp->GetLayer() && (wp->GetLayer()->GetFlags() & LAYER_HIDDEN));
        if (take && incorrect) {
            bool ok = true;
            // Waypoints whose check returns false are taken. With the unexportable option ticked,
            // the check must also have cleared ok: a false result with ok still true passes the
            // plain filter but not the narrower one.
            take = !WayPointObject::CheckNetwork(wp, nullptr, &ok, false) && (!onlyUnexportable || !ok);
        }
        if (take && byVisArea) {
            Vector3 p;
            wp->GetPosition(&p);
            // The tested point lies 2 units above the position on the second axis, so a waypoint
            // at (10, 0, 5) is tested at (10, 2, 5).
            take = InSelectedVisAreas(areas, p + Vector3(0.0f, 2.0f, 0.0f));
        }
        if (take && reachable)
            take = std::binary_search(reached.begin(), reached.end(), wp);
        if (take)
            found.emplace_back(wp);
        // A random draw limits display updates to a part of the passes, while the stop test below
        // runs on each one. The text "12(40)" means 12 taken out of 40 examined; at i = 49 of 200
        // the bar gets 25.
        if (progress && float(GeneratorRandom()) / float(kGeneratorRandomMax) < 0.5f) {
            if (found.size() != shown) {
                shown = found.size();
                char text[48];
                std::snprintf(text, sizeof text, "%d(%d)", int(shown), int(i + 1));
                progress->SetValue(1, text);
            }
            progress->SetProgress(float(i + 1) / float(n) * 100.0f);
        }
        if (progress && progress->IsStopped())
            return false;
    }
    // References are resolved only now, and those that no longer give an object are left out.
    for (const ObjectRef& ref : found)
        if (ObjectClass* o = ref.GetPtr())
            out.push_back(o);
    return true;
}

void SelectWayPointsDialog::OnSelect()
{
    std::vector<ObjectClass*> found;
    // A stopped search leaves the selection as it was, whereas a finished search without matches
    // clears it.
    if (!FindWayPoints(found))
        return;
    if (SelectionManager* sel = LevelSelection()) {
        if (found.empty())
            sel->ClearSelection();
        else
            sel->SetSelection(found);
    }
    RedrawEditorView();
}

} // namespace Zint
