// The editor's camera: position and orientation, a perspective or orthographic projection, the view and
// projection matrices built on demand, and the six frustum planes. Row vectors (v' = v M): X right, Y up,
// Z forward in view space. A plain value class; the getters and tests rebuild lazily, so one camera is
// not used from two threads.
#pragma once

#include "math/Box3.h"
#include "math/Matrix.h"
#include "math/Plane.h"
#include "math/Vector3.h"

#include <cstdint>
#include <cstdio>

namespace Zint {

class IExporter;

class Camera {
public:
    // Plane order; every normal points into the frustum, a point is inside when its distance is not negative.
    enum PlaneIndex { kPlaneNear = 0, kPlaneFar, kPlaneLeft, kPlaneRight, kPlaneTop, kPlaneBottom, kPlaneCount };
    enum Mode : uint32_t { kModeTarget = 0, kModeAxes = 1 };   // any mode other than 0 is axes mode
    enum ProjectionKind : uint32_t { kOrthographic = 0, kPerspective = 1 };
    static constexpr size_t kRecordSizeAxes = 84;
    static constexpr size_t kRecordSizeTarget = 76;

    Camera() = default;

    bool IsViewDirty() const { return m_ViewDirty != 0; }
    bool IsProjectionDirty() const { return m_ProjectionDirty != 0; }
    // Rebuild first when dirty.
    const Matrix& GetProjectionMatrix();
    const Matrix& GetViewMatrix();
    // view x projection (both rebuilt first when dirty).
    Matrix GetViewProjectionMatrix();

    // Setters change nothing when the value equals the stored one (vectors bit for bit).
    // In target mode the position also recomputes forward and distance.
    void SetPosition(float x, float y, float z) { SetPosition(Vector3(x, y, z)); }
    void SetPosition(const Vector3& position);
    // forward = (target - position) / distance (zero vector and distance 0 when they coincide), any mode.
    void SetTarget(const Vector3& target);
    void SetTargetXYZ(float x, float y, float z) { SetTarget(Vector3(x, y, z)); }
    // forward and distance from the stored target and position (no comparison, no dirty mark).
    void UpdateDirection();
    // Radians: X pitch, Y heading, Z roll.
    void SetAngles(float x, float y, float z);
    void SetAngles(const Vector3& angles) { SetAngles(angles.x, angles.y, angles.z); }
    void SetAxes(const Vector3& right, const Vector3& up, const Vector3& forward);
    // Each output may be null.
    void GetVectors(Vector3* right, Vector3* up, Vector3* forward) const;
    void SetFovDegrees(float degrees);
    void SetNearPlane(float nearPlane);
    void SetFarPlane(float farPlane);
    void SetAspect(float aspect);   // height / width
    // The holder's projection kind (0 orthographic, 1 perspective) and mode; both mark their part dirty.
    void SetProjectionKind(uint32_t kind);
    void SetMode(uint32_t mode);
    // Multiplies the position in the view when far is negative.
    void SetPositionScale(const Vector3& scale);

    // Rebuild when dirty.
    void UpdateProjection();
    void UpdateView();
    // Copies the matrices in; with recompute the axes come from the view's columns and the planes are
    // rebuilt from its third column and the position. Clears the view dirty flag.
    void SetMatrices(const Matrix& view, const Matrix& projection, bool recompute);
    // A look-to view along direction at the position (the six cube-map faces).
    void SetViewDirection(const Vector3& direction, const Vector3& up);

    // False, with the first plane (in plane order) that has all eight corners outside it.
    bool IsBoxVisible(const Box3& box, int* plane = nullptr);
    // False, with the first plane that has every point outside it; an empty set is invisible at plane 0.
    bool IsPointSetVisible(const Vector3* points, int count, int* plane = nullptr);

    // The record of a level file: 84 bytes in axes mode, 76 in target mode, little-endian.
    bool Write(FILE* file) const;
    // False, leaving the camera as it was, when the file ends inside the record.
    bool Read(FILE* file);
    void Export(IExporter& exporter) const;

    float GetFov() const { return m_Fov; }
    float GetDistance() const { return m_Distance; }
    uint32_t GetMode() const { return m_Mode; }
    uint32_t GetProjectionKind() const { return m_ProjectionKind; }
    const Vector3& GetPosition() const { return m_Position; }
    const Vector3& GetForward() const { return m_Forward; }
    const Vector3& GetTarget() const { return m_Target; }
    const Vector3& GetAngles() const { return m_Angles; }
    const Vector3& GetAppliedAngles() const { return m_AppliedAngles; }
    const Vector3& GetUp() const { return m_Up; }
    const Vector3& GetRight() const { return m_Right; }
    const Vector3& GetPositionScale() const { return m_PositionScale; }
    float GetFarPlane() const { return m_Far; }
    float GetNearPlane() const { return m_Near; }
    float GetAspect() const { return m_Aspect; }
    // As last built (call UpdateView first when the view is dirty).
    const Plane& GetPlane(int index) const { return m_Planes[unsigned(index) % kPlaneCount]; }
    const Plane* GetPlanes() const { return m_Planes; }
    // k0 to k7 of the side planes.
    const float* GetSidePlaneFactors() const { return m_SideFactors; }

private:
    void BuildPlanes(const Vector3& forwardColumn);
    void BuildSideFactors();
    void ViewFromTarget();
    void ViewFromAxes();

    float m_Fov = 0.7853982f;
    float m_Distance = 1.0f;
    uint32_t m_Mode = kModeAxes;
    Vector3 m_Position;
    Vector3 m_Forward{0.0f, 0.0f, 1.0f};
    Vector3 m_Target{0.0f, 0.0f, 1.0f};
    Vector3 m_Angles;
    Vector3 m_AppliedAngles;
    Vector3 m_Up{0.0f, 1.0f, 0.0f};
    Vector3 m_Right{1.0f, 0.0f, 0.0f};
    float m_Far = 100000.0f;
    float m_Near = 100.0f;
    float m_Aspect = 0.75f;
    uint8_t m_ProjectionDirty = 1;
    uint8_t m_ViewDirty = 1;
    Vector3 m_PositionScale{1.0f, 1.0f, 1.0f};
    Matrix m_Projection;
    Matrix m_View;
    uint32_t m_ProjectionKind = kPerspective;
    float m_SideFactors[8] = {};
    Plane m_Planes[kPlaneCount];
};

// Plane test shared by the camera and the quadtree: false when all eight corners of the box have a
// negative distance (sign bit set) to the plane. Tests the corner farthest along the normal, which gives
// the same answer as walking all eight corners.
inline bool BoxTouchesPlaneSide(const Plane& p, const Box3& b)
{
    const float x = std::signbit(p.normal.x) ? b.min.x : b.max.x;
    const float y = std::signbit(p.normal.y) ? b.min.y : b.max.y;
    const float z = std::signbit(p.normal.z) ? b.min.z : b.max.z;
    return !std::signbit(p.normal.x * x + p.normal.y * y + p.normal.z * z + p.d);
}
// True when all eight corners have a distance with the sign bit clear.
inline bool BoxInsidePlane(const Plane& p, const Box3& b)
{
    const float x = std::signbit(p.normal.x) ? b.max.x : b.min.x;
    const float y = std::signbit(p.normal.y) ? b.max.y : b.min.y;
    const float z = std::signbit(p.normal.z) ? b.max.z : b.min.z;
    return !std::signbit(p.normal.x * x + p.normal.y * y + p.normal.z * z + p.d);
}

} // namespace Zint
