// Axis-aligned box given by its minimum and maximum corners.
#pragma once

#include "math/Vector3.h"

#include <cfloat>

namespace Zint {

struct Matrix;

struct Box3 {
    Vector3 min;
    Vector3 max;

    constexpr Box3() = default;
    constexpr Box3(const Vector3& mn, const Vector3& mx) : min(mn), max(mx) {}

    // Inverted bounds, ready to be widened by AddPoint and AddBox.
    void SetEmpty()
    {
        min = {FLT_MAX, FLT_MAX, FLT_MAX};
        max = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    }
    bool IsEmpty() const { return min.x > max.x || min.y > max.y || min.z > max.z; }

    // Bounds inclusive.
    bool ContainsPoint(const Vector3& p) const
    {
        return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y && p.z >= min.z && p.z <= max.z;
    }
    // Touching boxes overlap.
    bool Intersects(const Box3& o) const
    {
        return !(o.min.x > max.x || o.max.x < min.x || o.min.y > max.y || o.max.y < min.y ||
                 o.min.z > max.z || o.max.z < min.z);
    }
    static bool Intersects(const Box3& a, const Box3& b) { return a.Intersects(b); }
    // The other box lies inside this one; equal bounds count as inside.
    bool Contains(const Box3& o) const
    {
        return o.min.x >= min.x && o.min.y >= min.y && o.min.z >= min.z && o.max.x <= max.x &&
               o.max.y <= max.y && o.max.z <= max.z;
    }
    void AddPoint(const Vector3& p)
    {
        if (p.x < min.x) min.x = p.x;
        if (p.y < min.y) min.y = p.y;
        if (p.z < min.z) min.z = p.z;
        if (p.x > max.x) max.x = p.x;
        if (p.y > max.y) max.y = p.y;
        if (p.z > max.z) max.z = p.z;
    }
    void AddBox(const Box3& b)
    {
        AddPoint(b.min);
        AddPoint(b.max);
    }
    Vector3 GetCenter() const { return (min + max) * 0.5f; }
    Vector3 GetHalfSize() const { return (max - min) * 0.5f; }

    // (min x, min y, min z), (max x, min y, min z), (max x, max y, min z), (min x, max y, min z),
    // (max x, max y, max z), (max x, min y, max z), (min x, min y, max z), (min x, max y, max z).
    void GetCorners(Vector3 corners[8]) const
    {
        corners[0] = {min.x, min.y, min.z};
        corners[1] = {max.x, min.y, min.z};
        corners[2] = {max.x, max.y, min.z};
        corners[3] = {min.x, max.y, min.z};
        corners[4] = {max.x, max.y, max.z};
        corners[5] = {max.x, min.y, max.z};
        corners[6] = {min.x, min.y, max.z};
        corners[7] = {min.x, max.y, max.z};
    }

    // This becomes the axis-aligned box enclosing box after the matrix (3x3 part and translation).
    void Transform(const Box3& box, const Matrix& m);
};

} // namespace Zint
