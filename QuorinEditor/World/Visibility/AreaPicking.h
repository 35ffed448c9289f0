// Picking of the flat-faced visibility kinds (areas, portals, occluders): their faces split into fan
// triangles in local space, tested against a ray, the selection pyramid or a box in world space.
#pragma once

#include <vector>

#include "math/Box3.h"
#include "math/Matrix.h"
#include "math/Vector3.h"

namespace Zint {

struct PickTriangle {
    Vector3 p[3];
};

// Both faces count; t is the distance along direction (not below 0), u and v weigh p1 and p2.
bool RayHitsTriangle(const Vector3& origin, const Vector3& direction, const Vector3& p0, const Vector3& p1,
                     const Vector3& p2, float& t, float& u, float& v);

// The triangles are in the local space of world/inverse.
bool PickRayAny(const std::vector<PickTriangle>& triangles, const Matrix& inverse, const Vector3& origin,
                const Vector3& direction);
// The first hit in triangle order (not the nearest), its world point and squared distance from origin.
bool PickRayFirst(const std::vector<PickTriangle>& triangles, const Matrix& world, const Matrix& inverse,
                  const Vector3& origin, const Vector3& direction, Vector3* hit, float* distanceSq);
// The nearest hit over all triangles, its world point and squared distance from origin.
bool PickRayNearest(const std::vector<PickTriangle>& triangles, const Matrix& world, const Matrix& inverse,
                    const Vector3& origin, const Vector3& direction, Vector3* hit, float* distanceSq);
// points: the eye and the four corners of the pick pyramid, in world space.
bool PickFrustum(const std::vector<PickTriangle>& triangles, const Matrix& inverse, const Vector3* points);
bool PickBox(const std::vector<PickTriangle>& triangles, const Matrix& inverse, const Box3& box);

// The box of every point moved by +normal and -normal, from 1e7 / -1e7.
Box3 SlabBox(const Vector3* points, int count, const Vector3& normal);
// normalise((p2 - p0) x (p1 - p0)), left as it is when its length is 1e-6 or less.
Vector3 FaceNormal(const Vector3& p0, const Vector3& p1, const Vector3& p2);

}  // namespace Zint
