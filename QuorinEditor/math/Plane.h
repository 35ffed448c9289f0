// A plane: a point p lies on it when dot(normal, p) + d = 0.
#pragma once

#include "math/Vector3.h"

namespace Zint {

struct Plane {
    Vector3 normal;
    float d = 0.0f;

    enum Side { On = 0, Front = 1, Back = 2 };

    constexpr Plane() = default;
    constexpr Plane(const Vector3& n, float dist) : normal(n), d(dist) {}

    // normal = normalised (p1 - p0) x (p2 - p0) (a degenerate triangle keeps its tiny normal).
    void SetFromPoints(const Vector3& p0, const Vector3& p1, const Vector3& p2)
    {
        normal = (p1 - p0).Cross(p2 - p0);
        normal.Normalize();
        d = -normal.Dot(p0);
    }
    // The normal is kept as given.
    void SetFromNormalAndPoint(const Vector3& n, const Vector3& point)
    {
        normal = n;
        d = -normal.Dot(point);
    }
    float Distance(const Vector3& point) const { return normal.Dot(point) + d; }
    // Front when in front, Back when behind, On only when exactly on the plane.
    int ClassifyPoint(const Vector3& point) const
    {
        const float s = Distance(point);
        return s > 0.0f ? Front : (s < 0.0f ? Back : On);
    }
    // Normalises the normal and divides d by the same length (when it is above 1e-6).
    void Normalize()
    {
        const float length = normal.NormalizeGetLength();
        if (length > 1e-6f)
            d /= length;
    }
};

} // namespace Zint
