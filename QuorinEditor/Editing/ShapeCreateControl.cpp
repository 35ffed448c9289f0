/*
 * Collects a sequence of points clicked in the 3D view and reports the result to a client. Begin
 * puts the control on the view host; mouse moves then recompute the current point, and a left
 * release either appends it or closes the shape. Finish and Deactivate both run End before they
 * tell the client, so the control is already unbound when the message arrives. The points outlive
 * End and are cleared by the next successful Begin, which leaves the client time to read them.
 */
#include "Editing/ShapeCreateControl.h"

#include "Editing/TransformGizmos.h"
#include "Editing/TransformManager.h"

#include "World/AreaObject.h"
#include "World/RenderView.h"
#include "World/World.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "RenderSystem/RenderServer.h"
#include "Visibility/Camera.h"
#include "math/Box3.h"

#include <cmath>
#include <cstdlib>

namespace Zint {

namespace {

BrushSnapVertexSource g_BrushSnapVertices;

constexpr uint32_t kCyan = 0xFF00FFFFu, kRed = 0xFFFF0000u, kWhite = 0xFFFFFFFFu;

// Null before the world exists, so callers test the result before they use the camera.
IRenderView* ActiveView() { return g_WorldSg ? g_WorldSg->GetActiveView() : nullptr; }

} // namespace

void SetBrushSnapVertexSource(BrushSnapVertexSource source) { g_BrushSnapVertices = std::move(source); }

// Tests three box axes, then the three cross products of the direction with them. The ray has no
// far end, but boxes behind it fail: with half size 1 around zero, an origin at z = 5 looking
// along +z is rejected, while z = -5 passes. The direction need not have unit length, since both
// sides of each comparison scale with it; ad must be its absolute value.
bool RayHitsBox3(const Vector3& o, const Vector3& d, const Vector3& ad, const Box3& box)
{
    const Vector3 c = (box.min + box.max) * 0.5f, h = (box.max - box.min) * 0.5f;
    const Vector3 r = o - c;
    for (int k = 0; k < 3; ++k)
        if (std::fabs(r[k]) > h[k] && r[k] * d[k] >= 0.0f)
            return false;
    if (std::fabs(d.y * r.z - d.z * r.y) > h.y * ad.z + h.z * ad.y)
        return false;
    if (std::fabs(d.z * r.x - d.x * r.z) > h.x * ad.z + h.z * ad.x)
        return false;
    if (std::fabs(d.x * r.y - d.y * r.x) > h.x * ad.y + h.y * ad.x)
        return false;
    return true;
}

ShapeCreateControl::ShapeCreateControl() = default;

ShapeCreateControl::~ShapeCreateControl() { End(); }

void ShapeCreateControl::Begin(IMessageClient* client, uint32_t userValue)
{
    // A second Begin during a run is ignored and the first client stays.
    if (m_Bound)
        return;
    m_Client = client;
    m_UserValue = userValue;
    IEditorViewHost* host = GetEditorViewHost();
    if (!ZINT_CHECK_TEXT(host, "view"))
        return;
    // These three options fall back to their defaults on each start, so they have to be set after
    // Begin. Snap kinds, point limit, flattening, surface snap and distance output carry over from
    // the previous run.
    m_SurfaceOffset = Vector3();
    m_FinishOnRightClick = false;
    m_FinishedByDoubleClick = false;
    host->PushViewControl();
    host->SetViewControl(this);
    m_Bound = true;
    host->AddViewRender(this);
    m_Points.clear();
    m_Pressed = false;
}

void ShapeCreateControl::End()
{
    if (!m_Bound)
        return;
    // Cleared before the host calls, so that a Deactivate arriving during the release returns at
    // its own test and sends no cancel message.
    m_Bound = false;
    if (IEditorViewHost* host = GetEditorViewHost()) {
        ReleaseViewControl(*host, this);
        host->RemoveViewRender(this);
    }
    RequestWorldRedraw();
}

void ShapeCreateControl::Tell(uint32_t message)
{
    if (m_Client)
        m_Client->OnMessage(this, message, uint32_t(m_Points.size()), 0);
}

void ShapeCreateControl::Finish()
{
    // Flattening comes before the message because the client reads the points from there. Each
    // point takes the height of the first: y values 10, 12, 9 become 10, 10, 10.
    End();
    if (m_Flatten && m_Points.size() >= 2)
        for (size_t i = 1; i < m_Points.size(); ++i)
            m_Points[i].y = m_Points[0].y;
    Tell(MSG_SHAPE_FINISHED);
}

void ShapeCreateControl::Deactivate()
{
    if (!m_Bound)
        return;
    End();
    Tell(MSG_SHAPE_CANCELLED);
}

// Relies on the pointer position and matrix that SnapToVertex stores first. The result stays
// squared because candidates are merely compared with each other.
bool ShapeCreateControl::ScreenDistance(const Vector3& world, float& sq) const
{
    float x, y;
    if (!ProjectToScreen(m_ViewProjection, world, x, y))
        return false;
    sq = (x - m_MouseX) * (x - m_MouseX) + (y - m_MouseY) * (y - m_MouseY);
    return true;
}

// A coarse filter that spares the transformation of an area's points. It projects the eight
// corners, with the bits of i choosing min or max per axis, and works on the screen rectangle
// around them.
bool ShapeCreateControl::NearPointer(const Box3& box, float tolerance) const
{
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (int i = 0; i < 8; ++i) {
        const Vector3 corner((i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                             (i & 4) ? box.max.z : box.min.z);
        float x, y;
        if (!ProjectToScreen(m_ViewProjection, corner, x, y))
            return true;   // a corner behind the eye: the box spans the view
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
    // The visible range is 2 units wide (-1 to 1), so a rectangle larger than 3 is accepted
    // without looking at the pointer.
    if (x1 - x0 > 3.0f || y1 - y0 > 3.0f)
        return true;
    if (m_MouseX >= x0 && m_MouseX <= x1 && m_MouseY >= y0 && m_MouseY <= y1)
        return true;
    // Compares with the edge lines extended beyond the rectangle, so some distant boxes pass too.
    // That costs time but gives no wrong snap, since each vertex is measured by itself afterwards.
    return std::fabs(x0 - m_MouseX) <= tolerance || std::fabs(x1 - m_MouseX) <= tolerance ||
           std::fabs(y0 - m_MouseY) <= tolerance || std::fabs(y1 - m_MouseY) <= tolerance;
}

bool ShapeCreateControl::SnapToVertex(Vector3& out)
{
    const ViewportState& vp = GetViewportState();
    IRenderView* view = ActiveView();
    if (!view || !vp.hasCursor || vp.width <= 0 || vp.height <= 0 || vp.cursorX < 0 || vp.cursorY < 0 ||
        vp.cursorX > vp.clientWidth || vp.cursorY > vp.clientHeight)
        return false;
    // Maps pixels to -1..1 with y pointing up: cursor (200, 150) in an 800 x 600 view gives (-0.5,
    // 0.5).
    m_MouseX = (float(vp.cursorX) / float(vp.width) - 0.5f) * 2.0f;
    m_MouseY = (1.0f - float(vp.cursorY) / float(vp.height) - 0.5f) * 2.0f;
    Camera& camera = *view->GetCamera();
    m_ViewProjection = camera.GetViewProjectionMatrix();

    // A start value that real candidates stay far below; the test against 1e7 at the end
    // recognises that nothing was found.
    float best = 1e8f;
    Vector3 bestPoint;
    auto consider = [&](const Vector3& p) {
        float sq;
        if (ScreenDistance(p, sq) && sq < best) {
            best = sq;
            bestPoint = p;
        }
    };
    // The first clicked point is a candidate whatever the snap kinds are, so the pointer can land
    // exactly on it and close the shape. Coming first, it also wins ties, as later candidates must
    // be strictly nearer.
    if (!m_Points.empty())
        consider(m_Points.front());
    IEditorViewHost* host = GetEditorViewHost();
    const float desktop = float(host ? host->GetDesktopWidth() : vp.width);
    // Keeps the horizontal reach constant in pixels: with a desktop 1920 wide, a view of 1920 gets
    // 0.04 and one of 960 gets 0.08, both about 38 pixels.
    const float tolerance = desktop / float(vp.width) * 0.04f;

    auto areas = [&](uint32_t classId) {
        g_WorldSg->ForEachInList(classId, [&](ObjectClass* o) {
            if (o->GetFlags() & (OBJ_FLAG_HIDDEN | OBJ_FLAG_FROZEN))
                return;
            Box3 box;
            o->GetAABB(&box);
            if (!NearPointer(box, tolerance))
                return;
            auto* area = dynamic_cast<AreaObject*>(o);
            const Matrix* m = o->GetWorldMatrix();
            const Vector3* points = area ? area->GetPoints() : nullptr;
            if (!points || !m)
                return;
            // Area points are stored relative to the object, so they go through its world matrix
            // before being measured.
            for (int i = 0; i < area->GetNumPoints(); ++i)
                consider(m->TransformPoint(points[i]));
        });
    };
    if ((m_SnapKinds & SNAPKIND_AIAREA) && r_aiareas.GetBool())
        areas(OBJ_CLASSID_AIAREA);
    if ((m_SnapKinds & SNAPKIND_VISAREA) && r_visarea.GetBool())
        areas(OBJ_CLASSID_VISAREA);
    // Each kind needs its bit and its console variable; brushes also need an installed source,
    // because calling an empty std::function throws.
    if ((m_SnapKinds & SNAPKIND_BRUSH) && r_brushes.GetBool() && g_BrushSnapVertices) {
        std::vector<Vector3> vertices;
        g_BrushSnapVertices(camera.GetPosition(), vertices);
        for (const Vector3& v : vertices) {
            float x, y;
            if (!ProjectToScreen(m_ViewProjection, v, x, y) || x < -1.0f || x > 1.0f || y < -1.0f || y > 1.0f)
                continue;
            consider(v);
        }
    }
    // The best value is squared while the tolerance is not, hence the root: 0.0009 means a
    // distance of 0.03, which is within 0.04.
    if (best > 1e7f || std::sqrt(best) > tolerance)
        return false;
    out = bestPoint;
    return true;
}

// Tries a vertex first, then a surface, then a fixed distance along the ray. Without a pick ray
// the previous point and flags stay. m_PointValid steers the marker in Render; a click appends
// m_CurrentPoint without asking for it.
void ShapeCreateControl::UpdatePoint()
{
    Vector3 direction, origin;
    if (!GetViewPickRay(direction, origin))
        return;
    m_RayDirection = direction;
    m_RayOrigin = origin;
    m_PointValid = true;
    m_VertexSnapped = false;
    bool searchSurface = true;
    if (g_SnapToVertex && m_SnapKinds != 0) {
        Vector3 vertex;
        if (SnapToVertex(vertex)) {
            m_CurrentPoint = vertex;
            m_VertexSnapped = true;
            searchSurface = false;
        } else {
            m_PointValid = false;
        }
    }
    if (!searchSurface)
        return;
    if (m_SurfaceSnap && g_WorldSg) {
        Vector3 hit;
        bool found = false;
        // Object snapping takes precedence: while it is on, a miss is not followed by the separate
        // terrain test.
        if (g_SnapToObjects)
            found = g_WorldSg->RaycastScreen(origin, direction, &hit, 1, true, false, 0);
        else if (g_SnapToTerrain && g_WorldSg->GetTerrain().IsValid())
            found = g_WorldSg->GetTerrain().RayCast(origin, direction, &hit, nullptr);
        if (found) {
            m_CurrentPoint = hit + m_SurfaceOffset;
            return;
        }
    }
    // Nothing was hit: the point floats 200 units along the ray. In a view without perspective the
    // component along the view axis is cleared, because the pointer says nothing about depth
    // there.
    m_CurrentPoint = origin + direction * 200.0f;
    if (auto* view = dynamic_cast<RenderView*>(ActiveView()); view && !view->IsPerspective())
        view->ClearViewAxisComponent(m_CurrentPoint);
    m_PointValid = false;
}

void ShapeCreateControl::OnMouseMove(uint32_t flags, const gui::Point& point)
{
    (void)flags, (void)point;
    UpdatePoint();
    RequestWorldRedraw();
}

void ShapeCreateControl::OnLButtonDown(uint32_t flags, const gui::Point& point)
{
    (void)flags, (void)point;
    m_Pressed = true;
}

void ShapeCreateControl::OnRButtonDown(uint32_t flags, const gui::Point& point)
{
    (void)flags;
    m_RightPress = point;
}

void ShapeCreateControl::OnLButtonUp(uint32_t flags, const gui::Point& point)
{
    (void)flags, (void)point;
    // A release counts only after a press seen by this control, so letting go of a button pressed
    // before Begin adds no point.
    if (!m_Bound || !m_Pressed)
        return;
    m_Pressed = false;
    if (m_Points.size() > 2) {
        // The stored ray serves as a fallback when no new one can be made.
        Vector3 direction = m_RayDirection, origin = m_RayOrigin;
        GetViewPickRay(direction, origin);
        const Vector3 ad(std::fabs(direction.x), std::fabs(direction.y), std::fabs(direction.z));
        for (const Vector3& p : m_Points) {
            // Each point gets a box reaching 1 unit to every side. Hitting the box of any existing
            // point finishes the shape, and the click itself adds no point.
            const Box3 box(p - Vector3(1, 1, 1), p + Vector3(1, 1, 1));
            if (RayHitsBox3(origin, direction, ad, box)) {
                Finish();
                return;
            }
        }
        // A snapped pointer may miss the box of the first point although the current point equals
        // it, so the positions are compared as well.
        const Vector3 d = m_CurrentPoint - m_Points.front();
        if (std::fabs(d.x) <= 0.001f && std::fabs(d.y) <= 0.001f && std::fabs(d.z) <= 0.001f) {
            Finish();
            return;
        }
    }
    if (!m_Points.empty() && m_ShowDistance) {
        const Vector3 d = m_CurrentPoint - m_Points.back();
        LogPrint("Distance: %2.3f [x = %2.3f; y = %2.3f; z = %2.3f]", d.GetLength(), std::fabs(d.x), std::fabs(d.y),
                 std::fabs(d.z));
    }
    m_Points.push_back(m_CurrentPoint);
    RequestWorldRedraw();
    // Limits below 2 mean no limit; with 2, the second click finishes.
    if (m_MaxPoints >= 2 && int(m_Points.size()) >= m_MaxPoints)
        Finish();
}

void ShapeCreateControl::OnLButtonDblClk(uint32_t flags, const gui::Point& point)
{
    (void)flags, (void)point;
    if (!m_Bound)
        return;
    if (m_Points.size() > 2 || m_FinishOnRightClick) {
        // Set before Finish, as the client may ask for it while handling the message.
        m_FinishedByDoubleClick = true;
        Finish();
    }
}

void ShapeCreateControl::OnRButtonUp(uint32_t flags, const gui::Point& point)
{
    (void)flags;
    if (!m_Bound)
        return;
    // Moving more than 2 pixels between press and release makes it a drag, which neither finishes
    // nor cancels: from x = 100, 102 is still a click and 103 is not.
    if (std::abs(point.x - m_RightPress.x) > 2 || std::abs(point.y - m_RightPress.y) > 2)
        return;
    if (m_FinishOnRightClick) {
        m_FinishedByDoubleClick = false;
        Finish();
    } else {
        Deactivate();
    }
}

// The pivot is the average of the clicked points, without the one under the pointer: (0,0,0) and
// (10,0,0) give (5,0,0).
bool ShapeCreateControl::GetOrbitPivot(Vector3& out)
{
    if (m_Points.empty())
        return false;
    Vector3 sum;
    for (const Vector3& p : m_Points)
        sum += p;
    out = sum / float(m_Points.size());
    return true;
}

void ShapeCreateControl::Render(Camera* camera)
{
    RenderServer* server = g_pRenderSg;
    IRenderView* view = ActiveView();
    if (!server || !camera || !view)
        return;
    const bool ortho = view->GetViewType() != VIEW_PERSPECTIVE;
    const Matrix& v = camera->GetViewMatrix();
    // The first two columns of the view matrix are the camera's right and up axes in world space;
    // squares built from them face the viewer.
    const Vector3 right(v.m[0][0], v.m[1][0], v.m[2][0]), up(v.m[0][1], v.m[1][1], v.m[2][1]);
    const Vector3 eye = camera->GetPosition();
    const float nearValue = camera->GetNearPlane();
    server->SetTexture(0, nullptr);
    server->SetRenderState(D3DRS_LIGHTING, 0);
    server->SetPixelShader(nullptr);
    server->SetVertexShader(nullptr);
    const Matrix identity;
    server->SetTransform(D3DTS_WORLD, reinterpret_cast<const D3DXMATRIX*>(&identity));
    // In perspective a marker is moved along its line of sight to a fixed distance, so it keeps
    // its place and size on screen: a point 1000 units away is drawn at 300. Orthographic views
    // need no such shift.
    auto place = [&](const Vector3& p, float distance) {
        return ortho ? p : eye + (p - eye).GetNormalized() * distance;
    };
    auto square = [&](const Vector3& c, float h, uint32_t argb, bool filled) {
        const Vector3 q[4] = {c - right * h - up * h, c + right * h - up * h, c + right * h + up * h,
                              c - right * h + up * h};
        if (filled) {
            if (server->BeginPrimitives(D3DPT_TRIANGLELIST, 6)) {
                for (int i : {0, 1, 2, 2, 3, 0})
                    server->AddVertex(q[i].x, q[i].y, q[i].z, argb);
                server->EndPrimitives();
            }
        } else if (server->BeginPrimitives(D3DPT_LINESTRIP, 5)) {
            for (int i : {0, 1, 2, 3, 0})
                server->AddVertex(q[i].x, q[i].y, q[i].z, argb);
            server->EndPrimitives();
        }
    };
    if (m_PointValid) {
        // Without the depth test the pointer marker shows through geometry; it is switched on
        // again before the clicked points are drawn.
        server->SetRenderState(D3DRS_ZENABLE, 0);
        square(place(m_CurrentPoint, 200.0f), ortho ? nearValue / 50.0f : 2.0f, kCyan, false);
        if (m_VertexSnapped)
            square(place(m_CurrentPoint, 300.0f), ortho ? nearValue / 150.0f : 1.5f, kRed, true);
        server->SetRenderState(D3DRS_ZENABLE, 1);
    }
    for (const Vector3& p : m_Points)
        square(place(p, 300.0f), ortho ? nearValue / 150.0f : 1.0f, kRed, true);
    // Every point starts one segment and the last runs to the current point, so three points need
    // six vertices, the count announced here.
    if (!m_Points.empty() && server->BeginPrimitives(D3DPT_LINELIST, int(m_Points.size()) * 2)) {
        for (size_t i = 0; i < m_Points.size(); ++i) {
            const Vector3& a = m_Points[i];
            const Vector3& b = i + 1 < m_Points.size() ? m_Points[i + 1] : m_CurrentPoint;
            server->AddVertex(a.x, a.y, a.z, kWhite);
            server->AddVertex(b.x, b.y, b.z, kWhite);
        }
        server->EndPrimitives();
    }
}

} // namespace Zint
