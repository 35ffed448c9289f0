/*
 * Draws the move and rotate handles over the selection and turns mouse drags on them into offsets
 * or angles for a client. Render builds the frame (origin and axes), fits it to the camera and
 * draws it; the mouse handlers work with the values the last Render left, so the frame and layout
 * must exist before picking. Without a drag, a mouse move sets the mask of hovered axes. During a
 * drag the pick ray is cut with a plane chosen from the selected axes, and the way from the press
 * point is reported. Rotation follows the same path with a turned ray and frozen axes.
 */
#include "Editing/TransformGizmos.h"

#include "Editing/ViewControl.h"

#include "World/RenderView.h"
#include "World/World.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "RenderSystem/RenderServer.h"
#include "Visibility/Camera.h"
#include "math/Quaternion.h"

#include <cmath>
#include <cstdio>

namespace Zint {

namespace {

constexpr uint32_t kAxisColor[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
constexpr uint32_t kActiveColor = 0xFFFFFF00u;
constexpr uint32_t kPlaneColor = 0x50FFFF00u;
constexpr uint32_t kDiscColor = 0x64505050u;
constexpr uint32_t kDiscOutline = 0xFF646464u;
// Limit of the ray parameter for handle picking and for the drag plane; a plane hit beyond it is
// ignored and the drag sends no update.
constexpr float kRayLength = 100000.0f;
constexpr float kRadToDeg = 57.2957763671875f;

const Vector3 kUnit[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

void SetWorldTransform(RenderServer& server, const Matrix& m)
{
    // The cast relies on Matrix having the memory layout of D3DXMATRIX: sixteen floats, row by
    // row.
    server.SetTransform(D3DTS_WORLD, reinterpret_cast<const D3DXMATRIX*>(&m));
}

// With the depth test off the gizmo shows through the scene, and what is drawn later covers what
// was drawn before. The identity world matrix lets the callers pass world positions as vertices.
void BeginOverlay(RenderServer& server)
{
    server.SetTexture(0, nullptr);
    server.SetRenderState(D3DRS_LIGHTING, 0);
    server.SetPixelShader(nullptr);
    server.SetVertexShader(nullptr);
    SetWorldTransform(server, Matrix());
    server.SetRenderState(D3DRS_ZENABLE, 0);
    server.SetRenderState(D3DRS_ZWRITEENABLE, 0);
}

// Restores the two depth states; lighting stays off, and texture and shaders stay cleared.
void EndOverlay(RenderServer& server)
{
    server.SetRenderState(D3DRS_ZENABLE, 1);
    server.SetRenderState(D3DRS_ZWRITEENABLE, 1);
}

void Line(RenderServer& server, const Vector3& a, const Vector3& b, uint32_t argb)
{
    server.AddVertex(a.x, a.y, a.z, argb);
    server.AddVertex(b.x, b.y, b.z, argb);
}

// Whether the intersection of the segment origin + t direction (t in [0, maxT]) with the plane through
// `point` with `normal` exists; the hit when it does.
bool SegmentPlane(const Vector3& origin, const Vector3& direction, float maxT, const Vector3& point,
                  const Vector3& normal, Vector3& hit)
{
    const float denom = normal.Dot(direction);
    // The ray runs parallel to the plane, so there is no single hit and the division would blow
    // up.
    if (std::fabs(denom) < 1e-12f)
        return false;
    // For a ray from height 10 straight down onto the plane y = 0 with normal +Y, this is -10 / -1
    // = 10.
    const float t = normal.Dot(point - origin) / denom;
    if (t < 0.0f || t > maxT)
        return false;
    hit = origin + direction * t;
    return true;
}

// A missing view counts as perspective.
bool IsOrthoView(const IRenderView* view) { return view && view->GetViewType() != VIEW_PERSPECTIVE; }

} // namespace

// ---- helpers ----

void BuildAxisFrameRows(const Vector3& position, Matrix& out, const Vector3& axis)
{
    // The helper vector must not be parallel to the axis, or the cross product vanishes. Y serves
    // until the axis is within about 8 degrees of it, then Z takes over. For axis Z this gives u =
    // X and v = Y, the identity rotation. The axis must have unit length, because v is not
    // normalized.
    Vector3 u = std::fabs(axis.y) < 0.99f ? Vector3::Y.Cross(axis) : Vector3::Z.Cross(axis);
    u.Normalize();
    const Vector3 v = axis.Cross(u);
    out.SetIdentity();
    out.SetRow(0, u);
    out.SetRow(1, v);
    out.SetRow(2, axis);
    out.SetRow(3, position);
}

// Writes the transpose of the rotation that BuildAxisFrameRows makes, which for perpendicular unit
// axes is its inverse. The position is copied as it is and not turned by that inverse.
void BuildAxisFrame(Matrix& out, const Vector3& position, const Vector3& axis)
{
    Matrix rows;
    BuildAxisFrameRows(position, rows, axis);
    out.SetIdentity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.m[c][r] = rows.m[r][c];
    out.SetRow(3, position);
}

// Takes away the part along the normal, which must have unit length: (3, 4, 0) with normal Y
// becomes (3, 0, 0).
void ProjectOntoPlane(Vector3& out, const Vector3& vector, const Vector3& normal)
{
    out = vector - normal * vector.Dot(normal);
}

// Multiplies the point as a row vector and divides by w, so the visible range is -1..1 in both
// directions with y up. Points level with the eye or behind it fail, since the division would
// mirror them onto the screen.
bool ProjectToScreen(const Matrix& vp, const Vector3& p, float& x, float& y)
{
    const float hx = p.x * vp.m[0][0] + p.y * vp.m[1][0] + p.z * vp.m[2][0] + vp.m[3][0];
    const float hy = p.x * vp.m[0][1] + p.y * vp.m[1][1] + p.z * vp.m[2][1] + vp.m[3][1];
    const float hw = p.x * vp.m[0][3] + p.y * vp.m[1][3] + p.z * vp.m[2][3] + vp.m[3][3];
    if (hw <= 1e-6f)
        return false;
    x = hx / hw;
    y = hy / hw;
    return true;
}

// Cuts the ray with the three pairs of box faces and keeps the overlap of the parameter ranges; an
// empty overlap is a miss. The frame's first three rows must be perpendicular unit axes, row 3 is
// the centre and size holds full side lengths. The result is the entry point, or 0 when the ray
// starts inside the box.
bool RayHitsFrameBox(const Vector3& origin, const Vector3& direction, float maxT, const Matrix& frame,
                     const Vector3& size, float& t)
{
    const Vector3 centre = frame.GetRow(3);
    float t0 = 0.0f, t1 = maxT;
    for (int k = 0; k < 3; ++k) {
        const Vector3 axis = frame.GetRow(k);
        const float o = axis.Dot(origin - centre), d = axis.Dot(direction), h = size[k] * 0.5f;
        // Parallel to this pair of faces: the ray is between them along its whole length or never.
        if (std::fabs(d) < 1e-12f) {
            if (o < -h || o > h)
                return false;
            continue;
        }
        float a = (-h - o) / d, b = (h - o) / d;
        if (a > b)
            std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
        if (t0 > t1)
            return false;
    }
    t = t0;
    return true;
}

// Draws an eight-sided cone, with the centre of its base at `base` and its tip `height` further
// along the axis. Six triangles close the base and eight form the side, which gives the 14 x 3
// vertices.
void DrawCircleGizmo(const Vector3& base, const Vector3& axis, float height, float radius, uint32_t argb)
{
    RenderServer* server = g_pRenderSg;
    if (!server)
        return;
    Vector3 ring[8];
    for (int k = 0; k < 8; ++k) {
        // Steps of 45 degrees.
        const float a = float(k) * 0.785398163f;
        ring[k] = {radius * std::cos(a), radius * std::sin(a), 0.0f};
    }
    const Vector3 apex(0.0f, 0.0f, height);
    Matrix frame;
    BuildAxisFrameRows(base, frame, axis);
    SetWorldTransform(*server, frame);
    if (server->BeginPrimitives(D3DPT_TRIANGLELIST, 14 * 3)) {
        auto add = [&](const Vector3& p) { server->AddVertex(p.x, p.y, p.z, argb); };
        for (int k = 1; k + 1 < 8; ++k) {
            add(ring[0]), add(ring[k]), add(ring[k + 1]);
        }
        for (int k = 0; k < 8; ++k) {
            add(ring[k]), add(ring[(k + 1) % 8]), add(apex);
        }
        server->EndPrimitives();
    }
    // The code that draws after this passes world positions, so the identity has to be back.
    SetWorldTransform(*server, Matrix());
}

// Fills the parallelogram with two triangles that share the diagonal from origin to corner.
// Culling is off meanwhile, so the quad shows from both sides.
void DrawGizmoPlaneQuad(const Vector3& corner, const Vector3& origin, const Vector3& a, const Vector3& b)
{
    RenderServer* server = g_pRenderSg;
    if (!server)
        return;
    server->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    server->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    server->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    server->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    if (server->BeginPrimitives(D3DPT_TRIANGLELIST, 6)) {
        for (const Vector3* p : {&origin, &a, &corner, &corner, &b, &origin})
            server->AddVertex(p->x, p->y, p->z, kPlaneColor);
        server->EndPrimitives();
    }
    server->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    server->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
}

namespace {
// Gives the place as a fraction of the view, with (0, 0) at the top left: a projected (0.5, 0.5)
// becomes u = 0.75 and v = 0.25. The limit of 1.1 keeps a label whose point is just outside the
// edge.
bool WorldTextPlace(Camera& camera, const Vector3& point, float& u, float& v)
{
    float x, y;
    if (!ProjectToScreen(camera.GetViewProjectionMatrix(), point, x, y))
        return false;
    if (x < -1.1f || x > 1.1f || y < -1.1f || y > 1.1f)
        return false;
    u = x * 0.5f + 0.5f;
    v = 0.5f - y * 0.5f;
    return true;
}
} // namespace

// The gizmos pass string literals here; text built in a local buffer goes through
// AddWorldTextCopy.
void AddWorldText(Camera& camera, const Vector3& point, uint32_t argb, const char* text)
{
    IEditorViewHost* host = GetEditorViewHost();
    float u, v;
    if (host && WorldTextPlace(camera, point, u, v))
        host->AddViewText(u, v - 0.005f, argb, text);
}

// The shift dx, dy is in fractions of the view, not in pixels or world units.
void AddWorldTextCopy(Camera& camera, const Vector3& point, uint32_t argb, const char* text, float dx, float dy)
{
    IEditorViewHost* host = GetEditorViewHost();
    float u, v;
    if (host && WorldTextPlace(camera, point, u, v))
        host->AddViewTextCopy(u + dx, v + dy, argb, text);
}

// ---- PositionGizmo ----

int PositionGizmo::CountSelected() const
{
    // A selection source, when set, replaces the World's selection manager for this count. Without
    // either the count is zero and Render draws nothing.
    if (m_SelectionSource)
        return m_SelectionSource->GetNumSelected();
    return g_WorldSg ? g_WorldSg->GetSelectionManager().GetNumSelected() : 0;
}

// Takes origin and axes from the fixed matrix if one is in use, else from the selection. When
// nothing usable is selected it returns early and the previous frame stays.
void PositionGizmo::UpdateFrame()
{
    if (m_UseMatrix) {
        m_Origin = m_Matrix.GetRow(3);
        for (int k = 0; k < 3; ++k)
            m_Axes[k] = m_Matrix.GetRow(k).GetNormalized();
        return;
    }
    const int n = CountSelected();
    if (n == 0 || !g_WorldSg)
        return;
    const ISelectionManager& sel = g_WorldSg->GetSelectionManager();
    ObjectClass* first = sel.GetSelected(0);
    if (!first)
        return;
    const Matrix* m = first->GetWorldMatrix();
    if (n == 1) {
        if (!m)
            return;
        m_Origin = m->GetRow(3);
    } else {
        // Several objects share the mean of their positions: x = 0 and x = 10 put the origin at 5.
        Vector3 sum;
        for (int i = 0; i < n; ++i) {
            Vector3 p;
            sel.GetSelected(i)->GetPosition(&p);
            sum += p;
        }
        m_Origin = sum / float(n);
    }
    // Coordinate system 1 takes the axes of the first selected object, normalized so that its
    // scale does not stretch the gizmo. Otherwise, or without a matrix, the world axes are used.
    for (int k = 0; k < 3; ++k)
        m_Axes[k] = (m_CoordSystem == 1 && m) ? m->GetRow(k).GetNormalized() : kUnit[k];
}

// Works out where and how large the gizmo is drawn, along with the camera values that picking and
// dragging read later. It needs m_Origin, so UpdateFrame has to run first.
void PositionGizmo::Layout(Camera& camera)
{
    IRenderView* active = g_WorldSg ? g_WorldSg->GetActiveView() : nullptr;
    m_Perspective = !IsOrthoView(active);
    m_ViewType = active ? active->GetViewType() : 0;
    const Matrix& view = camera.GetViewMatrix();   // its column 2 is the view direction
    m_CameraDir = Vector3(view.m[0][2], view.m[1][2], view.m[2][2]).GetNormalized();
    m_CameraPos = camera.GetPosition();
    m_CameraNear = camera.GetNearPlane();
    m_ViewProjection = camera.GetViewProjectionMatrix();
    const float size = e_gizmosize.GetFloat();
    if (m_Perspective) {
        // The gizmo sits 100 units from the camera on the line to the real origin. It covers the
        // same screen point as an object 500 units away, yet keeps its size on the screen at every
        // distance.
        m_DrawOrigin = m_CameraPos + (m_Origin - m_CameraPos).GetNormalized() * 100.0f;
        m_DrawSize = size;
        m_PickThickness = 1.3f;
        m_RingThickness = 2.0f;
        return;
    }
    // In an orthographic view the size follows the near plane value: a setting of 15 with 40 gives
    // 15 / 30 x 0.5 x 40 = 10.
    m_DrawSize = size / 30.0f * 0.5f * m_CameraNear;
    // Drops the coordinate along the view direction: looking along Y, an origin of (5, 30, 8) is
    // drawn at (5, 0, 8). The VIEW_FRONT_TARGET view keeps all three.
    for (int k = 0; k < 3; ++k)
        m_DrawOrigin[k] = (m_ViewType == VIEW_FRONT_TARGET || std::fabs(m_CameraDir[k]) < 0.001f) ? m_Origin[k] : 0.0f;
    m_PickThickness = m_DrawSize / 7.7f;
    m_RingThickness = m_DrawSize / 7.0f;
}

void PositionGizmo::Render(Camera* camera)
{
    if (!camera)
        return;
    // Without a selection the hover mask must go too, or a handle that is no longer drawn would
    // stay active.
    if (CountSelected() == 0) {
        m_Hovered = 0;
        return;
    }
    RenderServer* server = g_pRenderSg;
    if (server)
        BeginOverlay(*server);
    UpdateFrame();
    Layout(*camera);
    // The layout above is done even without a render server, so picking still has current values.
    if (!server)
        return;
    Draw(*camera);
    EndOverlay(*server);
}

void PositionGizmo::Draw(Camera& camera)
{
    RenderServer& server = *g_pRenderSg;
    const float s = m_DrawSize;
    const Vector3& O = m_DrawOrigin;
    const int a = ShownAxis();
    // The cones start where the axis lines end, at s, and reach to 1.6 s.
    for (int k = 0; k < 3; ++k)
        DrawCircleGizmo(O + m_Axes[k] * s, m_Axes[k], 0.6f * s, 0.06f * s, kAxisColor[k]);
    uint32_t lineColor[3];
    // Three axis lines and six plane marks, two vertices each.
    if (server.BeginPrimitives(D3DPT_LINELIST, 18)) {
        for (int k = 0; k < 3; ++k) {
            lineColor[k] = (a & (1 << k)) ? kActiveColor : kAxisColor[k];
            Line(server, O, O + m_Axes[k] * s, lineColor[k]);
        }
        // From 0.4 s on each axis a short line runs parallel to each of the other two. The marks
        // of two axes meet and outline the square that picks their plane.
        for (int i = 0; i < 3; ++i) {
            const Vector3 start = O + m_Axes[i] * (0.4f * s);
            for (int j = 0; j < 3; ++j) {
                if (j == i)
                    continue;
                const int both = (1 << i) | (1 << j);
                Line(server, start, start + m_Axes[j] * (0.4f * s), (a & both) == both ? kActiveColor : kAxisColor[i]);
            }
        }
        server.EndPrimitives();
    }
    static const int kPlanes[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto& pl : kPlanes) {
        const int both = (1 << pl[0]) | (1 << pl[1]);
        // The square is filled only while both of its axes are in the shown mask.
        if ((a & both) != both)
            continue;
        const Vector3 ei = m_Axes[pl[0]] * (0.4f * s), ej = m_Axes[pl[1]] * (0.4f * s);
        DrawGizmoPlaneQuad(O + ei + ej, O, O + ei, O + ej);
    }
    if (e_gizmotext.GetBool()) {
        static const char* const kLetters[3] = {"X", "Y", "Z"};
        for (int k = 0; k < 3; ++k)
            AddWorldText(camera, O + m_Axes[k] * (1.6f * s + 1.0f), lineColor[k], kLetters[k]);
    }
}

// Asks for a redraw only on a change, so mouse moves over the same handle cost no frame.
void PositionGizmo::SetHovered(int h)
{
    if (h == m_Hovered)
        return;
    m_Hovered = h;
    RequestWorldRedraw();
}

void PositionGizmo::OnMouseMove(uint32_t flags, const gui::Point& point)
{
    (void)flags;
    if (m_DragActive)
        DragUpdate(point);
    else
        HoverTest(point);
}

void PositionGizmo::HoverTest(const gui::Point& point)
{
    Vector3 D, R;
    if (!GetViewPickRay(D, R))
        return;
    const float s = m_DrawSize;
    const Vector3& O = m_DrawOrigin;
    int h = 0;
    // In an orthographic view with world axes the plane facing the viewer is tested first, as a
    // rectangle on the screen.
    if (m_CoordSystem == 0 && !m_Perspective) {
        const ViewportState& vp = GetViewportState();
        if (vp.width > 0 && vp.height > 0) {
            // Pixels to the -1..1 range of ProjectToScreen: x = 600 in a view 800 wide gives (0.75
            // - 0.5) x 2 = 0.5. For y the direction is flipped as well, because pixels count
            // downwards.
            const float mx = (float(point.x) / float(vp.width) - 0.5f) * 2.0f;
            const float my = (1.0f - float(point.y) / float(vp.height) - 0.5f) * 2.0f;
            int i = 0, j = 1, plane = AXIS_XY;
            if (m_ViewType == VIEW_LEFT || m_ViewType == VIEW_RIGHT)
                i = 1, j = 2, plane = AXIS_YZ;
            else if (m_ViewType == VIEW_TOP || m_ViewType == VIEW_BOTTOM)
                i = 0, j = 2, plane = AXIS_XZ;
            float x0, y0, x1, y1;
            if (ProjectToScreen(m_ViewProjection, O, x0, y0) &&
                ProjectToScreen(m_ViewProjection, O + m_Axes[i] * (0.4f * s) + m_Axes[j] * (0.4f * s), x1, y1) &&
                mx >= std::min(x0, x1) && mx <= std::max(x0, x1) && my >= std::min(y0, y1) &&
                my <= std::max(y0, y1)) {
                SetHovered(plane);
                return;
            }
        }
    }
    struct Handle {
        Vector3 centre;
        int frameAxis;
        Vector3 size;
        int value;
    };
    const Vector3 X = m_Axes[0], Y = m_Axes[1], Z = m_Axes[2];
    const float t = m_PickThickness;
    // The order decides, not the distance: the plane squares come first and win where they overlap
    // an axis. The axis boxes are centred at 0.8 s and 1.6 s long, so they cover line and cone.
    // The squares use the frame built on Z, which for world axes is the identity, so their sizes
    // read as x, y, z.
    const Handle handles[6] = {
        {O + X * (0.2f * s) + Y * (0.2f * s), 2, {0.4f * s, 0.4f * s, 1.0f}, AXIS_XY},
        {O + X * (0.2f * s) + Z * (0.2f * s), 2, {0.4f * s, 1.0f, 0.4f * s}, AXIS_XZ},
        {O + Y * (0.2f * s) + Z * (0.2f * s), 2, {1.0f, 0.4f * s, 0.4f * s}, AXIS_YZ},
        {O + X * (0.8f * s), 0, {t, t, 1.6f * s}, AXIS_X},
        {O + Y * (0.8f * s), 1, {t, t, 1.6f * s}, AXIS_Y},
        {O + Z * (0.8f * s), 2, {t, t, 1.6f * s}, AXIS_Z},
    };
    for (const Handle& hd : handles) {
        Matrix frame;
        BuildAxisFrameRows(hd.centre, frame, m_Axes[hd.frameAxis]);
        float at;
        if (RayHitsFrameBox(R, D, kRayLength, frame, hd.size, at)) {
            h = hd.value;
            break;
        }
    }
    SetHovered(h);
}

// Sets p to the axis that is the normal of the drag plane, and r to the axis whose share of the
// movement is removed, or -1 when two axes are dragged. False means that the mask holds no axis.
bool PositionGizmo::ChooseDragPlane(int a, const Vector3 A[3], const Vector3& c, int& p, int& r)
{
    r = -1;
    if ((a & AXIS_Y) && (a & AXIS_Z)) {
        p = 0;
    } else if ((a & AXIS_X) && (a & AXIS_Z)) {
        p = 1;
    } else if ((a & AXIS_X) && (a & AXIS_Y)) {
        p = 2;
    } else if (a == AXIS_X) {
        // Normal Z is preferred until that plane is seen too flat. Looking straight down, Z dot c
        // is 0, so the drag runs on the plane with normal Y and the Z part is removed. The Y and Z
        // cases choose in the same way.
        p = std::fabs(A[2].Dot(c)) < 0.45f ? 1 : 2;
        r = p == 1 ? 2 : 1;
    } else if (a == AXIS_Y) {
        p = std::fabs(A[0].Dot(c)) < 0.45f ? 2 : 0;
        r = p == 2 ? 0 : 2;
    } else if (a == AXIS_Z) {
        p = std::fabs(A[0].Dot(c)) < 0.45f ? 1 : 0;
        r = p == 1 ? 0 : 1;
    } else {
        return false;
    }
    return true;
}

void PositionGizmo::BeginDrag(const gui::Point& point)
{
    (void)point;
    ZINT_ASSERT_TEXT(m_Selected != 0, "m_Selected!=0");
    m_DragActive = m_Dragging = true;
    // The frame has to be current before the distance to m_Origin is measured.
    if (m_FrameDirty) {
        UpdateFrame();
        m_FrameDirty = false;
    }
    const float d = (m_CameraPos - m_Origin).GetLength();
    Vector3 D, R;
    // The press point lies on the pick ray at the object's distance from the camera, not at the
    // drawn gizmo, so the offset matches the cursor's movement at the object's depth.
    if (GetViewPickRay(D, R))
        m_DragStart = R + D * d;
}

void PositionGizmo::DragUpdate(const gui::Point& point)
{
    (void)point;
    Vector3 D, R;
    if (!m_Selected || !m_Client || !GetViewPickRay(D, R))
        return;
    int p, r;
    if (!ChooseDragPlane(m_Selected, m_Axes, m_CameraDir, p, r))
        return;
    Vector3 hit;
    if (!SegmentPlane(R, D, kRayLength, m_DragStart, m_Axes[p], hit))
        return;
    // Measured from the press point on every move, so the client gets the whole offset of the drag
    // and not the step since the last call.
    Vector3 v = hit - m_DragStart;
    // Dragging X on the plane with normal Z, a movement of (3, 4, 0) loses its Y part and becomes
    // (3, 0, 0).
    if (r >= 0)
        v -= m_Axes[r] * v.Dot(m_Axes[r]);
    m_Client->OnGizmoDrag(this, &v);
}

bool PositionGizmo::EndDrag()
{
    m_DragActive = m_Dragging = false;
    return false;
}

// ---- RotationGizmo ----

void RotationGizmo::UpdateFrame()
{
    PositionGizmo::UpdateFrame();
    // During a rotation the frozen axes keep their values from the press. The object's own axes
    // turn with it, and angles measured against them would shift under the drag.
    if (!m_Rotating)
        for (int k = 0; k < 3; ++k)
            m_Frozen[k] = m_Axes[k];
}

bool RotationGizmo::RotatedRay(Vector3& R, Vector3& D) const
{
    if (!GetViewPickRay(D, R))
        return false;
    // A quarter turn about the view direction makes a sideways mouse movement count as an upright
    // one, so moving across an axis turns the object about it.
    const Quaternion q = Quaternion::FromAxisAngle(1.5707964f, m_CameraDir);
    // Perspective rays share their origin and differ in direction, while orthographic rays share
    // the direction and differ in origin; the part that follows the mouse is the one turned.
    if (m_Perspective)
        D = q.RotateVector(D);
    else
        R = q.RotateVector(R);
    return true;
}

void RotationGizmo::BeginDrag(const gui::Point& point)
{
    ZINT_ASSERT_TEXT(m_Selected != 0, "m_Selected!=0");
    m_DragActive = m_Dragging = true;
    if (m_FrameDirty) {
        UpdateFrame();
        m_FrameDirty = false;
    }
    const float d = (m_CameraPos - m_Origin).GetLength();
    Vector3 R, D;
    // Uses the same turned ray as DragUpdate, so the movement starts at zero.
    if (RotatedRay(R, D))
        m_DragStart = R + D * d;
    m_DragScale = m_Perspective ? d : m_CameraNear;
    m_Rotating = true;
    m_Press = point;
    m_ShowAngles = true;
}

bool RotationGizmo::EndDrag()
{
    m_DragActive = m_Dragging = false;
    m_Rotating = false;
    m_ShowAngles = false;
    return false;
}

void RotationGizmo::DragUpdate(const gui::Point& point)
{
    Vector3 R, D;
    if (!m_Selected || !m_Client || !RotatedRay(R, D))
        return;
    int p, r;
    if (!ChooseDragPlane(m_Selected, m_Frozen, m_CameraDir, p, r))
        return;
    const Vector3* F = m_Frozen;
    const Vector3& c = m_CameraDir;
    Vector3 angles;
    const bool single = r >= 0;
    const int k = m_Selected == AXIS_X ? 0 : m_Selected == AXIS_Y ? 1 : 2;
    // The drag plane is seen almost edge on, where a small mouse movement would throw the hit far
    // away. The horizontal way in pixels, relative to the view's width, is used instead.
    if (single && std::fabs(c.Dot(F[p])) < 0.3f) {
        const float dx = float(point.x - m_Press.x);
        // Moving right turns positively when the axis points towards the viewer.
        const float sign = F[k].Dot(c) < 0.0f ? 1.0f : -1.0f;
        m_DragScale = float(GetViewportState().width);
        if (m_DragScale > 0.0f)
            angles[k] = std::atan(dx / m_DragScale) * 8.0f * kRadToDeg * sign;
    } else {
        Vector3 hit;
        if (!SegmentPlane(R, D, kRayLength, m_DragStart, F[p], hit))
            return;
        const Vector3 v = hit - m_DragStart;
        const float scale = m_DragScale > 0.0f ? m_DragScale : 1.0f;
        if (single) {
            const Vector3 w = v - F[r] * v.Dot(F[r]);
            const float sign = w.Dot(F[k]) < 0.0f ? -1.0f : 1.0f;
            // A way of 10 at scale 100 gives atan(0.1) x 8, about 45.7 degrees. The arc tangent
            // flattens long drags and keeps the angle below 720 degrees.
            angles[k] = std::atan(w.GetLength() / scale) * 8.0f * kRadToDeg * sign;
        } else {
            // The two axes that lie in the plane: p = 0 gives 1 and 2, p = 1 gives 0 and 2, p = 2
            // gives 0 and 1.
            const int i = p == 0 ? 1 : 0, j = p == 2 ? 1 : 2;
            Vector3 u1, u2;
            ProjectOntoPlane(u1, v, F[i]);
            ProjectOntoPlane(u2, v, F[j]);
            angles[i] = std::atan(u1.GetLength() / scale) * 8.0f * kRadToDeg;
            if (u1.Dot(F[j]) < 0.0f)
                angles[i] = -angles[i];
            angles[j] = std::atan(u2.GetLength() / scale) * 8.0f * kRadToDeg;
            if (u2.Dot(F[i]) < 0.0f)
                angles[j] = -angles[j];
        }
    }
    // Kept for the angle text that Draw shows while the drag lasts.
    m_Angles = angles;
    m_Client->OnGizmoDrag(this, &angles);
}

void RotationGizmo::HoverTest(const gui::Point& point)
{
    (void)point;
    Vector3 D, R;
    if (!GetViewPickRay(D, R))
        return;
    const float s = m_DrawSize;
    const Vector3& O = m_DrawOrigin;
    const Vector3 facing = -m_CameraDir;
    int h = 0;
    static const int kOrder[3] = {2, 0, 1};
    static const int kValue[3] = {AXIS_X, AXIS_Y, AXIS_Z};
    // The loop does not stop at the first hit: where two rings cross both bits are set, and the
    // drag then turns about two axes.
    for (int k : kOrder) {
        Matrix frame;
        BuildAxisFrameRows(O, frame, m_Axes[k]);
        float t;
        if (!RayHitsFrameBox(R, D, kRayLength, frame, {2 * s, 2 * s, m_RingThickness}, t))
            continue;
        const Vector3 contact = R + D * t;
        // The contact is on the half turned away from the viewer, which Draw leaves out as well.
        if ((contact - O).Dot(facing) < 0.0f)
            continue;
        // Inside the ring: with s = 15 and a thickness of 2, contacts closer than 13 to the centre
        // do not count.
        if ((contact - O).GetLength() < s - m_RingThickness)
            continue;
        h |= kValue[k];
    }
    SetHovered(h);
}

void RotationGizmo::Draw(Camera& camera)
{
    RenderServer& server = *g_pRenderSg;
    const float s = m_DrawSize;
    const Vector3& O = m_DrawOrigin;
    const int a = ShownAxis();
    for (int k = 0; k < 3; ++k)
        DrawCircleGizmo(O + m_Axes[k] * (0.5f * s), m_Axes[k], 0.4f * s, 0.04f * s, kAxisColor[k]);
    if (server.BeginPrimitives(D3DPT_LINELIST, 6)) {
        for (int k = 0; k < 3; ++k)
            Line(server, O, O + m_Axes[k] * (0.5f * s), (a & (1 << k)) ? kActiveColor : kAxisColor[k]);
        server.EndPrimitives();
    }
    // One circle in the local XY plane serves the disc and the three rings; the frames turn it
    // into place.
    for (int i = 0; i < CIRCLE_NUM_POINTS; ++i) {
        const float angle = float(i) * 6.28318531f / float(CIRCLE_NUM_POINTS);
        m_Circle[i] = {s * std::cos(angle), s * std::sin(angle), 0.0f};
    }
    // The disc faces the camera. In perspective that is the direction from the gizmo to the camera
    // position, which differs from the view direction away from the middle of the screen.
    const Vector3 facing = m_Perspective ? (m_CameraPos - O).GetNormalized() : -m_CameraDir;
    Matrix frame;
    BuildAxisFrameRows(O, frame, facing);
    SetWorldTransform(server, frame);
    server.SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    server.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    server.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // The centre, the circle's points and the first point again to close the fan.
    if (server.BeginPrimitives(D3DPT_TRIANGLEFAN, CIRCLE_NUM_POINTS + 2)) {
        server.AddVertex(0, 0, 0, kDiscColor);
        for (int i = 0; i <= CIRCLE_NUM_POINTS; ++i) {
            const Vector3& p = m_Circle[i % CIRCLE_NUM_POINTS];
            server.AddVertex(p.x, p.y, p.z, kDiscColor);
        }
        server.EndPrimitives();
    }
    server.SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    if (server.BeginPrimitives(D3DPT_LINESTRIP, CIRCLE_NUM_POINTS + 1)) {
        for (int i = 0; i <= CIRCLE_NUM_POINTS; ++i) {
            const Vector3& p = m_Circle[i % CIRCLE_NUM_POINTS];
            server.AddVertex(p.x, p.y, p.z, kDiscOutline);
        }
        server.EndPrimitives();
    }
    SetWorldTransform(server, Matrix());
    const Vector3 viewer = -m_CameraDir;
    for (int k = 0; k < 3; ++k) {
        BuildAxisFrameRows(O, frame, m_Axes[k]);
        int numPoints = 0;
        for (int i = 0; i < CIRCLE_NUM_POINTS; ++i) {
            // The rings are transformed here and not by the world matrix, because the test below
            // needs world positions.
            const Vector3 p0 = frame.TransformPoint(m_Circle[i]);
            const Vector3 p1 = frame.TransformPoint(m_Circle[(i + 1) % CIRCLE_NUM_POINTS]);
            // A segment is left out when both ends are behind the centre as seen by the viewer, so
            // only the near half of a ring is drawn.
            if ((p0 - O).Dot(viewer) < 0.0f && (p1 - O).Dot(viewer) < 0.0f)
                continue;
            // m_Lines takes two points per segment; the check stops the loop before it would be
            // overrun.
            if (!ZINT_CHECK_TEXT(numPoints + 2 <= CIRCLE_NUM_POINTS * 2, "numPoints <= (CIRCLE_NUM_POINTS*2)"))
                break;
            m_Lines[numPoints++] = p0;
            m_Lines[numPoints++] = p1;
        }
        const uint32_t color = (a & (1 << k)) ? kActiveColor : kAxisColor[k];
        if (numPoints && server.BeginPrimitives(D3DPT_LINELIST, numPoints)) {
            for (int i = 0; i < numPoints; ++i)
                server.AddVertex(m_Lines[i].x, m_Lines[i].y, m_Lines[i].z, color);
            server.EndPrimitives();
        }
    }
    if (m_ShowAngles) {
        char text[96];
        std::snprintf(text, sizeof text, "[%5.3f,%5.3f,%5.3f]", m_Angles.x, m_Angles.y, m_Angles.z);
        const Matrix& view = camera.GetViewMatrix();   // its column 1 is the camera's up
        const Vector3 up(view.m[0][1], view.m[1][1], view.m[2][1]);
        // The text is in a local buffer that ends with this block, hence the copying call. It
        // stands 3 units above the disc and is shifted left by 0.055 of the view's width.
        AddWorldTextCopy(camera, O + up * (s + 3.0f), 0xFFFFFFFFu, text, -0.055f, 0.0f);
    }
}

} // namespace Zint
