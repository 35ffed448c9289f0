/*
 * Runs a two-click tool on the editor view. Toggle creates the single global instance and Begin
 * puts it on the host as controller and overlay. Mouse moves keep m_CurrentPoint up to date, each
 * left click stores that point, and the second click makes AlignBrush send the difference to the
 * transform manager. End detaches the tool and, when it is the global instance, deletes it, so
 * callers must not touch the object after End.
 */
#include "Editing/VertexAlignControl.h"

#include "Editing/TransformManager.h"

#include "World/ObjectClass.h"
#include "World/RenderView.h"
#include "World/World.h"

#include "Kernel/Report.h"
#include "RenderSystem/RenderServer.h"
#include "Visibility/Camera.h"

#include <cstdlib>
#include <memory>

namespace Zint {

namespace {

IViewControl* g_ViewRotateCenter = nullptr;
// Owns the running tool; g_ViewRotateCenter above is a plain pointer, which the tool clears when
// it goes.
std::unique_ptr<VertexAlignControl> g_VertexAlign;
constexpr uint32_t kCyan = 0xFF00FFFFu, kRed = 0xFFFF0000u, kWhite = 0xFFFFFFFFu;

void InvalidateView()
{
    if (IEditorViewHost* host = GetEditorViewHost())
        host->Invalidate(false);
}

} // namespace

IViewControl* GetViewRotateCenter() { return g_ViewRotateCenter; }
void SetViewRotateCenter(IViewControl* control) { g_ViewRotateCenter = control; }

VertexAlignControl* VertexAlignControl::GetRunning() { return g_VertexAlign.get(); }

void VertexAlignControl::Destroy()
{
    // Moved out first: the destructor's End comes back here.
    std::unique_ptr<VertexAlignControl> control = std::move(g_VertexAlign);
}

void VertexAlignControl::Toggle(TransformManager& manager)
{
    if (g_VertexAlign) {
        Destroy();
        return;
    }
    World* world = g_WorldSg;
    if (!world)
        return;
    ISelectionManager& sel = world->GetSelectionManager();
    if (sel.GetNumSelected() != 1)
        return;
    ObjectClass* brush = sel.GetSelected(0);
    if (!brush || brush->GetClassID() != OBJ_CLASSID_BRUSH)
        return;
    g_VertexAlign = std::make_unique<VertexAlignControl>();
    g_VertexAlign->Begin(brush, &manager);
    // Begin returns without attaching when a check fails, for example when there is no view host.
    // Such a tool is dropped, so that the next Toggle starts afresh.
    if (g_VertexAlign && !g_VertexAlign->IsAttached())
        g_VertexAlign.reset();
}

VertexAlignControl::~VertexAlignControl()
{
    if (m_Attached)
        End();
    if (g_ViewRotateCenter == this)
        g_ViewRotateCenter = nullptr;
}

void VertexAlignControl::Begin(ObjectClass* brush, TransformManager* manager)
{
    if (m_Attached)
        return;
    IEditorViewHost* host = GetEditorViewHost();
    if (!ZINT_CHECK_TEXT(host, "view") || !ZINT_CHECK_TEXT(brush, "brush") || !ZINT_CHECK_TEXT(manager, "tm"))
        return;
    // The push comes before the new controller is set, to match the pop in ReleaseViewControl.
    host->PushViewControl();
    host->SetViewControl(this);
    // An orbit centre that is already set is kept; End clears it only if it is this tool.
    if (!g_ViewRotateCenter)
        g_ViewRotateCenter = this;
    m_Attached = true;
    host->AddViewRender(this);
    m_ShapePoints.clear();
    m_Pressed = false;
    m_Brush = brush;
    m_Manager = manager;
}

void VertexAlignControl::End()
{
    if (!m_Attached)
        return;
    // Cleared before the host calls: if releasing the controller leads to Deactivate, that finds
    // the tool detached and does not enter End again.
    m_Attached = false;
    if (IEditorViewHost* host = GetEditorViewHost()) {
        ReleaseViewControl(*host, this);
        host->RemoveViewRender(this);
    }
    RequestWorldRedraw();
    if (g_ViewRotateCenter == this)
        g_ViewRotateCenter = nullptr;
    // The document's tool is this one: it goes now (nothing of this object is used afterwards).
    if (g_VertexAlign.get() == this)
        Destroy();
}

void VertexAlignControl::UpdatePoint()
{
    Vector3 direction, origin;
    // Without a pick ray the last point and its vertex state stay as they were.
    if (!GetViewPickRay(direction, origin))
        return;
    m_RayDirection = direction;
    m_RayOrigin = origin;
    m_OnVertex = true;
    World* world = g_WorldSg;
    Vector3 vertex;
    // Before the first click the query is given the brush; afterwards it gets null, so the second
    // point is not tied to it.
    if (world && world->RayTriangleQuery(origin, direction, &vertex, 1, g_SnapToTerrain, false,
                                         m_ShapePoints.empty() ? m_Brush : nullptr)) {
        m_CurrentPoint = vertex;
        return;
    }
    // With no vertex hit, the point lies 200 times the direction along the ray. In a view without
    // perspective its component along the view axis is cleared, as depth means nothing there.
    m_CurrentPoint = origin + direction * 200.0f;
    if (auto* view = dynamic_cast<RenderView*>(world ? world->GetActiveView() : nullptr); view && !view->IsPerspective())
        view->ClearViewAxisComponent(m_CurrentPoint);
    m_OnVertex = false;
}

void VertexAlignControl::AlignBrush()
{
    if (!ZINT_CHECK_TEXT(m_Brush, "m_Brush") || !ZINT_CHECK_TEXT(m_ShapePoints.size() == 2, "m_ShapePoints.size()==2") ||
        !m_Manager)
        return;
    // Second click minus first: points (10, 0, 0) and (25, 0, 5) give an offset of (15, 0, 5),
    // which brings the first point onto the second. The brush itself is only checked here; the
    // manager does the move.
    const Vector3 offset = m_ShapePoints[1] - m_ShapePoints[0];
    m_Manager->TransformByVector(&offset, TRANSFORM_LAST | TRANSFORM_RELATIVE | TRANSFORM_NOTIFY | TRANSFORM_NOSNAP,
                                 TRANSFORM_POSITION);
}

void VertexAlignControl::OnMouseMove(uint32_t, const gui::Point&)
{
    UpdatePoint();
    InvalidateView();
}

void VertexAlignControl::OnLButtonDown(uint32_t, const gui::Point&) { m_Pressed = true; }

void VertexAlignControl::OnLButtonUp(uint32_t, const gui::Point&)
{
    // A release counts only after a press this tool has seen, so a button already down when the
    // tool started adds no point.
    if (!m_Attached || !m_Pressed)
        return;
    m_Pressed = false;
    // Stores the point of the last mouse move; the position passed with the click is not used.
    m_ShapePoints.push_back(m_CurrentPoint);
    InvalidateView();
    if (m_ShapePoints.size() == 2) {
        AlignBrush();
        End();   // may delete this control
    }
}

void VertexAlignControl::OnRButtonDown(uint32_t, const gui::Point& point) { m_RightPress = point; }

void VertexAlignControl::OnRButtonUp(uint32_t, const gui::Point& point)
{
    // Up to 2 pixels of movement on each axis is still a click: from (100, 100) to (102, 98) ends
    // the tool, to (103, 100) does not.
    if (std::abs(point.x - m_RightPress.x) <= 2 && std::abs(point.y - m_RightPress.y) <= 2)
        End();
}

void VertexAlignControl::Deactivate()
{
    if (m_Attached)
        End();
}

bool VertexAlignControl::GetOrbitPivot(Vector3& out)
{
    if (m_ShapePoints.empty())
        return false;
    Vector3 sum;
    for (const Vector3& p : m_ShapePoints)
        sum += p;
    // The pivot is the average of the clicked points; before the first click there is none and the
    // method returns false.
    out = sum * (1.0f / float(m_ShapePoints.size()));
    return true;
}

void VertexAlignControl::Render(Camera* camera)
{
    RenderServer* server = g_pRenderSg;
    IRenderView* view = g_WorldSg ? g_WorldSg->GetActiveView() : nullptr;
    if (!server || !camera || !view)
        return;
    const auto* rv = dynamic_cast<RenderView*>(view);
    const bool ortho = view->GetViewType() != VIEW_PERSPECTIVE;
    const float extent = rv ? rv->GetOrthoExtent() : 1.0f;
    server->SetPixelShader(nullptr);
    server->SetVertexShader(nullptr);
    server->SetRenderState(D3DRS_LIGHTING, 0);
    server->SetTexture(0, nullptr);
    server->SetTransform(D3DTS_WORLD, nullptr);
    camera->UpdateView();
    const Matrix& v = camera->GetViewMatrix();
    // The first two columns of the view matrix are the camera's right and up axes in world space,
    // so squares built from them face the viewer.
    const Vector3 right(v.m[0][0], v.m[1][0], v.m[2][0]), up(v.m[0][1], v.m[1][1], v.m[2][1]);
    const Vector3 eye = camera->GetPosition();
    // The corners run round the square, an order that suits both the closed outline and the
    // triangle fan.
    auto corners = [&](const Vector3& c, float h, Vector3 q[4]) {
        q[0] = c + (up - right) * h, q[1] = c + (up + right) * h, q[2] = c + (right - up) * h;
        q[3] = c - (up + right) * h;
    };
    if (m_OnVertex) {
        // In perspective the marker is moved along its line of sight to 200 units from the eye,
        // which keeps its size on screen the same at any distance. Orthographic views scale by the
        // extent instead: 300 gives a half size of 2.
        const Vector3 c = ortho ? m_CurrentPoint : eye + (m_CurrentPoint - eye).GetNormalized() * 200.0f;
        Vector3 q[4];
        corners(c, ortho ? extent / 150.0f : 2.0f, q);
        // Depth testing is off for the outline, so level geometry does not hide it; it must be on
        // again for what is drawn next.
        server->SetZEnable(false);
        for (int i = 0; i < 4; ++i)
            DrawLine(q[i], q[(i + 1) % 4], kCyan);
        server->SetZEnable(true);
    }
    if (m_ShapePoints.empty())
        return;
    for (const Vector3& p : m_ShapePoints) {
        const Vector3 c = ortho ? p : eye + (p - eye).GetNormalized() * 300.0f;
        Vector3 q[4];
        corners(c, ortho ? extent / 150.0f : 1.0f, q);
        if (server->BeginPrimitives(D3DPT_TRIANGLEFAN, 4)) {
            for (const Vector3& corner : q)
                server->AddVertex(corner.x, corner.y, corner.z, kRed);
            server->EndPrimitives();
        }
    }
    for (size_t i = 1; i < m_ShapePoints.size(); ++i)
        DrawLine(m_ShapePoints[i - 1], m_ShapePoints[i], kWhite);
    // Joins the last clicked point to the point under the mouse, previewing the move.
    DrawLine(m_ShapePoints.back(), m_CurrentPoint, kWhite);
}

} // namespace Zint
