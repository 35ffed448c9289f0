/*
 * Edits the links of one waypoint and runs the waypoint tools that work on the whole network.
 * Button clicks reach RunCommand through OnCommand, and accelerators reach it through
 * RunWayPointLinksCommand and the global page pointer. Links come from a view pick or the chooser;
 * both use LinkTo and then record an AddLinkUndo for what it accepted. The link pick and the fire
 * point pick run separately and report to OnMessage, which tells them apart by sender. Commands
 * that use the typed distance or angle must call UpdateData(true) first, because the members are
 * not updated while the user types.
 */
#include "Panels/WayPointLinksRollout.h"

#include "Panels/AIPageTemplates.h"
#include "Panels/AreaPageTemplates.h"
#include "Panels/PageSelection.h"
#include "Panels/WayPointLinkUndo.h"
#include "Panels/WayPointPageTools.h"

#include "Dialogs/SelectObjectsDlg.h"

#include "World/AI/WayPointObject.h"
#include "World/AIWaypointTools.h"
#include "World/SelectionManager.h"
#include "World/World.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/DialogRange.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"

#include <algorithm>
#include <iterator>

namespace Zint {

// Set by the page's constructor and reset by its destructor, so it is null while no page exists
// and users must test it.
WayPointLinksRollout* g_WayPointLinksRollout = nullptr;

namespace {

constexpr uint32_t kPickWayPoints = SELKIND_WAYPOINT, kPickBrushes = SELKIND_BRUSH;

IAIWaypointTools* Manager() { return g_WorldSg ? &GetAIWaypointTools(*g_WorldSg) : nullptr; }
IAIGenerationManager* Generators() { return g_WorldSg ? &g_WorldSg->GetAIGenerationManager() : nullptr; }

// Makes the list the selection (the selection manager tells its listeners).
void ReplaceSelection(const std::vector<ObjectClass*>& objects)
{
    // Without a world or a SelectionManager the selection stays as it is, and only the redraw is
    // requested.
    if (auto* sel = g_WorldSg ? dynamic_cast<SelectionManager*>(&g_WorldSg->GetSelectionManager()) : nullptr)
        sel->SetSelection(objects);
    RequestWorldRedraw();
}

// List entries carry their waypoint's handle: one destroyed meanwhile is not found.
WayPointObject* EntryWayPoint(const gui::ListBox& list, int index)
{
    return index < 0 ? nullptr : dynamic_cast<WayPointObject*>(ObjectClass::FindByHandle(uint32_t(list.GetItemData(index))));
}

void AddEntry(gui::ListBox& list, ObjectClass* object)
{
    // A negative index means the string was not added, so there is no entry to attach the handle
    // to.
    const int index = list.AddString(object->GetName());
    if (index >= 0)
        list.SetItemData(index, object->GetHandle());
}

void Enable(gui::Dialog& page, uint32_t id, bool on)
{
    if (gui::Window* control = page.GetDlgItem(id))
        control->EnableWindow(on);
}

} // namespace

// The check box members start from the console variables, before OnRolloutCreated writes them to
// the controls. The pistol box starts checked only when generate_hg_firepoint is on and
// generate_mg_firepoint is off.
WayPointLinksRollout::WayPointLinksRollout(WayPointObject* waypoint)
    : RolloutPanel(IDD_WAYPOINT_LINKS), m_WayPoint(waypoint)
{
    RegisterAIPageTemplates();
    m_ShowPortalLinks = r_wayportallinks.GetBool() ? 1 : 0;
    m_PistolFirePoint = generate_hg_firepoint.GetBool() && !generate_mg_firepoint.GetBool() ? 1 : 0;
    g_WayPointLinksRollout = this;
}

// Both picks were begun with this page as their client, so they are stopped before it goes away.
WayPointLinksRollout::~WayPointLinksRollout()
{
    m_LinkPick.Cancel();
    m_FirePointPick.Cancel();
    // Undo steps and accelerators that outlive the page find no page.
    if (g_WayPointLinksRollout == this)
        g_WayPointLinksRollout = nullptr;
}

WayPointObject* WayPointLinksRollout::GetWayPoint() const { return dynamic_cast<WayPointObject*>(m_WayPoint.GetPtr()); }

gui::ListBox* WayPointLinksRollout::GetList() const { return GetControl<gui::ListBox>(kListId); }

void WayPointLinksRollout::OnRolloutCreated()
{
    FillLinkList();
    UpdateData(false);
}

// One exchange serves both ways: UpdateData(false) writes the members to the controls, and
// UpdateData(true) reads them back.
void WayPointLinksRollout::DoDataExchange(gui::DataExchange& dx)
{
    gui::DDX_TextInRange(dx, kDistanceId, m_Distance, kMinDistance, kMaxDistance);
    gui::DDX_TextInRange(dx, kAngleId, m_Angle, kMinAngle, kMaxAngle);
    gui::DDX_Check(dx, kSweepBoxId, m_SweepBox);
    gui::DDX_Check(dx, kShowPortalLinksId, m_ShowPortalLinks);
    gui::DDX_Check(dx, kPistolId, m_PistolFirePoint);
}

// Rebuilds the list from the waypoint's current links, also after undo steps. If the waypoint is
// gone, the list stays empty and the four link buttons are disabled. Otherwise Remove is disabled
// because the new entries have no selection yet.
void WayPointLinksRollout::FillLinkList()
{
    gui::ListBox* list = GetList();
    if (!list)
        return;
    list->ResetContent();
    WayPointObject* waypoint = GetWayPoint();
    if (!waypoint) {
        for (uint32_t id : {kPickId, kChooseId, kRemoveId, kClearAllId})
            Enable(*this, id, false);
        return;
    }
    for (WayPointObject* target : waypoint->GetLinkTargets())
        AddEntry(*list, target);
    Enable(*this, kClearAllId, list->GetCount() > 0);
    Enable(*this, kRemoveId, false);
}

// Links both ways but returns only the result of the forward link; callers record undo only when
// it is true. The waypoint itself, null and objects of another class are refused. A true result
// also proves that the object is a WayPointObject, which the callers' static_cast relies on.
bool WayPointLinksRollout::LinkTo(ObjectClass* other)
{
    WayPointObject* waypoint = GetWayPoint();
    auto* target = dynamic_cast<WayPointObject*>(other);
    if (!waypoint || !target || other->GetClassID() != OBJ_CLASSID_WAYPOINT || target == waypoint)
        return false;
    const bool linked = waypoint->AddLink(target);
    target->AddLink(waypoint);
    return linked;
}

// The box is checked here because an accelerator can start the pick without a click on it. It is
// unchecked again if the pick doesn't start.
bool WayPointLinksRollout::BeginPick(PagePick& pick, uint32_t box, int mask)
{
    SetPageCheck(*this, box, true);
    if (pick.Begin(this, mask))
        return true;
    SetPageCheck(*this, box, false);
    return false;
}

void WayPointLinksRollout::EndLinkPick()
{
    if (!m_LinkPick.IsRunning())
        return;
    SetPageCheck(*this, kPickId, false);
    m_LinkPick.Cancel();
}

// When no pick is running, the click has already set the box, so its checked state tells whether
// to start.
void WayPointLinksRollout::TogglePick(PagePick& pick, uint32_t box, int mask)
{
    // A click while the pick runs only ends it.
    if (pick.IsRunning()) {
        SetPageCheck(*this, box, false);
        pick.Cancel();
    } else if (IsPageChecked(*this, box)) {
        BeginPick(pick, box, mask);
    }
}

void WayPointLinksRollout::OnLinkPick() { TogglePick(m_LinkPick, kPickId, int(kPickWayPoints)); }

void WayPointLinksRollout::OnFirePointPick() { TogglePick(m_FirePointPick, kFirePointId, int(kPickBrushes)); }

void WayPointLinksRollout::OnChooseLinks()
{
    EndLinkPick();
    WayPointObject* waypoint = GetWayPoint();
    if (!waypoint)
        return;
    SelectObjectsDlg dlg(nullptr);
    dlg.m_OnlyClassID = int(OBJ_CLASSID_WAYPOINT);
    dlg.m_SkipHidden = false;
    dlg.m_SkipFrozen = false;
    // The waypoint and its present link targets are left out of the chooser, so it offers only
    // waypoints that can give a new link.
    dlg.m_Exclude.push_back(waypoint);
    for (WayPointObject* target : waypoint->GetLinkTargets())
        dlg.m_Exclude.push_back(target);
    if (dlg.DoModal() == IDOK && !dlg.m_Result.empty()) {
        // All links of one choice share one undo step: if three waypoints are chosen and LinkTo
        // accepts two, the record holds those two. With none accepted, the record goes back to the
        // pool instead of the history. If the pool gives no record, the links are still made, but
        // without undo.
        AddLinkUndo* record = AddLinkUndo::Take(waypoint);
        for (ObjectClass* chosen : dlg.m_Result)
            if (LinkTo(chosen) && record)
                record->AddLinked(static_cast<WayPointObject*>(chosen));
        if (record && !record->IsEmpty())
            PushUndo(record);
        else if (record)
            record->Release();
    }
    FillLinkList();
    RequestWorldRedraw();
}

void WayPointLinksRollout::OnRemoveLink()
{
    gui::ListBox* list = GetList();
    WayPointObject* waypoint = GetWayPoint();
    const int sel = list ? list->GetCurSel() : LB_ERR;
    if (!waypoint || sel == LB_ERR)
        return;
    // An entry whose waypoint is gone has no link left to remove or record, but its row is still
    // deleted below.
    if (WayPointObject* other = EntryWayPoint(*list, sel)) {
        waypoint->RemoveLink(other);
        if (RemoveLinkUndo* record = RemoveLinkUndo::Take(waypoint, other))
            PushUndo(record);
    }
    list->DeleteString(sel);
    Enable(*this, kRemoveId, false);
    RequestWorldRedraw();
}

void WayPointLinksRollout::OnClearAll()
{
    WayPointObject* waypoint = GetWayPoint();
    if (!waypoint || waypoint->GetLinks().empty())
        return;
    if (gui::MessageBox("Remove All Links? (No undo)", "QuorinEditor:", MB_ICONINFORMATION | MB_YESNO) != IDYES)
        return;
    waypoint->ClearLinks(-2, true, true);
    FillLinkList();
}

// The two flags passed on are opposites, so a call builds either the portal networks or the
// ordinary ones. The one distance is used for both values of SetLinkDistances, which must be set
// before the build.
void WayPointLinksRollout::BuildNetworks(float distance, bool portalNetworks, float angle, bool sweepBox)
{
    if (IAIWaypointTools* manager = Manager()) {
        manager->SetLinkDistances(distance, distance);
        manager->BuildWaypointNetworks(-2, portalNetworks, !portalNetworks, angle, sweepBox);
    }
    RequestWorldRedraw();
}

// The console variable is what gets flipped, and the box follows it. UpdateData(true) comes last
// so that m_ShowPortalLinks takes up the new state of the box.
void WayPointLinksRollout::OnShowPortalLinks()
{
    r_wayportallinks.SetBool(!r_wayportallinks.GetBool());
    SetPageCheck(*this, kShowPortalLinksId, r_wayportallinks.GetBool());
    RequestWorldRedraw();
    UpdateData(true);
}

// Leaves exactly one of the two variables on. If generate_hg_firepoint was on, `pistols` is false:
// it goes off, generate_mg_firepoint goes on and the box is unchecked. The box is set before
// UpdateData(true) reads it into the member.
void WayPointLinksRollout::OnPistolFirePoint()
{
    const bool pistols = !generate_hg_firepoint.GetBool();
    generate_hg_firepoint.SetBool(pistols);
    generate_mg_firepoint.SetBool(!pistols);
    SetPageCheck(*this, kPistolId, pistols);
    RequestWorldRedraw();
    UpdateData(true);
}

void WayPointLinksRollout::SelectNearest() { ReplaceSelection(SelectNearestWayPoints(SelectedOfKind<ObjectClass>())); }

// The selection is replaced only when growing succeeds with a result, so a failed attempt doesn't
// empty it.
void WayPointLinksRollout::Grow()
{
    std::vector<ObjectClass*> grown;
    if (GrowWayPointSelection(SelectedOfKind<ObjectClass>(), grown) && !grown.empty())
        ReplaceSelection(grown);
}

void WayPointLinksRollout::OnFirePointPicked(const Vector3& hit, const Vector3& normal)
{
    IAIWaypointTools* manager = Manager();
    if (!manager)
        return;
    const Vector3 p = FindFirePointPosition(hit, normal, LevelSegmentHits);
    // The nearest waypoint is looked up before the new one is created; afterwards the search could
    // find the new point itself.
    WayPointObject* nearest = FindNearestWayPoint(p, true);
    // The ray runs against the surface normal, towards the picked surface: a floor normal of (0,
    // 0, 1) gives the direction (0, 0, -1).
    auto* made = dynamic_cast<WayPointObject*>(manager->CreateWayPointByRay(p, normal * -1.0f, true));
    if (!made)
        LogPrint("WARNING: Can't create firepoint at this position");
    // The new fire point joins the group of its nearest neighbour even when the two can't be
    // linked. The link is tried only if CanLinkPoints accepts the way between their positions.
    if (made && nearest) {
        made->SetGroupID(nearest->GetGroupID());
        Vector3 a, b;
        nearest->GetPosition(&a);
        made->GetPosition(&b);
        if (manager->CanLinkPoints(a, b, kFirePointLinkWidth))
            manager->TryLinkWaypoints(made, nearest, kFirePointLinkDistance);
    }
    RequestWorldRedraw();
}

void WayPointLinksRollout::OnMessage(void* sender, uint32_t message, uint32_t, uint32_t)
{
    const bool linking = m_LinkPick.IsFrom(sender);
    if (!linking && !m_FirePointPick.IsFrom(sender))
        return;
    PagePick& pick = linking ? m_LinkPick : m_FirePointPick;
    // A cancel is handled before the waypoint is checked, so the box is unchecked even when the
    // waypoint is gone. Results, in contrast, are dropped without a waypoint.
    if (message == MSG_PICK_CANCELLED) {
        pick.Cancel();
        SetPageCheck(*this, linking ? kPickId : kFirePointId, false);
        return;
    }
    if (message != MSG_PICK_DONE || !GetWayPoint())
        return;
    // Both picks keep running after a result.
    ViewPickControl* tool = pick.GetTool();
    if (!linking) {
        OnFirePointPicked(tool->GetSurfacePoint(), tool->GetSurfaceNormal());
        return;
    }
    ObjectClass* picked = tool->GetPickedObject();
    if (!picked || !LinkTo(picked))
        return;
    // Each accepted pick is its own undo step, unlike the chooser, which groups its links. The
    // list gets just the new entry, so a selected row is not lost by a refill.
    if (AddLinkUndo* record = AddLinkUndo::Take(GetWayPoint())) {
        record->AddLinked(static_cast<WayPointObject*>(picked));
        PushUndo(record);
    }
    if (gui::ListBox* list = GetList())
        AddEntry(*list, picked);
    Enable(*this, kClearAllId, true);
    RequestWorldRedraw();
}

// Returns whether the id belongs to the page, not whether anything was done: without a world, the
// tool commands still return true. Where a button and an accelerator do the same work, their ids
// share a case.
bool WayPointLinksRollout::RunCommand(uint32_t id)
{
    IAIWaypointTools* manager = Manager();
    IAIGenerationManager* generators = Generators();
    switch (id) {
    case kPickId: OnLinkPick(); return true;
    case kFirePointId: OnFirePointPick(); return true;
    case kChooseId: OnChooseLinks(); return true;
    case kRemoveId: OnRemoveLink(); return true;
    case kClearAllId: OnClearAll(); return true;
    case kClearCommonId:
    case kCmdClearCommon:
        if (manager)
            manager->RemoveCommonLinks();
        return true;
    case kProjectId:
        if (generators)
            generators->ProjectWaypointsToGround();
        return true;
    case kFreeBoxId:
        // Generators() is non-null only when g_WorldSg is set, so testing it first also guards the
        // access to the selection.
        if (generators && g_WorldSg->GetSelectionManager().GetNumSelected() > 0) {
            generators->GenerateFreeBoxes();
            RequestWorldRedraw();
        }
        return true;
    case kGenerateLinksId:
    case kCmdGenerateLinks:
        UpdateData(true);
        BuildNetworks(m_Distance, false, m_Angle, m_SweepBox != 0);
        return true;
    case kCorrectId:
        if (manager)
            manager->CorrectSelectedWaypoints();
        RequestWorldRedraw();
        NotifySelection();
        return true;
    case kPortalLinksId:
        UpdateData(true);
        BuildNetworks(0.0f, true, m_Angle, false);
        return true;
    case kClearPortalLinksId:
        UpdateData(true);
        if (manager)
            manager->ClearPortalLinks();
        RequestWorldRedraw();
        return true;
    case kVisionId:
        if (manager)
            manager->GenerateVisionLevels();
        NotifySelection();
        RequestWorldRedraw();
        return true;
    case kSetupFirePointId:
        if (generators)
            generators->SetupFirePoints();   // the directions computed, then applied
        NotifySelection();
        RequestWorldRedraw();
        return true;
    case kGrowId:
    case kCmdGrow: Grow(); return true;
    case kConnectId:
    case kCmdConnect:
        // Connect builds with its own fixed distance and angle in place of the typed ones, and
        // without the sweep box.
        UpdateData(true);
        BuildNetworks(kConnectDistance, false, kConnectAngle, false);
        return true;
    case kTransformId:
    case kCmdTransform:
        if (generators)
            generators->TransformWaypoints();
        return true;
    case kShowPortalLinksId: OnShowPortalLinks(); return true;
    case kPistolId: OnPistolFirePoint(); return true;
    case kCmdSelectNearest: SelectNearest(); return true;
    case kCmdFirePoint:
        // The accelerator only starts the pick; unlike a click on the button, it does nothing
        // while the pick is running.
        if (!m_FirePointPick.IsRunning())
            BeginPick(m_FirePointPick, kFirePointId, int(kPickBrushes));
        return true;
    case kMarkPortalsCommand: return true;
    default: return false;
    }
}

bool WayPointLinksRollout::OnCommand(uint64_t wParam, int64_t lParam)
{
    const uint32_t id = gui::LoWord(wParam), code = gui::HiWord(wParam);
    // List notifications end here; only a changed selection has an effect, enabling Remove while a
    // row is selected.
    if (id == kListId) {
        if (code == LBN_SELCHANGE)
            Enable(*this, kRemoveId, GetList() && GetList()->GetCurSel() != LB_ERR);
        return true;
    }
    if (code == BN_CLICKED && RunCommand(id))
        return true;
    return RolloutPanel::OnCommand(wParam, lParam);
}

// True means that the id is one of the page's accelerators, even when no page is open to run it.
// Other ids return false and are left to the caller.
bool RunWayPointLinksCommand(uint32_t id)
{
    const auto& own = WayPointLinksRollout::kAccelerators;
    if (std::find(std::begin(own), std::end(own), id) == std::end(own))
        return false;
    if (g_WayPointLinksRollout)
        g_WayPointLinksRollout->RunCommand(id);
    return true;
}

} // namespace Zint
