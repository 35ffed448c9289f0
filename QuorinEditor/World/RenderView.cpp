/*
 * Turns one editor camera into either a free perspective view or a view locked to a world axis,
 * and maps viewport pixels to pick rays, selection volumes and pan steps. A table of axes per view
 * type drives the orthographic side: extent and depth determine the near plane, the far plane and
 * the eye's place on the view axis, so these have to change together. Pixel conversions read one
 * viewport state shared by all views, which must be set before any picking. The rest stores views
 * in a binary stream and exports a perspective camera to a chunk file.
 */
#include "World/RenderView.h"

#include "World/FileStore.h"
#include "World/ObjectClass.h"
#include "World/SelectionManager.h"
#include "World/World.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "Platform/win32/SafeSave.h"
#include "math/Quaternion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Zint {

namespace {

ViewportState g_Viewport;

constexpr float kPerspectiveFov = 0.7853982f;
// The slab an axis view sees is centred on the world origin, so this depth covers -50000 to 50000
// along the view axis.
constexpr float kOrthoDepth = 100000.0f;

// In each row of the table right equals up cross forward, the same handedness AxesFromForward
// produces. The eye sits on the side that sign names and looks back across the origin, so forward
// on the view axis is the opposite of sign.
struct ViewAxes {
    Vector3 forward, up, right;
    int axis;      // index of the view axis, -1 for none
    float sign;    // sign of the eye's coordinate on it
};

// Perspective falls to the default row with axis -1, so a caller must rule that type out before
// using axis as an index.
ViewAxes AxesOf(uint32_t type)
{
    switch (type) {
    case VIEW_LEFT: return {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}, 0, -1.0f};
    case VIEW_RIGHT: return {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0, 1.0f};
    case VIEW_TOP: return {{0, -1, 0}, {0, 0, 1}, {1, 0, 0}, 1, 1.0f};
    case VIEW_BOTTOM: return {{0, 1, 0}, {0, 0, -1}, {1, 0, 0}, 1, -1.0f};
    case VIEW_FRONT:
    case VIEW_FRONT_TARGET: return {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, 2, -1.0f};
    case VIEW_BACK: return {{0, 0, -1}, {0, 1, 0}, {-1, 0, 0}, 2, 1.0f};
    default: return {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, -1, 0.0f};
    }
}

float CameraDistance() { return r_cameradist.GetFloat(); }

// The camera's axes for a forward direction, with u the y axis unless forward nearly follows it.
void AxesFromForward(const Vector3& d, float limit, Vector3& right, Vector3& up)
{
    // A cross product with a nearly parallel axis would have almost no length to normalize, so z
    // takes over near the vertical. Looking straight down, d = (0, -1, 0) gives right (1, 0, 0)
    // and up (0, 0, 1), the same axes as VIEW_TOP. The test on d.y expects d to have unit length.
    const Vector3 u = std::fabs(d.y) >= limit ? Vector3(0, 0, 1) : Vector3(0, 1, 0);
    right = u.Cross(d).GetNormalized();
    up = d.Cross(right);
}

} // namespace

void SetViewportState(const ViewportState& state) { g_Viewport = state; }
const ViewportState& GetViewportState() { return g_Viewport; }

RenderView::RenderView()
{
    m_Camera.SetNearPlane(1.0f);
    m_Camera.SetFovDegrees(45.0f);
    m_Camera.SetPosition(Vector3(0, 0, 0));
}

// Puts the near plane at half the depth on the eye's side of the origin and the far plane at half
// the depth beyond it. With depth 100000 and extent 100 in VIEW_LEFT the eye is at x = -50100, the
// near plane at -50000 and the far plane at 50000.
float RenderView::AxisEyeValue() const
{
    return AxesOf(m_ViewType).sign * (m_ViewDepth / 2.0f + m_OrthoExtent);
}

// Changes only the coordinate along the view axis, so the pan position on the other two axes
// survives a dolly or a change of view type.
void RenderView::PlaceEyeOnAxis()
{
    const ViewAxes a = AxesOf(m_ViewType);
    if (a.axis < 0)
        return;
    Vector3 p = m_Camera.GetPosition();
    p[a.axis] = AxisEyeValue();
    m_Camera.SetPosition(p);
}

void RenderView::SetViewType(int type)
{
    if (uint32_t(type) == m_ViewType)
        return;
    if (type == VIEW_PERSPECTIVE) {
        m_ViewType = VIEW_PERSPECTIVE;
        m_Camera.SetProjectionKind(Camera::kPerspective);
        m_Camera.SetNearPlane(1.0f);
        m_Camera.SetFovDegrees(45.0f);
        // In perspective the view depth doubles as the far plane distance; Zoom keeps the two
        // equal as well.
        m_ViewDepth = CameraDistance();
        m_Camera.SetFarPlane(m_ViewDepth);
        return;
    }
    m_Camera.SetProjectionKind(Camera::kOrthographic);
    if (!ZINT_CHECK_TEXT(type >= VIEW_LEFT && type <= VIEW_BACK, "0"))
        return;
    m_ViewType = uint32_t(type);
    m_ViewDepth = kOrthoDepth;
    m_Camera.SetFovDegrees(90.0f);
    m_Camera.SetNearPlane(m_OrthoExtent);
    m_Camera.SetFarPlane(m_OrthoExtent + m_ViewDepth);
    // The eye is placed last because AxisEyeValue depends on the new type and depth set above.
    const ViewAxes a = AxesOf(m_ViewType);
    m_Camera.SetAxes(a.right, a.up, a.forward);
    PlaceEyeOnAxis();
    // A negative factor makes a positive dolly amount shrink the extent, which moves the view in.
    m_DollyFactor = -1.0f;
    if (m_ViewType == VIEW_TOP)
        m_Camera.SetPositionScale(Vector3(1.0f, 1.0f, 1.0f));
}

void RenderView::Dolly(float amount)
{
    if (IsPerspective()) {
        m_Camera.SetPosition(m_Camera.GetPosition() + m_Camera.GetForward() * amount);
        return;
    }
    const float e = m_OrthoExtent;
    // Below an extent of 20 the step shrinks in proportion, so zooming in slows down as it gets
    // closer. With factor -1 and amount 2, an extent of 100 becomes 98, while an extent of 10
    // becomes 10 - 2 * 0.5 = 9.
    m_OrthoExtent = std::clamp(e + m_DollyFactor * amount * std::min(e / 20.0f, 1.0f), kMinExtent, kMaxExtent);
    m_Camera.SetNearPlane(m_OrthoExtent);
    m_Camera.SetFarPlane(m_ViewDepth + m_OrthoExtent);
    PlaceEyeOnAxis();
}

// Axis views ignore this because their orientation is fixed by the table.
void RenderView::Turn(float angle)
{
    if (!IsPerspective())
        return;
    Vector3 a = m_Camera.GetAngles();
    m_Camera.SetAngles(a.x, a.y, a.z + angle);
}

void RenderView::SetEyePosition(const Vector3& point)
{
    if (IsPerspective()) {
        m_Camera.SetPosition(point);
        return;
    }
    const ViewAxes a = AxesOf(m_ViewType);
    // The old position is copied before the camera moves: it supplies the locked coordinate and,
    // for VIEW_FRONT_TARGET, the distance the target has to follow.
    const Vector3 old = m_Camera.GetPosition();
    Vector3 p = point;
    p[a.axis] = old[a.axis];
    m_Camera.SetPosition(p);
    if (m_ViewType == VIEW_FRONT_TARGET) {
        const Vector3 t = m_Camera.GetTarget();
        // Shifting the target by the same x and y as the eye keeps the viewing direction. Moving
        // the eye from x = 0 to x = 5 also adds 5 to the target's x.
        m_Camera.SetTarget(Vector3(t.x + p.x - old.x, t.y + p.y - old.y, t.z));
    }
}

void RenderView::Zoom(float distance)
{
    if (!IsPerspective())
        return;
    // Zero, negative and tiny distances fall back to the console variable's distance, so the far
    // plane does not collapse onto the eye.
    m_ViewDepth = distance < 0.0001f ? CameraDistance() : distance;
    m_Camera.SetFarPlane(m_ViewDepth);
}

void RenderView::ResetView()
{
    m_OrthoExtent = 100.0f;
    if (IsPerspective()) {
        m_Camera.SetPosition(Vector3(0, 0, 0));
        m_Camera.SetAxes(Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1));
        return;
    }
    m_ViewDepth = kOrthoDepth;
    m_Camera.SetNearPlane(100.0f);
    m_Camera.SetFarPlane(m_ViewDepth + m_OrthoExtent);
    if (m_ViewType == VIEW_FRONT_TARGET) {
        const Vector3 t = m_Camera.GetTarget(), e = m_Camera.GetPosition();
        // The target keeps its x and y offset from the eye, which goes to zero on both axes below.
        // With the eye at x = 30 and the target at x = 35, the target ends at x = 5. This has to
        // run before the eye is moved.
        m_Camera.SetTarget(Vector3(t.x - e.x, t.y - e.y, 0.0f));
    }
    Vector3 p(0, 0, 0);
    p[AxesOf(m_ViewType).axis] = AxisEyeValue();
    m_Camera.SetPosition(p);
}

void RenderView::ZoomToBox(const Box3& box)
{
    const Vector3 c = box.GetCenter();
    const Vector3 h = (box.max - box.min) * 0.5f;
    if (IsPerspective()) {
        const Vector3 eye = m_Camera.GetPosition();
        Vector3 d = c - eye;
        // With the eye at the centre there is no direction to the box: keep the current forward axis.
        if (d.GetLength() < 1e-4f)
            d = m_Camera.GetForward();
        d.Normalize();
        // The eye stops 2.5 times the largest half size short of the centre: half sizes of 1, 2
        // and 3 give a distance of 7.5.
        const float r = 2.5f * std::max({h.x, h.y, h.z});
        m_Camera.SetPosition(c - d * r);
        Vector3 right, up;
        AxesFromForward(d, 0.99f, right, up);
        m_Camera.SetAxes(right, up, d);
        return;
    }
    // This view only pans: eye and target shift together in x and y, and the extent stays as it
    // was.
    if (m_ViewType == VIEW_FRONT_TARGET) {
        const Vector3 eye = m_Camera.GetPosition(), t = m_Camera.GetTarget();
        m_Camera.SetTarget(Vector3(t.x + c.x - eye.x, t.y + c.y - eye.y, t.z));
        m_Camera.SetPosition(Vector3(c.x, c.y, eye.z));
        return;
    }
    // Each case compares the half size along the view's up axis with the one along its right axis.
    // Only a larger up size gets the 1.6 factor: in VIEW_LEFT, y = 10 and z = 5 give 16, while y =
    // 5 and z = 10 give 10. A flat box gives 0, which the clamp raises to kMinExtent.
    float e = 0.0f;
    switch (m_ViewType) {
    case VIEW_LEFT:
    case VIEW_RIGHT: e = h.y > h.z ? 1.6f * h.y : h.z; break;
    case VIEW_TOP:
    case VIEW_BOTTOM: e = h.z > h.x ? 1.6f * h.z : h.x; break;
    default: e = h.y > h.x ? 1.6f * h.y : h.x; break;
    }
    m_OrthoExtent = std::clamp(e, kMinExtent, kMaxExtent);
    m_Camera.SetNearPlane(m_OrthoExtent);
    m_Camera.SetFarPlane(m_ViewDepth + m_OrthoExtent);
    Vector3 p = c;
    p[AxesOf(m_ViewType).axis] = AxisEyeValue();
    m_Camera.SetPosition(p);
}

// In an axis view the far plane lies extent plus depth from the eye, so one and a half depths
// reach past it as long as the extent is below half the depth: 150000 against 100100 for an extent
// of 100.
float RenderView::GetPickRayLength()
{
    return 1.5f * (IsPerspective() ? m_Camera.GetFarPlane() : m_ViewDepth);
}

Vector3 RenderView::GetEyePosition() const
{
    Vector3 p = m_Camera.GetPosition();
    if (!IsPerspective()) {
        const ViewAxes a = AxesOf(m_ViewType);
        // Reports the eye without the half depth that AxisEyeValue adds to hold the slab in view.
        // In VIEW_TOP with extent 100 the result has y = 100, although the camera itself is at
        // 50100.
        p[a.axis] = a.sign * m_OrthoExtent;
    }
    return p;
}

void RenderView::GetOrthoViewBox(Box3& out)
{
    if (!ZINT_CHECK_TEXT(m_ViewType != VIEW_PERSPECTIVE, "m_ViewType!=VIEW_PERSPECTIVE"))
        return;
    const Matrix& p = m_Camera.GetProjectionMatrix();
    const ViewAxes a = AxesOf(m_ViewType);
    const Vector3 eye = m_Camera.GetPosition();
    // The reciprocals of the projection's scales are the half width and half height of the view.
    // Some right and up axes point down a world axis, so lo can exceed hi on a component; both go
    // in as points to let the box sort them.
    const Vector3 half = a.right * (1.0f / p.m[0][0]) + a.up * (1.0f / p.m[1][1]);
    out.SetEmpty();
    Vector3 lo = eye - half, hi = eye + half;
    lo[a.axis] = -m_ViewDepth / 2.0f;
    hi[a.axis] = m_ViewDepth / 2.0f;
    out.AddPoint(lo);
    out.AddPoint(hi);
}

// Converts a pixel to offsets along the camera's right and up axes: world units in an axis view,
// offsets at view depth 1 in perspective. In an 800 pixel wide viewport px = 600 gives 0.5 /
// m[0][0]. The y result is negated because pixel rows grow downwards. An empty viewport returns
// false and leaves x and y untouched.
bool RenderView::ViewOffsets(float px, float py, float& x, float& y)
{
    const ViewportState& vp = g_Viewport;
    if (vp.width <= 0 || vp.height <= 0)
        return false;
    const Matrix& p = m_Camera.GetProjectionMatrix();
    x = (2.0f * px / float(vp.width) - 1.0f) / p.m[0][0];
    y = -(2.0f * py / float(vp.height) - 1.0f) / p.m[1][1];
    return true;
}

bool RenderView::GetRectSelectionBox(const ScreenRect& rect, Box3& out)
{
    if (IsPerspective())
        return false;
    float x0, y0, x1, y1;
    if (!ViewOffsets(float(rect.left), float(rect.top), x0, y0) ||
        !ViewOffsets(float(rect.right), float(rect.bottom), x1, y1))
        return false;
    Matrix inverse;
    m_Camera.GetViewMatrix().GetInverseAffine(inverse);
    const Vector3 P(inverse.m[3][0], inverse.m[3][1], inverse.m[3][2]);
    const float h = m_ViewDepth / 2.0f;
    Vector3 a, b;
    // The signs follow the right and up axes of the table: VIEW_LEFT has right along -z, so x is
    // subtracted from z. Along the view axis the box spans the whole slab, wherever the eye is.
    switch (m_ViewType) {
    case VIEW_LEFT: a = {-h, P.y + y0, P.z - x0}; b = {h, P.y + y1, P.z - x1}; break;
    case VIEW_RIGHT: a = {-h, P.y + y0, P.z + x0}; b = {h, P.y + y1, P.z + x1}; break;
    case VIEW_TOP: a = {P.x + x0, -h, P.z + y0}; b = {P.x + x1, h, P.z + y1}; break;
    case VIEW_BOTTOM: a = {P.x + x0, -h, P.z - y0}; b = {P.x + x1, h, P.z - y1}; break;
    case VIEW_FRONT: a = {P.x + x0, P.y + y0, -h}; b = {P.x + x1, P.y + y1, h}; break;
    case VIEW_BACK: a = {P.x - x0, P.y + y0, -h}; b = {P.x - x1, P.y + y1, h}; break;
    case VIEW_FRONT_TARGET: {
        // This view can be tilted towards its target, so the axes come from the inverse view
        // matrix instead of the table.
        const Vector3 right(inverse.m[0][0], inverse.m[0][1], inverse.m[0][2]);
        const Vector3 up(inverse.m[1][0], inverse.m[1][1], inverse.m[1][2]);
        const Vector3 fwd(inverse.m[2][0], inverse.m[2][1], inverse.m[2][2]);
        a = P + right * x0 + up * y0;
        b = P + right * x1 + up * y1 + fwd * 4000.0f;
        break;
    }
    default: ZINT_ASSERT_TEXT(false, "0"); return false;
    }
    // The box starts inverted so that the first point sets both limits; the rectangle's corners
    // may therefore come in any order.
    out.min = {1e7f, 1e7f, 1e7f};
    out.max = {-1e7f, -1e7f, -1e7f};
    out.AddPoint(a);
    out.AddPoint(b);
    return true;
}

bool RenderView::GetRectSelectionVolume(const ScreenRect& rect, RectVolume& out)
{
    out.viewType = int(m_ViewType);
    if (!IsPerspective()) {
        if (!GetRectSelectionBox(rect, out.orthoBox))
            return false;
        out.queryBox = out.orthoBox;
        if (m_ViewType == VIEW_FRONT_TARGET) {
            // The results need no check here, because GetRectSelectionBox has just converted the
            // same corners with the same viewport.
            ViewOffsets(float(rect.left), float(rect.top), out.x0, out.y0);
            ViewOffsets(float(rect.right), float(rect.bottom), out.x1, out.y1);
            out.view = m_Camera.GetViewMatrix();
            out.depth = m_ViewDepth;
        }
        return true;
    }
    float xs[2], ys[2];
    if (!ViewOffsets(float(rect.left), float(rect.top), xs[0], ys[0]) ||
        !ViewOffsets(float(rect.right), float(rect.bottom), xs[1], ys[1]))
        return false;
    Matrix inverse;
    m_Camera.GetViewMatrix().GetInverseAffine(inverse);
    const Vector3 eye(inverse.m[3][0], inverse.m[3][1], inverse.m[3][2]);
    const float far = m_Camera.GetFarPlane();
    out.points[0] = eye;
    // The corners run around the rectangle: left top, right top, right bottom, left bottom. They
    // become points 1 to 4 of a pyramid whose apex, point 0, is the eye.
    const float corners[4][2] = {{xs[0], ys[0]}, {xs[1], ys[0]}, {xs[1], ys[1]}, {xs[0], ys[1]}};
    out.queryBox.min = {1e7f, 1e7f, 1e7f};
    out.queryBox.max = {-1e7f, -1e7f, -1e7f};
    out.queryBox.AddPoint(eye);
    for (int i = 0; i < 4; ++i) {
        // The direction has a view depth of exactly 1, so multiplying it by the far distance lands
        // on the far plane for off-centre corners too.
        const Vector3 d = inverse.TransformVector(Vector3(corners[i][0], corners[i][1], 1.0f));
        out.points[i + 1] = eye + d * far;
        out.queryBox.AddPoint(out.points[i + 1]);
    }
    return true;
}

bool RenderView::HitTestRectVolume(const RectVolume& v, ObjectClass* object) const
{
    // The type recorded in the volume decides, not the view's current one, so a volume is tested
    // the way it was built.
    if (v.viewType == VIEW_PERSPECTIVE)
        return object->HitTestFrustum(v.points);
    if (v.viewType != VIEW_FRONT_TARGET)
        return object->HitTestBox(v.orthoBox);
    Box3 box;
    object->GetAABB(&box);
    Box3 viewBox;
    viewBox.SetEmpty();
    // The three bits of i choose max or min for x, y and z, which visits all eight corners: i = 5
    // takes max x, min y and max z. Their bounds in view space are then compared with the
    // rectangle there.
    for (int i = 0; i < 8; ++i)
        viewBox.AddPoint(v.view.TransformPoint(
            Vector3(i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y, i & 4 ? box.max.z : box.min.z)));
    Box3 test;
    test.SetEmpty();
    // The top edge of a rectangle has the larger y offset, so the corners are sorted before they
    // form the box.
    test.AddPoint(Vector3(std::min(v.x0, v.x1), std::min(v.y0, v.y1), -100.0f));
    test.AddPoint(Vector3(std::max(v.x0, v.x1), std::max(v.y0, v.y1), v.depth / 2.0f));
    return viewBox.Intersects(test);
}

bool RenderView::GetCursorPickRay(Vector3& direction, Vector3& origin)
{
    const ViewportState& vp = g_Viewport;
    if (!vp.hasCursor || vp.cursorX < 0 || vp.cursorY < 0 || vp.cursorX > vp.clientWidth ||
        vp.cursorY > vp.clientHeight)
        return false;
    float x, y;
    if (!ViewOffsets(float(vp.cursorX), float(vp.cursorY), x, y))
        return false;
    Matrix I;
    m_Camera.GetViewMatrix().GetInverseAffine(I);
    const Vector3 E(I.m[3][0], I.m[3][1], I.m[3][2]);
    if (IsPerspective()) {
        // The direction is not normalized: its forward component is 1, and it grows longer towards
        // the edges of the view.
        direction = Vector3(I.m[0][0], I.m[0][1], I.m[0][2]) * x + Vector3(I.m[1][0], I.m[1][1], I.m[1][2]) * y +
                    Vector3(I.m[2][0], I.m[2][1], I.m[2][2]);
        origin = E;
        return true;
    }
    Vector3 o;
    switch (m_ViewType) {
    case VIEW_LEFT: o = {E.x, E.y + y, E.z - x}; break;
    case VIEW_RIGHT: o = {E.x, E.y + y, E.z + x}; break;
    case VIEW_TOP: o = {E.x + x, E.y, E.z + y}; break;
    case VIEW_BOTTOM: o = {E.x + x, E.y, E.z - y}; break;
    case VIEW_FRONT:
    case VIEW_FRONT_TARGET: o = {E.x + x, E.y + y, E.z}; break;
    case VIEW_BACK: o = {E.x - x, E.y + y, E.z}; break;
    default: ZINT_ASSERT_TEXT(false, "0"); return false;
    }
    // Rays of an axis view are parallel, so the cursor moves the origin and the direction stays
    // the camera's forward axis.
    direction = m_Camera.GetForward();
    origin = o;
    return true;
}

float RenderView::GetPanDeltaX(float pixels)
{
    if (IsPerspective())
        return -0.5f * pixels;
    const float w = float(std::max(g_Viewport.width, 1));
    // The view is 2 / m[0][0] units wide, so this converts pixels to the units they cover. With
    // 800 pixels and a scale of 0.01 the width is 200 units, and 8 pixels give -2. Raising the
    // width to at least 1 avoids a division by zero.
    return -2.0f * pixels / (w * m_Camera.GetProjectionMatrix().m[0][0]);
}

float RenderView::GetPanDeltaY(float pixels)
{
    if (IsPerspective())
        return 0.5f * pixels;
    const float h = float(std::max(g_Viewport.height, 1));
    return 2.0f * pixels / (h * m_Camera.GetProjectionMatrix().m[1][1]);
}

void RenderView::ClearViewAxisComponent(Vector3& v) const
{
    const ViewAxes a = AxesOf(m_ViewType);
    if (!ZINT_CHECK_TEXT(a.axis >= 0, "0"))
        return;
    v[a.axis] = 0.0f;
}

// Only stores the three values, without clamping them or touching the camera's planes and eye.
void RenderView::SetOrthoValues(float extent, float depth, float dollyFactor)
{
    m_OrthoExtent = extent;
    m_ViewDepth = depth;
    m_DollyFactor = dollyFactor;
}

bool RenderView::GetStoredValues(float out[3]) const
{
    out[0] = m_OrthoExtent;
    out[1] = m_ViewDepth;
    out[2] = m_DollyFactor;
    return true;
}

bool RenderView::SetStoredValues(const float values[3])
{
    SetOrthoValues(values[0], values[1], values[2]);
    return true;
}

// Read expects exactly this field order, with the camera last. The chain stops at the first failed
// write.
bool RenderView::Write(FILE* file) const
{
    return WriteFileString(file, m_Name.c_str()) && WriteU32(file, m_ViewType) && WriteF32(file, m_OrthoExtent) &&
           WriteF32(file, m_ViewDepth) && WriteF32(file, m_DollyFactor) && m_Camera.Write(file);
}

bool RenderView::Read(FILE* file, uint32_t version)
{
    ZINT_ASSERT_TEXT(version == kCameraFileVersion, "version == STORE_VERSION");
    char name[256];
    uint32_t type = 0;
    // Values go into locals first, so a short file or an unknown type leaves the view's name, type
    // and orthographic values as they were.
    float e = 0, d = 0, f = 0;
    if (!ReadFileString(file, name, sizeof name) || !ReadU32(file, type) || !ReadF32(file, e) || !ReadF32(file, d) ||
        !ReadF32(file, f))
        return false;
    if (type > uint32_t(VIEW_BACK)) {
        LogPrint("WARNING: Unknown view type %u of view <%s>", type, name);
        return false;
    }
    if (!m_Camera.Read(file))
        return false;
    m_Name = name;
    m_ViewType = type;
    m_OrthoExtent = e;
    m_ViewDepth = d;
    m_DollyFactor = f;
    // Needs m_ViewType already assigned, since it replaces the axes read from the file with the
    // table's for an axis view.
    CameraRead();
    return true;
}

void RenderView::CameraRead()
{
    if (IsPerspective())
        return;
    const ViewAxes a = AxesOf(m_ViewType);
    m_Camera.SetAxes(a.right, a.up, a.forward);
}

bool RenderView::SaveAsZCM(const char* path)
{
    if (!IsPerspective() || !path)
        return false;
    // Orientation: the axes as the columns of M, turned a quarter about the right axis.
    Matrix M;
    const Vector3 r = m_Camera.GetRight(), u = m_Camera.GetUp(), f = m_Camera.GetForward();
    for (int i = 0; i < 3; ++i) {
        M.m[i][0] = r[i];
        M.m[i][1] = u[i];
        M.m[i][2] = f[i];
        M.m[i][3] = 0.0f;
        M.m[3][i] = 0.0f;
    }
    M.m[3][3] = 1.0f;
    Matrix q90;
    Quaternion::FromAxisAngle(1.5707964f, r).ToMatrix(q90);
    Matrix N = q90 * M;
    // Turns the columns into rows, the layout in which the picking code reads right, up and
    // forward from an inverse view matrix.
    N.Transpose3x3();
    Quaternion q;
    q.FromMatrix(N);

    // The fields take 4 + 1 + 4 + 24 + 16 = 49 bytes; the last five stay zero and are written too.
    // Since put does no bounds check, an added field must still fit in the array.
    uint8_t payload[54] = {};
    size_t at = 0;
    auto put = [&](const void* data, size_t size) {
        std::memcpy(payload + at, data, size);
        at += size;
    };
    auto putF = [&](float v) { put(&v, 4); };   // the build is little-endian, as the files are
    const uint32_t version = kCameraFileVersion;
    put(&version, 4);
    const uint8_t targetFlag = m_Camera.GetMode() == Camera::kModeTarget ? 1 : 0;
    put(&targetFlag, 1);
    putF(m_Camera.GetFov());
    for (const Vector3& v : {m_Camera.GetPosition(), m_Camera.GetTarget()})
        for (int i = 0; i < 3; ++i)
            putF(v[i]);
    putF(q.x);
    putF(q.y);
    putF(q.z);
    putF(q.w);

    SafeSaveFile out;
    if (!out.Open(path))
        return false;
    ChunkWriter chunk(out.File());
    // Commit is reached only once the chunk has been begun, filled and ended successfully; a
    // failure in between abandons the output.
    if (!chunk.Begin(kCameraFileChunk) || !WriteBytes(out.File(), payload, sizeof payload) || !chunk.End()) {
        out.Abandon();
        return false;
    }
    return out.Commit();
}

bool GetViewPickRay(Vector3& direction, Vector3& origin)
{
    World* world = g_WorldSg;
    // The cast gives null for a missing active view or one of another class, and the function then
    // returns false without writing its outputs.
    auto* view = world ? dynamic_cast<RenderView*>(world->GetActiveView()) : nullptr;
    return view && view->GetCursorPickRay(direction, origin);
}

} // namespace Zint
