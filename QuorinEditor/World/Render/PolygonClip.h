// Polygon routines of the portal culling and the potentially visible set: point and polygon
// classification against a plane, splitting a polygon by a plane and clipping it by a set of planes.
// Every output has a fixed capacity; a result that would not fit is refused (nothing is written past
// the buffer) and reported.
#pragma once

#include "math/Matrix.h"
#include "math/Plane.h"
#include "math/Vector3.h"

namespace Zint {

inline constexpr float kPlaneTolerance = 0.001f;
inline constexpr int kMaxSplitPoints = 64;   // each output of a split holds at most this many points
inline constexpr int kMaxClipPoints = 48;    // a clipped polygon holds fewer points than this

enum PlaneSide : int { SIDE_ON = 0, SIDE_BACK = 1, SIDE_FRONT = 2, SIDE_SPANNING = 3 };

// 2 in front (distance above the tolerance), 1 behind, 0 on the plane.
int ClassifyPointToPlane(const Vector3& normal, const Vector3& point, const Vector3& planePoint);

// Every point is first transformed by the matrix (null: as given). 0 when all lie on the plane, else 1
// when none lies in front, else 2 when none lies behind, else 3.
int ClassifyPolygonToPlane(const Vector3& planePoint, const Vector3& normal, const Vector3* points, int count,
                           const Matrix* matrix);

// Splits a polygon into its part in front and its part behind the plane; points on the plane go to
// both. The outputs hold kMaxSplitPoints points each. False (counts 0) when a part would not fit.
bool SplitPolygonByPlane(int* backCount, int* frontCount, const Vector3* points, int count, const Vector3& planePoint,
                         const Vector3& normal, Vector3* front, Vector3* back);

// One clipping step: keeps the part where plane.Distance >= 0. Returns the number of points written, or
// -1 (nothing past capacity written) when the result would need more than capacity points.
int ClipPolygonByPlane(Vector3* out, int capacity, const Plane& plane, const Vector3* points, int count);

// Clips a polygon by several planes in two work buffers of its own.
class PolygonClipper {
public:
    // The buffer that holds the result and its point count; null (count 0) when no plane is given or a
    // step would reach kMaxClipPoints points, which is reported.
    const Vector3* Clip(const Vector3* points, int count, const Plane* planes, int numPlanes, int* outCount);

private:
    Vector3 m_A[kMaxClipPoints];
    Vector3 m_B[kMaxClipPoints];
};

} // namespace Zint
