/*
 * Edits the triangles of one AI area with mouse tools that take over the view, and merges a second
 * area into it as one undo step. A checked box on the page makes a tool, and Begin puts it on the
 * view, where it gets the mouse events itself. When a right click or a loss of the view ends it,
 * it calls back into the page's OnRequest, which destroys it and clears the boxes. Attaching runs
 * a pick instead: the result arrives in OnMessage, passes the checks of AttachArea and becomes an
 * AreaAttachUndo, whose Redo does the first merge as well. The page holds one tool at a time, so
 * an old tool must be off the view before the next begins.
 */
#include "Panels/AreaTriangles.h"

#include "Panels/AreaPageTemplates.h"

#include "Editing/ShapeCreateControl.h"
#include "Editing/TransformManager.h"

#include "World/RenderView.h"
#include "World/SelectionManager.h"
#include "World/World.h"

#include "Kernel/Report.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/Messages.h"
#include "RenderSystem/RenderServer.h"
#include "Visibility/Camera.h"

#include <cmath>
#include <cstdlib>

namespace Zint {

namespace {

constexpr uint32_t kPickedColor = 0xFFFF0000, kPointColor = 0xFF0000FF, kLineColor = 0xFFFFFFFF;

// Null when there is no World or its active view is of another type; the callers then fall back to
// fixed sizes and the perspective way of drawing.
RenderView* ActiveRenderView() { return g_WorldSg ? dynamic_cast<RenderView*>(g_WorldSg->GetActiveView()) : nullptr; }

Vector3 WorldPointOf(const AIAreaObject& area, int index)
{
    Vector3 local;
    area.GetPoint(&local, index);
    const Matrix* m = area.GetWorldMatrix();
    return m ? m->TransformPoint(local) : local;
}

} // namespace

// ---- the triangle tools ----

TriangleToolBase::~TriangleToolBase() { End(); }

// The client and the area are kept as plain pointers, so both must outlive the time on the view. A
// second Begin while on the view does nothing, which keeps one push for one release.
void TriangleToolBase::Begin(IMessageClient* client, AIAreaObject* area)
{
    if (m_OnView)
        return;
    IEditorViewHost* host = GetEditorViewHost();
    if (!ZINT_CHECK_TEXT(host, "view") || !ZINT_CHECK_TEXT(area, "obj"))
        return;
    m_Client = client;
    host->PushViewControl();
    host->SetViewControl(this);
    m_OnView = true;
    m_Area = area;
    OnBegin();
}

// May be called repeatedly: m_OnView lets the first call through and makes the later ones, such as
// the destructor's, do nothing.
void TriangleToolBase::End()
{
    if (!m_OnView)
        return;
    // The view is forgotten first: losing the view on the way out tells nobody.
    m_OnView = false;
    if (IEditorViewHost* host = GetEditorViewHost())
        ReleaseViewControl(*host, this);
    RequestWorldRedraw();
}

void TriangleToolBase::OnRButtonUp(uint32_t, const gui::Point& point)
{
    // A right drag is not a click and leaves the tool running. Pressed at (100, 100), a release at
    // (102, 98) ends it, while one at (103, 100) does not.
    if (!m_OnView || std::abs(point.x - m_RightPress.x) > 2 || std::abs(point.y - m_RightPress.y) > 2)
        return;
    End();
    // The client may delete this tool; nothing is touched afterwards.
    if (m_Client)
        m_Client->OnRequest(m_Code, 0, nullptr, 0);
}

// End clears m_OnView before it gives the view back, so a call that comes from End itself stops at
// the test below. The client is told last, because the page's OnRequest destroys this tool.
void TriangleToolBase::Deactivate()
{
    if (!m_OnView)
        return;
    End();
    if (m_Client)
        m_Client->OnRequest(m_Code, 0, nullptr, 0);
}

void TriangleDeleteCtrl::OnLButtonUp(uint32_t, const gui::Point&)
{
    Vector3 direction, origin;
    if (!m_OnView || !m_Area || !GetViewPickRay(direction, origin))
        return;
    // A negative index means the ray met no triangle. The tool stays on the view after a hit or a
    // miss, so several triangles can be deleted in a row.
    const int triangle = m_Area->PickTriangle(origin, direction);
    if (triangle < 0)
        return;
    m_Area->DeleteTriangle(triangle, true);
    if (IEditorViewHost* host = GetEditorViewHost())
        host->Invalidate(false);
}

// Needed besides the base destructor: by the time that one runs, its End is no longer the override
// below, and the view would keep a renderer that is gone.
TriangleCreateCtrl::~TriangleCreateCtrl() { End(); }

void TriangleCreateCtrl::End()
{
    // Read first, since the base End clears it. The renderer is then removed once for the one time
    // OnBegin added it.
    const bool onView = m_OnView;
    TriangleToolBase::End();
    if (onView)
        if (IEditorViewHost* host = GetEditorViewHost())
            host->RemoveViewRender(this);
}

void TriangleCreateCtrl::OnBegin()
{
    if (IEditorViewHost* host = GetEditorViewHost())
        host->AddViewRender(this);
    // TrackCursor leaves the cursor alone when there is no pick ray, so it is reset here rather
    // than kept from an earlier run.
    m_Cursor = Vector3();
    TrackCursor();
    m_NumPicked = 0;
}

void TriangleCreateCtrl::OnMouseMove(uint32_t, const gui::Point&)
{
    // With no point picked there is no rubber band, so neither the cursor nor the view needs
    // updating.
    if (!m_OnView || m_NumPicked == 0)
        return;
    TrackCursor();
    RequestWorldRedraw();
}

// Tests a world-space box around each point in index order. Where boxes overlap, the lowest index
// wins, not the point nearest the eye.
int TriangleCreateCtrl::PickPoint() const
{
    Vector3 direction, origin;
    if (!m_Area || !GetViewPickRay(direction, origin))
        return -1;
    const Matrix* transform = m_Area->GetWorldMatrix();
    if (!ZINT_CHECK_TEXT(transform, "transform"))
        return -1;
    const Vector3 absDirection(std::fabs(direction.x), std::fabs(direction.y), std::fabs(direction.z));
    float half = 1.0f;
    RenderView* view = ActiveRenderView();
    if (view && !view->IsPerspective()) {
        // The box follows the zoom: an extent of 300 gives a half size of 3, a little more than
        // the half size of 2 that Render draws.
        half = view->GetOrthoExtent() / 100.0f;
    } else if (view) {
        Vector3 at;
        m_Area->GetPosition(&at);
        // One size serves all points, taken from the distance to the area's position: 600 units
        // away gives a half size of 2. This is the same 1 to 300 ratio that Render uses for its
        // markers.
        half = (at - view->GetCamera()->GetPosition()).GetLength() / 300.0f;
    }
    const Vector3 s(half, half, half);
    const int n = m_Area->GetNumPoints();
    for (int i = 0; i < n; ++i) {
        const Vector3 w = transform->TransformPoint(m_Area->GetPoints()[i]);
        if (RayHitsBox3(origin, direction, absDirection, Box3(w - s, w + s)))
            return i;
    }
    return -1;
}

// A hit on a triangle writes m_Cursor inside the query; otherwise the cursor is placed along the
// ray. Without a ray the last cursor stays.
void TriangleCreateCtrl::TrackCursor()
{
    Vector3 direction, origin;
    if (!GetViewPickRay(direction, origin))
        return;
    if (g_WorldSg && g_WorldSg->RayTriangleQuery(origin, direction, &m_Cursor, SELKIND_AIAREA, g_SnapToTerrain, false))
        return;
    m_Cursor = origin + direction * 200.0f;
    if (RenderView* view = ActiveRenderView(); view && !view->IsPerspective())
        view->ClearViewAxisComponent(m_Cursor);
}

void TriangleCreateCtrl::OnLButtonUp(uint32_t, const gui::Point&)
{
    if (!m_OnView || !m_Area)
        return;
    const int i = PickPoint();
    if (i < 0)
        return;
    if (m_NumPicked == 0) {
        // Mouse moves are ignored until a point is picked, so the cursor may be old here; without
        // this the rubber band would first be drawn to a stale place.
        TrackCursor();
    } else {
        for (int k = 0; k < m_NumPicked; ++k)
            if (m_Picked[k] == i)
                return;   // a point already picked counts once
    }
    // m_NumPicked is at most 2 here, because reaching 3 resets it below. Clicks on points 4, 7, 4
    // and 9 skip the second 4 and add the triangle 4, 7, 9.
    m_Picked[m_NumPicked++] = i;
    if (m_NumPicked == 3) {
        // A triangle the area has already is refused; the picking starts over all the same.
        m_Area->AddTriangle(uint32_t(m_Picked[0]), uint32_t(m_Picked[1]), uint32_t(m_Picked[2]), true);
        m_NumPicked = 0;
    }
    RequestWorldRedraw();
}

void TriangleCreateCtrl::Render(Camera* camera)
{
    RenderServer* server = g_pRenderSg;
    if (!server || !camera || !m_Area || m_Area->GetNumPoints() == 0)
        return;
    server->SetTexture(0, nullptr);
    server->SetPixelShader(nullptr);
    server->SetVertexShader(nullptr);
    server->SetTransform(D3DTS_WORLD, nullptr);
    RenderView* view = ActiveRenderView();
    const bool ortho = view && !view->IsPerspective();
    const float extent = view ? view->GetOrthoExtent() : 1.0f;
    const Matrix& v = camera->GetViewMatrix();
    // The columns of the view matrix's rotation are the camera's axes in world space; markers
    // built from them face the camera.
    const Vector3 right(v.m[0][0], v.m[1][0], v.m[2][0]), up(v.m[0][1], v.m[1][1], v.m[2][1]);
    const Vector3 eye = camera->GetPosition();
    const int n = m_Area->GetNumPoints();
    for (int i = 0; i < n; ++i) {
        const Vector3 w = WorldPointOf(*m_Area, i);
        // The same size on screen wherever the point is.
        const Vector3 c = ortho ? w : eye + (w - eye).GetNormalized() * 300.0f;
        // In perspective the point was moved to 300 units from the eye along its own line of
        // sight, so a fixed half size of 1 looks the same at every distance. Without perspective,
        // distance does not matter and the size follows the extent.
        const float h = ortho ? extent / 150.0f : 1.0f;
        // Top left, top right, bottom right, bottom left: a triangle fan needs its corners in
        // order around the edge.
        const Vector3 q[4] = {c + (up - right) * h, c + (up + right) * h, c + (right - up) * h, c - (up + right) * h};
        bool picked = false;
        for (int k = 0; k < m_NumPicked; ++k)
            picked |= m_Picked[k] == i;
        if (server->BeginPrimitives(D3DPT_TRIANGLEFAN, 4)) {
            for (const Vector3& corner : q)
                server->AddVertex(corner.x, corner.y, corner.z, picked ? kPickedColor : kPointColor);
            server->EndPrimitives();
        }
    }
    // Joins the points picked so far; with one point this loop draws nothing and the rubber band
    // below is the only line.
    for (int k = 1; k < m_NumPicked; ++k)
        DrawLine(WorldPointOf(*m_Area, m_Picked[k - 1]), WorldPointOf(*m_Area, m_Picked[k]), kLineColor);
    if (m_NumPicked > 0)
        DrawLine(WorldPointOf(*m_Area, m_Picked[m_NumPicked - 1]), m_Cursor, kLineColor);
}

// ---- AreaAttachUndo ----

AreaAttachUndo::AreaAttachUndo(AIAreaObject* target, AIAreaObject* attached)
    : m_Attached(attached), m_Target(target)
{
    // The state is copied here, so the record must be made before the merge. Without a target it
    // stays empty, and Undo and Redo do nothing.
    if (!target)
        return;
    m_Points = target->Points();
    m_Triangles = target->Triangles();
    m_Flags = target->GetAreaFlags();
    target->GetPosition(&m_Position);
    target->GetScale(&m_Scale);
    target->GetRotation(&m_Rotation);
}

AreaAttachUndo::~AreaAttachUndo()
{
    // While the merge stands, the attached area is out of the World and this record is its owner.
    // After an undo it is back in the World and must not be deleted here.
    if (m_Owned)
        delete m_Attached;
}

void AreaAttachUndo::Redo()
{
    auto* target = dynamic_cast<AIAreaObject*>(m_Target.GetPtr());
    // m_Owned doubles as the "merged" mark: a second Redo in a row would merge the same points
    // again.
    if (!target || !m_Attached || m_Owned)
        return;
    target->MergeArea(m_Attached);
    m_Attached->OnDelete();
    if (g_WorldSg)
        g_WorldSg->DetachObject(m_Attached);
    m_Owned = true;
    RequestWorldRedraw();
}

void AreaAttachUndo::Undo()
{
    auto* target = dynamic_cast<AIAreaObject*>(m_Target.GetPtr());
    if (!target || !m_Attached || !m_Owned)
        return;
    // The target exactly as it was: its own points (with their curve keys), triangles and placement.
    target->MutablePoints() = m_Points;
    target->MutableTriangles() = m_Triangles;
    target->SetAreaFlags(m_Flags);
    // Called once points, triangles and flags are all back, so that the area never updates from
    // new points paired with old triangles.
    target->OnPointsChanged(true);
    target->UpdateLocalBox();
    target->SetTransform(&m_Position, &m_Scale, &m_Rotation);
    m_Attached->OnUndelete();
    if (g_WorldSg)
        g_WorldSg->AttachObject(m_Attached);
    m_Owned = false;
    RequestWorldRedraw();
}

// ---- AreaTrianglesEditRollout ----

AreaTrianglesEditRollout::AreaTrianglesEditRollout(AIAreaObject* area) : RolloutPanel(IDD_AREA_TRIANGLES), m_Area(area)
{
    RegisterAreaPageTemplates();
}

AreaTrianglesEditRollout::~AreaTrianglesEditRollout()
{
    // Comes first because it gives the area its pick mask back, for which m_Area is still needed.
    EndPick();
    // The tool holds a plain pointer to this page as its client, so it is ended while the page is
    // still whole.
    m_ActiveCtrl.reset();
}

// Looked up afresh at each call and null once the reference gives no AI area, so callers test the
// result.
AIAreaObject* AreaTrianglesEditRollout::GetArea() const { return dynamic_cast<AIAreaObject*>(m_Area.GetPtr()); }

void AreaTrianglesEditRollout::StopTool()
{
    // Cleared before the tool goes: its end reaches a page that no longer holds it.
    std::unique_ptr<TriangleToolBase> tool = std::move(m_ActiveCtrl);
    // The tool's destructor calls End, which takes it off the view. With no tool this does
    // nothing.
    tool.reset();
}

void AreaTrianglesEditRollout::EndPick()
{
    if (!m_Pick.IsRunning())
        return;
    m_Pick.Cancel();
    // A registered reference reaches a deleted area too: its entry is pickable again.
    if (m_Area.IsRegistered())
        if (auto* area = dynamic_cast<AreaObject*>(m_Area.GetTargetKept()))
            if (QuadTreeData* entry = area->GetQuadTreeEntry())
                entry->m_FlagMask = SELKIND_AIAREA;
}

void AreaTrianglesEditRollout::OnRolloutRemoved() { StopTool(); }

bool AreaTrianglesEditRollout::OnCommand(uint64_t wParam, int64_t lParam)
{
    if (gui::HiWord(wParam) == BN_CLICKED)
        switch (gui::LoWord(wParam)) {
        case kCreateId: OnCreateTriangles(); return true;
        case kDeleteId: OnDeleteTriangles(); return true;
        case kAttachId: OnAttachArea(); return true;
        default: break;
        }
    return RolloutPanel::OnCommand(wParam, lParam);
}

void AreaTrianglesEditRollout::OnCreateTriangles()
{
    auto* box = GetControl<gui::Button>(kCreateId);
    // The old tool leaves the view before a new one enters it. Unchecking the box also comes this
    // way: the tool is stopped and the branch below clears both boxes.
    StopTool();
    if (!box || box->GetCheck() != BST_CHECKED || !GetArea()) {
        SetPageCheck(*this, kCreateId, false);
        SetPageCheck(*this, kDeleteId, false);
        return;
    }
    m_ActiveCtrl = std::make_unique<TriangleCreateCtrl>();
    m_ActiveCtrl->Begin(this, GetArea());
    SetPageCheck(*this, kCreateId, true);
    SetPageCheck(*this, kDeleteId, false);
    RequestWorldRedraw();
}

void AreaTrianglesEditRollout::OnDeleteTriangles()
{
    auto* box = GetControl<gui::Button>(kDeleteId);
    // Same order as in OnCreateTriangles, so changing from one tool to the other never has both on
    // the view.
    StopTool();
    if (!box || box->GetCheck() != BST_CHECKED || !GetArea()) {
        SetPageCheck(*this, kCreateId, false);
        SetPageCheck(*this, kDeleteId, false);
        return;
    }
    m_ActiveCtrl = std::make_unique<TriangleDeleteCtrl>();
    m_ActiveCtrl->Begin(this, GetArea());
    SetPageCheck(*this, kDeleteId, true);
    SetPageCheck(*this, kCreateId, false);
    RequestWorldRedraw();
}

void AreaTrianglesEditRollout::OnRequest(uint32_t, uint32_t, ObjectClass**, uint32_t)
{
    // Reached from inside the tool's own OnRButtonUp or Deactivate, and destroys that tool; this
    // is why those two touch nothing after the call. The code is not needed, as there is just one
    // tool.
    StopTool();
    SetPageCheck(*this, kCreateId, false);
    SetPageCheck(*this, kDeleteId, false);
}

void AreaTrianglesEditRollout::OnAttachArea()
{
    auto* box = GetControl<gui::Button>(kAttachId);
    const bool checked = box && box->GetCheck() == BST_CHECKED;
    if (checked && !m_Pick.IsRunning()) {
        AIAreaObject* area = GetArea();
        if (!area || !m_Pick.Begin(this, int(SELKIND_AIAREA))) {
            SetPageCheck(*this, kAttachId, false);
            return;
        }
        // The area cannot pick itself.
        if (QuadTreeData* entry = area->GetQuadTreeEntry())
            entry->m_FlagMask = 0;
    } else if (!checked && m_Pick.IsRunning()) {
        EndPick();
    }
}

void AreaTrianglesEditRollout::OnMessage(void* sender, uint32_t message, uint32_t, uint32_t)
{
    if (!m_Pick.IsFrom(sender) || (message != MSG_PICK_CANCELLED && message != MSG_PICK_DONE))
        return;
    // The object is fetched before EndPick cancels the pick. A cancelled pick leaves it null and
    // merges nothing.
    ObjectClass* picked = message == MSG_PICK_DONE ? m_Pick.GetTool()->GetPickedObject() : nullptr;
    EndPick();
    SetPageCheck(*this, kAttachId, false);
    if (picked)
        AttachArea(picked);
}

void AreaTrianglesEditRollout::AttachArea(ObjectClass* object)
{
    AIAreaObject* area = GetArea();
    auto* other = dynamic_cast<AIAreaObject*>(object);
    // The cast is tested before object is used, so a null object ends here. The class ID is
    // compared as well because the cast alone would also accept derived classes.
    if (!area || !other || object->GetClassID() != OBJ_CLASSID_AIAREA || other == area)
        return;
    // Its points come only with its triangles: without any it would be lost from the level.
    if (other->Triangles().empty()) {
        LogPrint("WARNING: AIArea <%s> has no triangles to attach", other->GetName());
        return;
    }
    // Deselected while still in the World, as Redo detaches it and the selection would go on
    // holding an area that has left.
    if (auto* sel = g_WorldSg ? dynamic_cast<SelectionManager*>(&g_WorldSg->GetSelectionManager()) : nullptr;
        sel && other->IsSelected())
        sel->DeselectObject(other);
    // The constructor copies the target, Redo then merges, and the finished record goes onto the
    // undo list.
    auto* record = new AreaAttachUndo(area, other);
    record->Redo();
    PushUndo(record);
}

} // namespace Zint
