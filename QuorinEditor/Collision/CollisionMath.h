#pragma once
// Small inline helpers the collision functions share: reading the placement out of a
// collision object's matrix, and unit vectors with a defined answer for tiny input.

#include <cmath>

#include "Collision/CollisionObject.h"
#include "Kernel/Report.h"
#include "math/Box3.h"
#include "math/Matrix.h"
#include "math/Vector3.h"

namespace Zint::ColMath {

inline Vector3 Row(const Matrix& m, int i) { return m.GetRow(i); }
inline Vector3 Translation(const Matrix& m) { return m.GetTranslation(); }
// A ray's direction lives in the third column of its frame.
inline Vector3 RayDirection(const Matrix& m) { return Vector3(m.m[0][2], m.m[1][2], m.m[2][2]); }

inline float Dot(const Vector3& a, const Vector3& b) { return a.Dot(b); }
inline Vector3 Cross(const Vector3& a, const Vector3& b) { return a.Cross(b); }
inline float LengthSq(const Vector3& v) { return v.GetSquaredLength(); }
inline float Length(const Vector3& v) { return v.GetLength(); }
// Component i (0..2) without the checked accessor, for inner loops with fixed indices.
inline float Comp(const Vector3& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }
inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Lowers box's minimum by b's minimum and raises its maximum by b's maximum with AddPoint's
// comparisons: over boxes grown from one start, the box of all their points, in the same order.
inline void AddBounds(Box3& box, const Box3& b)
{
    if (b.min.x < box.min.x) box.min.x = b.min.x;
    if (b.min.y < box.min.y) box.min.y = b.min.y;
    if (b.min.z < box.min.z) box.min.z = b.min.z;
    if (b.max.x > box.max.x) box.max.x = b.max.x;
    if (b.max.y > box.max.y) box.max.y = b.max.y;
    if (b.max.z > box.max.z) box.max.z = b.max.z;
}

// v / |v| when |v| > 1e-6, otherwise the fallback (a contact normal must stay unit length).
inline Vector3 UnitOr(const Vector3& v, const Vector3& fallback)
{
    const float len = Length(v);
    if (len > 1e-6f) {
        const float inv = 1.0f / len;
        return Vector3(v.x * inv, v.y * inv, v.z * inv);
    }
    return fallback;
}

inline bool IsKind(const CollisionObject* o, int32_t id) { return o && o->ClassID == id; }

// The ray-triangle test with back faces culled: false for a face seen from behind or a hit behind the
// origin; else the hit's distance t along dir and its barycentric u, v.
inline bool CulledRayTriangle(const Vector3& origin, const Vector3& dir, const Vector3& p0, const Vector3& p1,
                              const Vector3& p2, float& t, float& u, float& v)
{
    const Vector3 e1 = p1 - p0;
    const Vector3 e2 = p2 - p0;
    const Vector3 p = dir.Cross(e2);
    const float det = e1.Dot(p);
    const Vector3 s = origin - p0;
    if (det < 1e-6f)
        return false;
    u = s.Dot(p);
    if (u < 0.0f || u > det)
        return false;
    const Vector3 q = s.Cross(e1);
    v = dir.Dot(q);
    if (v < 0.0f || u + v > det)
        return false;
    t = e2.Dot(q);
    if (t < 0.0f)
        return false;
    const float inv = 1.0f / det;
    t *= inv;
    u *= inv;
    v *= inv;
    return true;
}

// The ray-triangle test of both sides: false for a face seen edge on (|det| below 1e-6) or a hit behind
// the origin; else the hit's distance t along dir and its barycentric u, v.
inline bool TwoSidedRayTriangle(const Vector3& origin, const Vector3& dir, const Vector3& p0, const Vector3& p1,
                                const Vector3& p2, float& t, float& u, float& v)
{
    const Vector3 e1 = p1 - p0;
    const Vector3 e2 = p2 - p0;
    const Vector3 p = dir.Cross(e2);
    const float det = e1.Dot(p);
    const Vector3 s = origin - p0;
    if (std::fabs(det) < 1e-6f)
        return false;
    const float inv = 1.0f / det;
    u = s.Dot(p) * inv;
    if (u < 0.0f || u > 1.0f)
        return false;
    const Vector3 q = s.Cross(e1);
    v = dir.Dot(q) * inv;
    if (v < 0.0f || u + v > 1.0f)
        return false;
    t = e2.Dot(q) * inv;
    return !(t < 0.0f);   // a NaN distance is left to the caller
}

}  // namespace Zint::ColMath

// Input check of a pair function: the object exists and is of the kind the function is for.
#define CHECK_KIND(o, id) ZINT_CHECK_TEXT(::Zint::ColMath::IsKind(o, id), #o "->ClassID == " #id)
