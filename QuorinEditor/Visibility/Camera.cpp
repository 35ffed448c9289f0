/*
 * Turns a camera's pose and lens values into a view matrix, a projection matrix and six clipping
 * planes, and tests boxes and point sets against those planes. Setters mostly just store a value
 * and mark the view or the projection dirty; the matrix getters and visibility tests do the
 * rebuilding on demand. The view comes either from a target point or from three stored axes,
 * depending on the mode. Planes are built along with the view and need the side factors that the
 * projection step computes, so that step runs first. The state can also be saved to and loaded
 * from a little-endian record whose tail depends on the mode.
 */
#include "Visibility/Camera.h"

#include "Kernel/IExporter.h"
#include "Kernel/LittleEndian.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Zint {

namespace {

// Compares bytes, not numbers: 0.0 and -0.0 count as different, and a NaN equals an identical NaN,
// so setting the same vector twice never marks the camera dirty.
bool SameBits(const Vector3& a, const Vector3& b)
{
    return std::memcmp(&a, &b, sizeof(Vector3)) == 0;
}

// Little-endian record fields.
void PutU32(uint8_t*& p, uint32_t v)
{
    // Shifting makes the byte order independent of the machine: 0x01020304 is stored as 04 03 02
    // 01. The pointer is taken by reference, so consecutive calls fill consecutive fields.
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
    p += 4;
}
void PutF32(uint8_t*& p, float v)
{
    uint32_t u;
    // Copies the bit pattern, since reading a float through an integer pointer is undefined in
    // C++. 1.0f becomes 0x3F800000.
    std::memcpy(&u, &v, 4);
    PutU32(p, u);
}
void PutVec(uint8_t*& p, const Vector3& v)
{
    PutF32(p, v.x);
    PutF32(p, v.y);
    PutF32(p, v.z);
}
uint32_t GetU32(const uint8_t*& p)
{
    const uint32_t v = ReadLE32(p);
    p += 4;
    return v;
}
float GetF32(const uint8_t*& p)
{
    const uint32_t u = GetU32(p);
    float v;
    std::memcpy(&v, &u, 4);
    return v;
}
Vector3 GetVec(const uint8_t*& p)
{
    Vector3 v;
    v.x = GetF32(p);
    v.y = GetF32(p);
    v.z = GetF32(p);
    return v;
}

struct Quat {
    float x, y, z, w;
};

// Rotation by t radians about v as a quaternion. The axis must have unit length, otherwise the
// result is not a unit quaternion and the matrix built from it would also scale.
Quat AxisHalfAngle(const Vector3& v, float t)
{
    const float s = std::sin(t / 2.0f);
    return {v.x * s, v.y * s, v.z * s, std::cos(t / 2.0f)};
}

// Hamilton product p * r: the combined rotation applies r first, then p.
Quat Mul(const Quat& p, const Quat& r)
{
    return {p.w * r.x + p.x * r.w + p.y * r.z - p.z * r.y, p.w * r.y + p.y * r.w + p.z * r.x - p.x * r.z,
            p.w * r.z + p.z * r.w + p.x * r.y - p.y * r.x, p.w * r.w - p.x * r.x - p.y * r.y - p.z * r.z};
}

} // namespace

const Matrix& Camera::GetProjectionMatrix()
{
    UpdateProjection();
    return m_Projection;
}

const Matrix& Camera::GetViewMatrix()
{
    UpdateView();
    return m_View;
}

Matrix Camera::GetViewProjectionMatrix()
{
    UpdateView();
    // Needed besides UpdateView, which returns early when the view is clean and would then miss a
    // changed lens value.
    UpdateProjection();
    // Points are row vectors, with the translation in row 3, so the matrix on the left is applied
    // first.
    return m_View * m_Projection;
}

void Camera::SetPosition(const Vector3& position)
{
    if (SameBits(position, m_Position))
        return;
    m_Position = position;
    // In target mode, moving the camera changes the direction to the fixed target. In the other
    // mode the axes are independent of the position.
    if (m_Mode == kModeTarget)
        UpdateDirection();
    m_ViewDirty = 1;
}

void Camera::SetTarget(const Vector3& target)
{
    if (SameBits(target, m_Target))
        return;
    m_Target = target;
    UpdateDirection();
    m_ViewDirty = 1;
}

void Camera::UpdateDirection()
{
    m_Forward = m_Target - m_Position;
    m_Distance = m_Forward.GetLength();
    // When target and position coincide, the length is 0 and Forward stays the zero vector instead
    // of turning into NaN.
    if (m_Distance > 0.0f)
        m_Forward = m_Forward * (1.0f / m_Distance);
}

// The angles are totals, in radians, not increments. ViewFromAxes works out how much of them has
// not been applied yet.
void Camera::SetAngles(float x, float y, float z)
{
    const Vector3 angles(x, y, z);
    if (SameBits(angles, m_Angles))
        return;
    m_Angles = angles;
    m_ViewDirty = 1;
}

void Camera::SetAxes(const Vector3& right, const Vector3& up, const Vector3& forward)
{
    if (SameBits(right, m_Right) && SameBits(up, m_Up) && SameBits(forward, m_Forward))
        return;
    m_Right = right;
    m_Up = up;
    m_Forward = forward;
    m_ViewDirty = 1;
}

// Copies the stored axes without updating the view, so angles set since the last update are not in
// them yet. Null outputs are skipped.
void Camera::GetVectors(Vector3* right, Vector3* up, Vector3* forward) const
{
    if (right)
        *right = m_Right;
    if (up)
        *up = m_Up;
    if (forward)
        *forward = m_Forward;
}

void Camera::SetFovDegrees(float degrees)
{
    // Degrees to radians, the factor being pi / 180: 90 becomes about 1.5708.
    const float fov = degrees * 0.017453292f;
    if (fov == m_Fov)
        return;
    m_Fov = fov;
    m_ProjectionDirty = 1;
}

void Camera::SetNearPlane(float nearPlane)
{
    if (nearPlane == m_Near)
        return;
    m_Near = nearPlane;
    m_ProjectionDirty = 1;
}

void Camera::SetFarPlane(float farPlane)
{
    if (farPlane == m_Far)
        return;
    m_Far = farPlane;
    m_ProjectionDirty = 1;
}

void Camera::SetAspect(float aspect)
{
    if (aspect == m_Aspect)
        return;
    m_Aspect = aspect;
    m_ProjectionDirty = 1;
}

void Camera::SetProjectionKind(uint32_t kind)
{
    m_ProjectionKind = kind;
    m_ProjectionDirty = 1;
}

void Camera::SetMode(uint32_t mode)
{
    if (mode == m_Mode)
        return;
    m_Mode = mode;
    m_ViewDirty = 1;
}

void Camera::SetPositionScale(const Vector3& scale)
{
    if (SameBits(scale, m_PositionScale))
        return;
    m_PositionScale = scale;
    m_ViewDirty = 1;
}

// Computes the unit normals of the four side planes as pairs of weights: the first for Right or
// Up, the second for the forward direction. With a 90 degree perspective field, near 1 and aspect
// 1, both half extents are 1 and every weight is 0.7071 or -0.7071.
void Camera::BuildSideFactors()
{
    const float h = m_Fov / 2.0f, n = m_Near, a = m_Aspect;
    const float q = m_ProjectionKind == kPerspective ? std::sin(h) / std::cos(h) : std::sin(h);
    // Half height and half width of the near rectangle. The width is divided by the aspect, so the
    // aspect is height over width: 0.5 means twice as wide as high.
    const float hy = n * q, hx = n * q / a;
    const float lx = std::sqrt(n * n + hx * hx), ly = std::sqrt(n * n + hy * hy);
    m_SideFactors[0] = n / lx;
    m_SideFactors[1] = hx / lx;
    m_SideFactors[2] = -n / lx;
    m_SideFactors[3] = hx / lx;
    m_SideFactors[4] = -n / ly;
    m_SideFactors[5] = hy / ly;
    m_SideFactors[6] = n / ly;
    m_SideFactors[7] = hy / ly;
}

void Camera::UpdateProjection()
{
    if (!m_ProjectionDirty)
        return;
    const float h = m_Fov / 2.0f, n = m_Near, f = m_Far, a = m_Aspect;
    Matrix& p = m_Projection;
    // The two kinds fill different cells, so without clearing, a switch from perspective would
    // leave the 1 in [2][3] behind.
    for (auto& row : p.m)
        for (float& v : row)
            v = 0.0f;
    if (m_ProjectionKind == kPerspective) {
        const float c = std::cos(h) / std::sin(h);
        p.m[0][0] = a * c;
        p.m[1][1] = c;
        // Depth runs from 0 at the near plane to 1 at the far plane after dividing by w, which is
        // the view z. With near 1 and far 101 the terms are 1.01 and -1.01: z = 1 gives 0, and z =
        // 101 gives 101 / 101 = 1.
        p.m[2][2] = f / (f - n);
        p.m[2][3] = 1.0f;
        p.m[3][2] = -(f / (f - n)) * n;
    } else {
        const float s = std::sin(h);
        p.m[0][0] = 1.0f / (n * s / a);
        p.m[1][1] = 1.0f / (n * s);
        // Here w stays 1 and depth is linear: with near 1 and far 101, z = 101 gives 1.01 - 0.01 =
        // 1.
        p.m[2][2] = 1.0f / (f - n);
        p.m[3][2] = n / (n - f);
        p.m[3][3] = 1.0f;
    }
    BuildSideFactors();
    m_ProjectionDirty = 0;
}

void Camera::ViewFromTarget()
{
    // asin of a unit vector's y, kept in range against rounding above 1.
    const float A = -std::atan2(m_Forward.x, m_Forward.z) - m_Angles.y;
    // A is the negated heading and B the pitch of the direction to the target, with the angles
    // added as offsets: a positive y angle increases the heading and a positive x angle lowers the
    // view. With zero angles, Forward (1, 0, 0) gives A = -pi/2 and B = 0, and the third column
    // comes out as (1, 0, 0) again.
    const float B = std::asin(std::clamp(m_Forward.y, -1.0f, 1.0f)) - m_Angles.x;
    const float R = m_Angles.z;
    const float sA = std::sin(A), cA = std::cos(A), sB = std::sin(B), cB = std::cos(B), sR = std::sin(R),
                cR = std::cos(R);
    float (&v)[4][4] = m_View.m;
    v[0][0] = sR * sB * sA + cA * cR;
    v[0][1] = cR * sB * sA - sR * cA;
    v[0][2] = -sA * cB;
    v[0][3] = 0.0f;
    v[1][0] = sR * cB;
    v[1][1] = cR * cB;
    v[1][2] = sB;
    v[1][3] = 0.0f;
    v[2][0] = sA * cR - sB * sR * cA;
    v[2][1] = -sB * cA * cR - sA * sR;
    v[2][2] = cA * cB;
    v[2][3] = 0.0f;
    const Vector3& p = m_Position;
    // The translation is the position projected on each axis and negated, which puts the camera at
    // the origin of view space.
    v[3][0] = -(v[0][0] * p.x + v[1][0] * p.y + v[2][0] * p.z);
    v[3][1] = -(v[0][1] * p.x + v[1][1] * p.y + v[2][1] * p.z);
    v[3][2] = -(v[0][2] * p.x + v[1][2] * p.y + v[2][2] * p.z);
    v[3][3] = 1.0f;
    // Right and Up follow the finished matrix, but Forward keeps the plain direction to the
    // target. Folding the angles into it would add them again at the next update.
    m_Right = {v[0][0], v[1][0], v[2][0]};
    m_Up = {v[0][1], v[1][1], v[2][1]};
}

void Camera::ViewFromAxes()
{
    // Only the part of the angles not yet turned into the axes is applied: going from 0.2 to 0.3
    // in y turns them by 0.1.
    const Vector3 delta = m_Angles - m_AppliedAngles;
    if (!SameBits(delta, Vector3())) {
        // The rightmost factor acts first: roll about Forward, then pitch about Right, then yaw
        // about Up, all about the axes as they were before this step.
        const Quat q = Mul(Mul(AxisHalfAngle(m_Up, delta.y), AxisHalfAngle(m_Right, delta.x)),
                           AxisHalfAngle(m_Forward, delta.z));
        const float x = q.x, y = q.y, z = q.z, w = q.w;
        const float M[3][3] = {{1 - 2 * (y * y + z * z), 2 * x * y + 2 * w * z, 2 * x * z - 2 * w * y},
                               {2 * x * y - 2 * w * z, 1 - 2 * (x * x + z * z), 2 * y * z + 2 * w * x},
                               {2 * x * z + 2 * w * y, 2 * y * z - 2 * w * x, 1 - 2 * (x * x + y * y)}};
        auto times = [&M](const Vector3& v) {
            return Vector3(v.x * M[0][0] + v.y * M[1][0] + v.z * M[2][0], v.x * M[0][1] + v.y * M[1][1] + v.z * M[2][1],
                           v.x * M[0][2] + v.y * M[1][2] + v.z * M[2][2]);
        };
        m_Right = times(m_Right);
        m_Up = times(m_Up);
        // Forward is derived from the turned Right and Up rather than turned itself, which keeps
        // it perpendicular to both. Normalizing afterwards stops rounding from building up over
        // many small turns.
        m_Forward = m_Right.Cross(m_Up);
        m_Right.Normalize();
        m_Up.Normalize();
        m_Forward.Normalize();
        m_AppliedAngles = m_Angles;
    }
    Vector3 t = m_Position;
    // A negative far plane switches on the per-axis scale. It affects only the translation in the
    // matrix; m_Position stays as it was.
    if (m_Far < 0.0f)
        t = {t.x * m_PositionScale.x, t.y * m_PositionScale.y, t.z * m_PositionScale.z};
    float (&v)[4][4] = m_View.m;
    v[0][0] = m_Right.x;
    v[0][1] = m_Up.x;
    v[0][2] = m_Forward.x;
    v[0][3] = 0.0f;
    v[1][0] = m_Right.y;
    v[1][1] = m_Up.y;
    v[1][2] = m_Forward.y;
    v[1][3] = 0.0f;
    v[2][0] = m_Right.z;
    v[2][1] = m_Up.z;
    v[2][2] = m_Forward.z;
    v[2][3] = 0.0f;
    v[3][0] = -m_Right.Dot(t);
    v[3][1] = -m_Up.Dot(t);
    v[3][2] = -m_Forward.Dot(t);
    v[3][3] = 1.0f;
}

// Normals point inward, so a point with a negative distance to a plane lies outside it. F must be
// the unit view direction. With the camera at z = 10 looking along +z, near 1 and far 100, the
// near plane lies at z = 11 and the far plane at z = 110.
void Camera::BuildPlanes(const Vector3& F)
{
    const float* k = m_SideFactors;
    const Vector3& p = m_Position;
    const float e = F.Dot(p);
    m_Planes[kPlaneNear] = Plane(F, -(e + m_Near));
    m_Planes[kPlaneFar] = Plane(-F, m_Far + e);
    const Vector3 sides[4] = {m_Right * k[0] + F * k[1], m_Right * k[2] + F * k[3], m_Up * k[4] + F * k[5],
                              m_Up * k[6] + F * k[7]};
    for (int i = 0; i < 4; ++i)
        m_Planes[kPlaneLeft + i] = Plane(sides[i], -sides[i].Dot(p));
}

void Camera::UpdateView()
{
    if (!m_ViewDirty)
        return;
    if (m_Mode == kModeTarget)
        ViewFromTarget();
    else
        ViewFromAxes();
    // BuildPlanes reads the side factors, which are refreshed here when a lens value has changed.
    UpdateProjection();
    // The direction is taken from the third matrix column, not from m_Forward, which in target
    // mode lacks the angle offsets.
    BuildPlanes({m_View.m[0][2], m_View.m[1][2], m_View.m[2][2]});
    m_ViewDirty = 0;
}

// Installs ready-made matrices. With recompute, Right, Up and the planes are derived from the view
// as well; the planes are placed at m_Position, not at the translation in the given matrix, so the
// two must agree.
void Camera::SetMatrices(const Matrix& view, const Matrix& projection, bool recompute)
{
    m_View = view;
    m_Projection = projection;
    if (recompute) {
        m_Right = {m_View.m[0][0], m_View.m[1][0], m_View.m[2][0]};
        m_Up = {m_View.m[0][1], m_View.m[1][1], m_View.m[2][1]};
        // The side planes need the factors of the current field of view, near and aspect; the given
        // projection matrix is kept.
        if (m_ProjectionDirty)
            BuildSideFactors();
        BuildPlanes({m_View.m[0][2], m_View.m[1][2], m_View.m[2][2]});
        m_ProjectionDirty = 0;
    }
    // The given view holds until a setter marks it dirty; UpdateView then rebuilds it from the
    // camera's own state.
    m_ViewDirty = 0;
}

// Expects d and u to be perpendicular unit vectors, as nothing is normalized here. Up (0, 1, 0)
// and direction (0, 0, 1) give right (1, 0, 0).
void Camera::SetViewDirection(const Vector3& d, const Vector3& u)
{
    const Vector3 r = u.Cross(d);
    const Vector3& p = m_Position;
    Matrix view;
    view.m[0][0] = r.x, view.m[0][1] = u.x, view.m[0][2] = d.x, view.m[0][3] = 0.0f;
    view.m[1][0] = r.y, view.m[1][1] = u.y, view.m[1][2] = d.y, view.m[1][3] = 0.0f;
    view.m[2][0] = r.z, view.m[2][1] = u.z, view.m[2][2] = d.z, view.m[2][3] = 0.0f;
    view.m[3][0] = -r.Dot(p), view.m[3][1] = -u.Dot(p), view.m[3][2] = -d.Dot(p), view.m[3][3] = 1.0f;
    // Brings m_Projection and the side factors up to date first, because SetMatrices stores this
    // matrix as final and marks it clean.
    UpdateProjection();
    SetMatrices(view, m_Projection, true);
}

bool Camera::IsBoxVisible(const Box3& box, int* plane)
{
    UpdateView();
    for (int i = 0; i < kPlaneCount; ++i)
        if (!BoxTouchesPlaneSide(m_Planes[i], box)) {
            // Reports the first plane that rejects the box; when the box is visible, the output is
            // left unwritten.
            if (plane)
                *plane = i;
            return false;
        }
    return true;
}

bool Camera::IsPointSetVisible(const Vector3* points, int count, int* plane)
{
    UpdateView();
    if (!points || count <= 0) {
        if (plane)
            *plane = 0;
        return false;
    }
    // The set is rejected only if all its points lie outside one and the same plane. Two points
    // beyond opposite sides therefore count as visible though neither is inside, which suits a
    // shape that spans the view.
    for (int i = 0; i < kPlaneCount; ++i) {
        int j = 0;
        while (j < count && m_Planes[i].Distance(points[j]) < 0.0f)
            ++j;
        if (j == count) {
            if (plane)
                *plane = i;
            return false;
        }
    }
    return true;
}

bool Camera::Write(FILE* file) const
{
    // Sized for the longer form: 60 shared bytes plus 24 for two axes make 84, while target and
    // distance add 16 and make 76.
    uint8_t bytes[kRecordSizeAxes];
    uint8_t* p = bytes;
    PutU32(p, m_Mode);
    PutU32(p, m_ProjectionKind);
    PutVec(p, m_Position);
    PutF32(p, m_Fov);
    PutF32(p, m_Far);
    PutF32(p, m_Near);
    PutF32(p, m_Aspect);
    PutVec(p, m_Angles);
    PutVec(p, m_Forward);
    if (m_Mode != kModeTarget) {
        PutVec(p, m_Up);
        PutVec(p, m_Right);
    } else {
        PutVec(p, m_Target);
        PutF32(p, m_Distance);
    }
    const size_t size = size_t(p - bytes);
    return file && std::fwrite(bytes, 1, size, file) == size;
}

bool Camera::Read(FILE* file)
{
    if (!file)
        return false;
    uint8_t bytes[kRecordSizeAxes];
    // The mode is read on its own first because it decides how long the rest of the record is.
    if (std::fread(bytes, 1, 4, file) != 4)
        return false;
    const uint8_t* p = bytes;
    const uint32_t mode = GetU32(p);
    const size_t size = mode != kModeTarget ? kRecordSizeAxes : kRecordSizeTarget;
    // No member is assigned before the whole record has arrived, so a truncated file leaves the
    // camera unchanged.
    if (std::fread(bytes + 4, 1, size - 4, file) != size - 4)
        return false;
    m_Mode = mode;
    m_ProjectionKind = GetU32(p);
    m_Position = GetVec(p);
    m_Fov = GetF32(p);
    m_Far = GetF32(p);
    m_Near = GetF32(p);
    m_Aspect = GetF32(p);
    m_Angles = GetVec(p);
    m_Forward = GetVec(p);
    if (m_Mode != kModeTarget) {
        m_Up = GetVec(p);
        m_Right = GetVec(p);
    } else {
        m_Target = GetVec(p);
        m_Distance = GetF32(p);
    }
    // The loaded axes count as already turned by the loaded angles; otherwise the next view update
    // would turn them by the difference once more.
    m_AppliedAngles = m_Angles;
    m_ViewDirty = 1;
    m_ProjectionDirty = 1;
    return true;
}

// Emits the same fields in the same order as Write, including the tail that depends on the mode,
// so a change to the record's layout concerns Write, Read and this method together.
void Camera::Export(IExporter& exporter) const
{
    exporter.WriteUInt(m_Mode);
    exporter.WriteUInt(m_ProjectionKind);
    exporter.WriteVector3(m_Position);
    exporter.WriteFloat(m_Fov);
    exporter.WriteFloat(m_Far);
    exporter.WriteFloat(m_Near);
    exporter.WriteFloat(m_Aspect);
    exporter.WriteVector3(m_Angles);
    exporter.WriteVector3(m_Forward);
    if (m_Mode != kModeTarget) {
        exporter.WriteVector3(m_Up);
        exporter.WriteVector3(m_Right);
    } else {
        exporter.WriteVector3(m_Target);
        exporter.WriteFloat(m_Distance);
    }
}

} // namespace Zint
