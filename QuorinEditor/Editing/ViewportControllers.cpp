/*
 * Turns mouse input in the viewport into selection changes, gizmo drag reports and single-object
 * picks. The move controller sends a press to its gizmo when a drag is possible and otherwise
 * falls back to the plain selection code, which ends in the selection manager. Gizmo motion
 * returns through OnGizmoDrag and leaves through the callback as one begin, a run of steps and one
 * end. Activate must run before the move controller is drawn or hears selection messages. The pick
 * controller takes the view in Begin and gives it back in its destructor.
 */
#include "Editing/ViewportControllers.h"

#include "World/ObjectClass.h"
#include "World/RenderView.h"
#include "World/SelectionManager.h"
#include "World/World.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "RenderSystem/RenderServer.h"

#include <cstdlib>

namespace Zint {

SelectionManager* GetEditorSelection()
{
    return g_WorldSg ? dynamic_cast<SelectionManager*>(&g_WorldSg->GetSelectionManager()) : nullptr;
}

namespace {

float PickRayLength()
{
    // Without a world or an active view the length is 0.
    IRenderView* view = g_WorldSg ? g_WorldSg->GetActiveView() : nullptr;
    return view ? view->GetPickRayLength() : 0.0f;
}

bool AltDown()
{
    IEditorViewHost* host = GetEditorViewHost();
    return host && host->IsAltKeyDown();
}

} // namespace

// ---- ViewSelectControl ----

void ViewSelectControl::Report(uint32_t code, const Vector3* vector, int32_t value)
{
    if (m_Callback)
        m_Callback(this, m_UserData, code, vector, value);
}

void ViewSelectControl::OnLButtonDown(uint32_t flags, const gui::Point& point)
{
    IEditorViewHost* host = GetEditorViewHost();
    if (!host)
        return;
    // Either side must exceed kMinBand: a 4 by 0 band selects by rectangle, while a 3 by 3 one
    // falls through to a click. The absolute values let a band with a negative width or height
    // count too.
    gui::Rect band;
    if (host->TrackRubberBand(point, band) &&
        (std::abs(band.Width()) > kMinBand || std::abs(band.Height()) > kMinBand)) {
        if (SelectionManager* sel = GetEditorSelection()) {
            // Ctrl is tested first, so Ctrl with Alt adds.
            const int mode = (flags & kMouseControl) ? SELRECT_ADD : AltDown() ? SELRECT_REMOVE : SELRECT_REPLACE;
            sel->SelectInRect({band.left, band.top, band.right, band.bottom}, mode, 0xFFFFFFFFu);
        }
        RequestWorldRedraw();
        return;
    }
    ClickSelect(flags);
}

void ViewSelectControl::ClickSelect(uint32_t flags)
{
    SelectionManager* sel = GetEditorSelection();
    if (!sel)
        return;
    Vector3 direction, origin;
    // Stays null when there is no pick ray, so that case is handled like a click on empty space.
    ObjectClass* object = nullptr;
    if (GetViewPickRay(direction, origin))
        object = sel->PickObject(origin, direction, PickRayLength(), 0xFFFFFFFFu);
    const bool ctrl = (flags & kMouseControl) != 0;
    if (object) {
        if (ctrl)
            sel->AddToSelection(object);
        else if (AltDown())
            sel->RemoveFromSelection(object);
        else
            sel->SelectSingle(object);
    } else if (!ctrl && !AltDown()) {
        sel->ClearSelection();
    }
    RequestWorldRedraw();
}

void ViewSelectControl::OnContextMenu(const gui::Point& point)
{
    if (IEditorViewHost* host = GetEditorViewHost())
        host->ShowContextMenu(kViewportMenu, point);
}

// ---- ViewMoveControl ----

ViewMoveControl::ViewMoveControl() : ViewMoveControl(std::make_unique<PositionGizmo>(), kCursorMove, true) {}

ViewMoveControl::ViewMoveControl(std::unique_ptr<PositionGizmo> gizmo, uint32_t cursor, bool copyAllowed)
    : m_Gizmo(std::move(gizmo)), m_CopyAllowed(copyAllowed), m_Cursor(cursor)
{
    // The gizmo keeps a plain pointer to its client, and this object owns the gizmo, so the client
    // lives as long as the pointer is needed.
    m_Gizmo->SetClient(this);
}

ViewMoveControl::~ViewMoveControl()
{
    // A controller destroyed while still active has to leave the selection server, which would
    // otherwise send messages to a dead object.
    if (m_Active)
        RemoveClientById(this, kSelectionServerId);
}

// Decides whether a press would start a drag: not with an empty selection, anywhere with a locked
// one, and otherwise only where the pick ray hits a selected object. Unselected objects are not
// tested, so one lying in front does not prevent the drag.
void ViewMoveControl::UpdateDragReady()
{
    SelectionManager* sel = GetEditorSelection();
    if (!sel || sel->GetNumSelected() == 0) {
        m_DragReady = false;
        return;
    }
    if (sel->IsLocked()) {
        m_DragReady = true;
        return;
    }
    m_DragReady = false;
    Vector3 direction, origin;
    if (!GetViewPickRay(direction, origin))
        return;
    for (ObjectClass* o : sel->GetSelection())
        if (o->HitTestRay(origin, direction)) {
            m_DragReady = true;
            return;
        }
}

void ViewMoveControl::OnMouseMove(uint32_t flags, const gui::Point& point)
{
    SelectionManager* sel = GetEditorSelection();
    if (!sel || sel->GetNumSelected() == 0) {
        m_DragReady = false;
        return;
    }
    // The gizmo goes first so that the hover test below sees the current pointer position. During
    // a drag m_DragReady is left alone, which keeps the cursor steady when the pointer leaves the
    // object.
    m_Gizmo->OnMouseMove(flags, point);
    if (m_Gizmo->GetHovered())
        m_DragReady = true;
    else if (!m_Gizmo->IsDragging())
        UpdateDragReady();
}

void ViewMoveControl::OnLButtonDown(uint32_t flags, const gui::Point& point)
{
    const int hovered = m_Gizmo->GetHovered();
    if (hovered && hovered != m_Gizmo->GetSelected()) {
        m_Gizmo->SetSelected(hovered);
        Report(VCC_AXIS_CHANGED, nullptr, hovered);
        // Remembered for the release: without motion, the press has only switched the axis and
        // must not also click-select what lies behind the handle.
        m_AxisJustChanged = true;
        if (!m_DragReady)
            return;
    }
    if (!m_DragReady) {
        ViewSelectControl::OnLButtonDown(flags, point);
        return;
    }
    m_Gizmo->BeginDrag(point);
    // The begin report waits for the first motion, so a press without any can still become a click
    // in OnLButtonUp.
    m_DragStarted = false;
    if (IEditorViewHost* host = GetEditorViewHost())
        host->CaptureMouse();
    // Shift counts only at the press; changing it during the drag has no effect.
    m_CopyRequested = (flags & kMouseShift) != 0;
}

void ViewMoveControl::OnGizmoDrag(IGizmo* gizmo, const Vector3* value)
{
    (void)gizmo;
    if (!value)
        return;
    Vector3 change;
    // The gizmo gives the total offset, the callback gets differences: totals of 1, 3 and 4 are
    // reported as steps of 1, 2 and 1. The first call sends the begin report and then its own
    // step.
    if (!m_DragStarted) {
        m_LastValue = *value;
        change = *value;
        m_DragStarted = true;
        Report(m_CopyRequested && m_CopyAllowed ? VCC_DRAG_BEGIN_COPIES : VCC_DRAG_BEGIN, nullptr,
               m_Gizmo->GetSelected());
    } else {
        change = *value - m_LastValue;
        m_LastValue = *value;
    }
    Report(VCC_DRAG_STEP, &change, 0);
}

void ViewMoveControl::OnLButtonUp(uint32_t flags, const gui::Point& point)
{
    if (!m_Gizmo->IsDragging())
        return;
    m_Gizmo->EndDrag();
    m_Gizmo->OnMouseMove(flags, point);
    if (IEditorViewHost* host = GetEditorViewHost())
        host->ReleaseMouse();
    // Three endings: a drag that moved reports its end, a bare axis change is used up, and a plain
    // press and release selects what was clicked. The last narrows a multiple selection to one
    // object.
    if (m_DragStarted) {
        m_DragStarted = false;
        // A drag that followed an axis change ends that change too.
        m_AxisJustChanged = false;
        Report(VCC_DRAG_END, nullptr, 0);
    } else if (m_AxisJustChanged) {
        m_AxisJustChanged = false;
    } else {
        ClickSelect(flags);
    }
}

void ViewMoveControl::Activate()
{
    IEditorViewHost* host = GetEditorViewHost();
    if (host)
        host->AddViewRender(this);
    m_Gizmo->ClearHovered();
    // The flag prevents a second registration when Activate runs twice. The server's messages then
    // refresh m_DragReady without mouse motion.
    if (!m_Active)
        AddClientById(this, kSelectionServerId);
    m_Active = true;
    // No messages arrived while the controller was inactive, so the state may be stale.
    UpdateDragReady();
    RequestWorldRedraw();
}

void ViewMoveControl::Deactivate()
{
    if (IEditorViewHost* host = GetEditorViewHost())
        host->RemoveViewRender(this);
    if (m_Active)
        RemoveClientById(this, kSelectionServerId);
    m_Active = false;
    RequestWorldRedraw();
}

void ViewMoveControl::OnMessage(void* sender, uint32_t message, uint32_t a, uint32_t b)
{
    (void)message, (void)a, (void)b;
    // The message code is ignored: whatever the selection server sends triggers a refresh, and
    // other senders are skipped.
    IMessageServer* server = FindServer(kSelectionServerId);
    if (server && sender == static_cast<void*>(server))
        UpdateDragReady();
}

void ViewMoveControl::Render(Camera* camera)
{
    RenderServer* server = g_pRenderSg;
    // Gizmo handles are drawn solid even in wireframe mode. The fill mode persists on the device,
    // so it has to be put back for whatever is drawn next.
    const bool wire = server && r_wireframe.GetBool();
    if (wire)
        server->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    m_Gizmo->Render(camera);
    if (wire)
        server->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
}

void ViewMoveControl::SetCoordSystem(int system)
{
    if (!ZINT_CHECK_TEXT(system == 0 || system == 1, "0"))
        return;
    if (system == m_Gizmo->GetCoordSystem())
        return;
    m_Gizmo->SetCoordSystem(system);
    RequestWorldRedraw();
}

// ---- ViewPickControl ----

void ViewPickControl::Begin(IMessageClient* client, int filter)
{
    ZINT_ASSERT_TEXT(!m_Bound, "m_View == NULL");
    IEditorViewHost* host = GetEditorViewHost();
    if (!ZINT_CHECK_TEXT(host, "view"))
        return;
    m_Client = client;
    m_Filter = filter;
    // The current controller must be pushed before this one replaces it, or there would be nothing
    // to return to.
    host->PushViewControl();
    m_Bound = true;
    m_Picked = nullptr;
    m_Pressed = false;
    host->SetViewControl(this);
}

ViewPickControl::~ViewPickControl()
{
    // Set before the view is released, because the release can call Deactivate, which would then
    // send the client a cancel message.
    m_Destroying = true;
    IEditorViewHost* host = GetEditorViewHost();
    if (!m_Bound || !host)
        return;
    m_Bound = false;
    ReleaseViewControl(*host, this);
}

void ViewPickControl::OnMouseMove(uint32_t flags, const gui::Point& point)
{
    (void)flags, (void)point;
    m_Picked = nullptr;
    SelectionManager* sel = GetEditorSelection();
    Vector3 direction, origin;
    if (!sel || !GetViewPickRay(direction, origin))
        return;
    // A filter of -1 becomes 0xFFFFFFFF, the same value the click and band selection pass.
    m_Picked = sel->PickObject(origin, direction, PickRayLength(), uint32_t(m_Filter));
    // g_WorldSg needs no test here: sel was obtained through it and is not null.
    g_WorldSg->RaycastScreen(origin, direction, &m_SurfacePoint, 1, true, false, 0, &m_SurfaceNormal);
}

void ViewPickControl::OnLButtonDown(uint32_t flags, const gui::Point& point)
{
    (void)flags, (void)point;
    m_Pressed = true;
}

void ViewPickControl::OnLButtonUp(uint32_t flags, const gui::Point& point)
{
    (void)flags, (void)point;
    // A release counts only after a press seen since Begin, so a button already held when picking
    // started does not pick.
    if (!m_Pressed)
        return;
    // Cleared before the message, since the object may be gone afterwards. With nothing picked, no
    // message goes out and picking continues.
    m_Pressed = false;
    // The client may delete this controller; nothing is touched after the message.
    if (m_Picked && m_Client)
        m_Client->OnMessage(this, MSG_PICK_DONE, 0, 0);
}

void ViewPickControl::OnRButtonUp(uint32_t flags, const gui::Point& point)
{
    (void)flags, (void)point;
    Deactivate();
}

void ViewPickControl::Deactivate()
{
    if (!m_Destroying && m_Client)
        m_Client->OnMessage(this, MSG_PICK_CANCELLED, 0, 0);
}

} // namespace Zint
