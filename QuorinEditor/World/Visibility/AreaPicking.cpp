/*
 * Brings each ray, pyramid or box query into the triangles' local space once, then walks the list
 * linearly, so the triangles themselves are not transformed. The ray queries share RayHitsTriangle
 * and differ in when they stop: at the first hit, or after the whole list for the nearest. Hit
 * points go back through world, so inverse has to be the inverse of that same matrix for points
 * and distances to be right. Nothing is kept between calls, and an empty list picks nothing.
 */
#include "World/Visibility/AreaPicking.h"

#include <cmath>

#include "Collision/VolumeColliders.h"

namespace Zint {

bool RayHitsTriangle(const Vector3& origin, const Vector3& direction, const Vector3& p0, const Vector3& p1,
                     const Vector3& p2, float& t, float& u, float& v)
{
    const Vector3 e1 = p1 - p0, e2 = p2 - p0;
    const Vector3 p = direction.Cross(e2);
    const float det = e1.Dot(p);
    // det nears zero when the ray runs parallel to the triangle or the triangle has no area;
    // stopping here avoids dividing by it. Its sign is not tested, which is what lets both faces
    // count.
    if (std::fabs(det) < 1e-12f) return false;
    const float inv = 1.0f / det;
    const Vector3 s = origin - p0;
    u = s.Dot(p) * inv;
    // u is already written when this fails, so the outputs mean something only after a true
    // return.
    if (u < 0.0f || u > 1.0f) return false;
    const Vector3 q = s.Cross(e1);
    v = direction.Dot(q) * inv;
    if (v < 0.0f || u + v > 1.0f) return false;
    t = e2.Dot(q) * inv;
    return t >= 0.0f;
}

bool PickRayAny(const std::vector<PickTriangle>& triangles, const Matrix& inverse, const Vector3& origin,
                const Vector3& direction)
{
    const Vector3 o = inverse.TransformPoint(origin), d = inverse.TransformVector(direction);
    float t, u, v;
    for (const PickTriangle& tri : triangles)
        if (RayHitsTriangle(o, d, tri.p[0], tri.p[1], tri.p[2], t, u, v)) return true;
    return false;
}

bool PickRayFirst(const std::vector<PickTriangle>& triangles, const Matrix& world, const Matrix& inverse,
                  const Vector3& origin, const Vector3& direction, Vector3* hit, float* distanceSq)
{
    const Vector3 o = inverse.TransformPoint(origin), d = inverse.TransformVector(direction);
    float t, u, v;
    for (const PickTriangle& tri : triangles) {
        if (!RayHitsTriangle(o, d, tri.p[0], tri.p[1], tri.p[2], t, u, v)) continue;
        const Vector3 local = tri.p[0] + (tri.p[1] - tri.p[0]) * u + (tri.p[2] - tri.p[0]) * v;
        const Vector3 w = world.TransformPoint(local);
        if (hit) *hit = w;
        if (distanceSq) *distanceSq = (w - origin).GetSquaredLength();
        return true;
    }
    return false;
}

bool PickRayNearest(const std::vector<PickTriangle>& triangles, const Matrix& world, const Matrix& inverse,
                    const Vector3& origin, const Vector3& direction, Vector3* hit, float* distanceSq)
{
    const Vector3 o = inverse.TransformPoint(origin), d = inverse.TransformVector(direction);
    float t, u, v;
    bool found = false;
    Vector3 best;
    float bestSq = 0.0f;
    for (const PickTriangle& tri : triangles) {
        if (!RayHitsTriangle(o, d, tri.p[0], tri.p[1], tri.p[2], t, u, v)) continue;
        const Vector3 w = world.TransformPoint(tri.p[0] + (tri.p[1] - tri.p[0]) * u + (tri.p[2] - tri.p[0]) * v);
        const float sq = (w - origin).GetSquaredLength();
        // The strict comparison keeps the earlier triangle on a tie; found lets the first hit in
        // whatever bestSq holds.
        if (!found || sq < bestSq) {
            found = true;
            best = w;
            bestSq = sq;
        }
    }
    // On a miss the caller's outputs stay untouched.
    if (found) {
        if (hit) *hit = best;
        if (distanceSq) *distanceSq = bestSq;
    }
    return found;
}

bool PickFrustum(const std::vector<PickTriangle>& triangles, const Matrix& inverse, const Vector3* points)
{
    if (!points) return false;
    ColliderPlane planes[4];
    PickPyramidPlanes(points, inverse, false, planes);
    for (const PickTriangle& tri : triangles)
        if (TriOutsidePlanesTest(planes, 4, tri.p[0], tri.p[1], tri.p[2])) return true;
    return false;
}

bool PickBox(const std::vector<PickTriangle>& triangles, const Matrix& inverse, const Box3& box)
{
    Box3 local;
    local.Transform(box, inverse);
    const Vector3 centre = (local.min + local.max) * 0.5f, half = (local.max - local.min) * 0.5f;
    for (const PickTriangle& tri : triangles)
        if (TriBoxOverlap(centre, half, tri.p[0], tri.p[1], tri.p[2])) return true;
    return false;
}

Box3 SlabBox(const Vector3* points, int count, const Vector3& normal)
{
    // Starts inverted so that the first point sets both corners: z 5 with normal z 1 gives 4 to 6.
    // A count of 0 returns it still inverted.
    Box3 box({1e7f, 1e7f, 1e7f}, {-1e7f, -1e7f, -1e7f});
    for (int i = 0; i < count; ++i) {
        box.AddPoint(points[i] + normal);
        box.AddPoint(points[i] - normal);
    }
    return box;
}

Vector3 FaceNormal(const Vector3& p0, const Vector3& p1, const Vector3& p2)
{
    // The points (0,0,0), (1,0,0), (0,1,0) give (0,0,-1) in this order.
    Vector3 n = (p2 - p0).Cross(p1 - p0);
    if (n.GetLength() > 1e-6f) n.Normalize();
    return n;
}

}  // namespace Zint
