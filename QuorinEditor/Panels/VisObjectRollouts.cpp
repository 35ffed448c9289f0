/*
 * Fills and applies the property rows of the selected occluders, and lets a portal's front and
 * back areas be picked, chosen or cleared. Occluder edits go from the property control's callback
 * straight to the selected objects. On the portal page, button clicks come in through OnCommand,
 * and a view pick ends later in OnMessage; a picked or a chosen area goes through SetSide, a clear
 * through ClearSide, and both change the portal by way of ChangeSide and a PortalSideUndo. The two
 * sides share one pick, so m_PickFront must name the side before the pick starts.
 */
#include "Panels/VisObjectRollouts.h"

#include "Panels/PageSelection.h"

#include "Panels/AreaPageTemplates.h"

#include "Dialogs/SelectObjectsDlg.h"

#include "World/SelectionManager.h"
#include "World/Visibility/OccluderObject.h"
#include "World/Visibility/PortalObject.h"
#include "World/Visibility/VisAreaObject.h"
#include "World/World.h"

#include "Kernel/FourCC.h"
#include "Kernel/Report.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"

namespace Zint {

namespace {

std::vector<OccluderObject*> SelectedOccluders() { return SelectedOfKind<OccluderObject>(); }

} // namespace

// ---- OccluderParamsRollout ----

void OccluderParamsRollout::FillProperties(CPropertyCtrl& ctrl)
{
    // No world counts as no selection, and the page then gets no rows. With one occluder selected
    // the rows show its values; with two or more, `single` stays null and the name and ID rows
    // start blank.
    const int selected = g_WorldSg ? g_WorldSg->GetSelectionManager().GetNumSelected() : 0;
    if (selected == 0)
        return;
    const OccluderObject* single = nullptr;
    if (selected == 1) {
        const ObjectClass* object = g_WorldSg->GetSelectionManager().GetSelected(0);
        if (!ZINT_CHECK_TEXT(object && object->GetClassID() == OBJ_CLASSID_OCCLUDER,
                             "object->GetClassID() == OBJ_CLASSID_OCCLUDER"))
            return;
        single = dynamic_cast<const OccluderObject*>(object);
    }
    ctrl.SetChangeCallback([this](CPropertyCtrl& c, DeclProperty& record) { OnPropertyChanged(c, record); });
    ctrl.SetUserData(this);
    ctrl.AddCategory(nullptr);
    ctrl.AddString("Name", single && single->GetName() ? single->GetName() : "", kNameRow);
    ctrl.AddBool("UseInIndoors", false, kUseInIndoorsRow);
    // Four characters and the terminator fit in the 8 bytes. The text stays empty for kNoUniqueId,
    // which matches OnPropertyChanged, where an empty text is turned back into kNoUniqueId.
    char id[8] = "";
    if (single && single->GetUniqueId() != OccluderObject::kNoUniqueId)
        FourCCToString(single->GetUniqueId(), id, int(sizeof id));
    ctrl.AddString("UniqueID", id, kUniqueIdRow);
}

void OccluderParamsRollout::OnPropertyChanged(CPropertyCtrl& ctrl, DeclProperty& record)
{
    // The selection is read again at each edit, so the change goes to the occluders selected now,
    // not to those selected when the rows were filled.
    const std::vector<OccluderObject*> occluders = SelectedOccluders();
    if (occluders.empty())
        return;
    switch (record.id) {
    case kNameRow:
        for (OccluderObject* o : occluders)
            o->SetName(record.text.c_str());
        break;
    case kUniqueIdRow: {
        const uint32_t id = record.text.empty() ? OccluderObject::kNoUniqueId : StringToFourCC(record.text.c_str());
        for (OccluderObject* o : occluders)
            o->SetUniqueId(id);
        RequestWorldRedraw();
        break;
    }
    case kUseInIndoorsRow:
        // No occluder setting stands behind it: it shows what it changes, nothing.
        record.intValue = 0;
        ctrl.RefreshProperty(record);
        break;
    default: break;
    }
}

// ---- PortalSideUndo ----

PortalSideUndo::PortalSideUndo(PortalObject* portal, bool front, ObjectClass* before, ObjectClass* after)
    : m_Portal(portal), m_Before(before), m_After(after), m_Front(front), m_Clear(after == nullptr)
{
}

const char* PortalSideUndo::GetName()
{
    if (m_Clear)
        return m_Front ? "Clear Front Area" : "Clear Back Area";
    return m_Front ? "Set Front Area" : "Set Back Area";
}

// Shared by Undo and Redo, which differ only in the reference they pass. An area reference that
// yields no visibility area sets the side to null, which is how a clear is redone and how the
// first setting of an empty side is undone. If the portal itself is gone, nothing happens.
void PortalSideUndo::Apply(const ObjectRef& area)
{
    auto* portal = dynamic_cast<PortalObject*>(m_Portal.GetPtr());
    if (!portal)
        return;
    auto* target = dynamic_cast<VisAreaObject*>(area.GetPtr());
    if (m_Front)
        portal->SetFrontArea(target);
    else
        portal->SetBackArea(target);
    RequestWorldRedraw();
}

// ---- PortalAreasRollout ----

PortalAreasRollout::PortalAreasRollout(PortalObject* portal) : RolloutPanel(IDD_PORTAL_AREAS), m_Portal(portal)
{
    RegisterAreaPageTemplates();
}

PortalObject* PortalAreasRollout::GetPortal() const { return dynamic_cast<PortalObject*>(m_Portal.GetPtr()); }

void PortalAreasRollout::OnRolloutCreated()
{
    ShowSide(true);
    ShowSide(false);
}

void PortalAreasRollout::ShowSide(bool front)
{
    const PortalObject* portal = GetPortal();
    const VisAreaObject* area = portal ? (front ? portal->GetFrontArea() : portal->GetBackArea()) : nullptr;
    SetDlgItemText(front ? kFrontTextId : kBackTextId, area && area->GetName() ? area->GetName() : "");
}

// The side is noted before Begin, since OnMessage reads m_PickFront to know where the result goes.
// When the pick can't start, the box of that side is unchecked again.
void PortalAreasRollout::BeginPick(bool front)
{
    m_Pick.Cancel();
    m_PickFront = front ? 1 : 0;
    if (!m_Pick.Begin(this, int(SELKIND_VISAREA)))
        SetPageCheck(*this, front ? kFrontPickId : kBackPickId, false);
}

// The checked state of the clicked box decides what follows a running pick. Clicking Back while
// Front is being picked unchecks Front, cancels, finds Back checked and starts a Back pick;
// clicking Front again finds its box unchecked and only ends the pick.
void PortalAreasRollout::OnPick(bool front)
{
    if (m_Pick.IsRunning()) {
        SetPageCheck(*this, front ? kBackPickId : kFrontPickId, false);
        m_Pick.Cancel();
    }
    if (IsPageChecked(*this, front ? kFrontPickId : kBackPickId))
        BeginPick(front);
}

void PortalAreasRollout::OnChoose(bool front)
{
    // A running pick is ended through the page's own cancel message, which also unchecks both
    // boxes, before the modal chooser opens.
    if (m_Pick.IsRunning())
        OnMessage(m_Pick.GetTool(), MSG_PICK_CANCELLED, 0, 0);
    SelectObjectsDlg dlg(nullptr);
    dlg.m_OnlyClassID = OBJ_CLASSID_VISAREA;
    dlg.m_SkipHidden = false;
    dlg.m_SkipFrozen = false;
    if (dlg.DoModal() == IDOK && !dlg.m_Result.empty())
        SetSide(dlg.m_Result.front(), front);
}

// The old area must be read before Redo overwrites it, as it is what Undo puts back. The record
// makes the change itself, so the first change and a later redo run the same code.
void PortalAreasRollout::ChangeSide(PortalObject& portal, bool front, ObjectClass* area)
{
    ObjectClass* before = front ? portal.GetFrontArea() : portal.GetBackArea();
    auto* record = new PortalSideUndo(&portal, front, before, area);
    record->Redo();
    PushUndo(record);
}

void PortalAreasRollout::ClearSide(bool front)
{
    if (PortalObject* portal = GetPortal()) {
        // Clearing a side that is not set changes nothing and records nothing.
        if (front ? portal->GetFrontArea() : portal->GetBackArea())
            ChangeSide(*portal, front, nullptr);
    }
    RequestWorldRedraw();
    ShowSide(front);
}

void PortalAreasRollout::SetSide(ObjectClass* object, bool front)
{
    PortalObject* portal = GetPortal();
    if (!portal || !object || object->GetClassID() != OBJ_CLASSID_VISAREA)
        return;
    // Front and back may not be the same area: with A in front, setting A as back is refused with
    // a message, while setting A as front again returns quietly and leaves no undo step.
    const ObjectClass* other = front ? portal->GetBackArea() : portal->GetFrontArea();
    if (object == other) {
        LogPrint(front ? "Front side of portal can't point to the same area as back side"
                       : "Back side of portal can't point to the same area as front side");
        return;
    }
    if (object == (front ? portal->GetFrontArea() : portal->GetBackArea()))
        return;
    ChangeSide(*portal, front, object);
    RequestWorldRedraw();
    ShowSide(front);
}

bool PortalAreasRollout::OnCommand(uint64_t wParam, int64_t lParam)
{
    if (gui::HiWord(wParam) == BN_CLICKED)
        switch (gui::LoWord(wParam)) {
        case kFrontPickId: OnPick(true); return true;
        case kBackPickId: OnPick(false); return true;
        case kFrontListId: OnChoose(true); return true;
        case kBackListId: OnChoose(false); return true;
        case kFrontClearId: ClearSide(true); return true;
        case kBackClearId: ClearSide(false); return true;
        default: break;
        }
    return RolloutPanel::OnCommand(wParam, lParam);
}

void PortalAreasRollout::OnMessage(void* sender, uint32_t message, uint32_t, uint32_t)
{
    if (!m_Pick.IsFrom(sender) || (message != MSG_PICK_CANCELLED && message != MSG_PICK_DONE))
        return;
    // The picked object is taken from the pick before Cancel ends it. A cancelled pick leaves
    // `picked` null, so the boxes are unchecked and the portal stays as it was.
    ObjectClass* picked = message == MSG_PICK_DONE ? m_Pick.Finish() : nullptr;
    m_Pick.Cancel();
    SetPageCheck(*this, kFrontPickId, false);
    SetPageCheck(*this, kBackPickId, false);
    if (picked)
        SetSide(picked, m_PickFront != 0);
}

} // namespace Zint
