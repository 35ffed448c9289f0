/*
 * Keeps a box's world-to-box transform, extents and world bounds in step. SetTransform and
 * SetExtents each store their part and recompute the bounds from the eight corners, which
 * GetCorners finds by inverting the transform back. ContainsPoint rejects by those bounds first,
 * so writing transform or extents directly leaves it testing against old bounds.
 */
#include "math/OBB.h"

namespace Zint {

void OBB::SetTransform(const Matrix& boxToWorld)
{
    boxToWorld.GetInverseAffine(transform);
    UpdateBounds();
}

void OBB::SetExtents(float ex, float ey, float ez)
{
    extents = {ex, ey, ez};
    UpdateBounds();
}

void OBB::GetCorners(Vector3* verts) const
{
    if (!ZINT_CHECK_TEXT(verts != nullptr, "verts != NULL"))
        return;
    Matrix boxToWorld;
    transform.GetInverseAffine(boxToWorld);
    const float hx = extents.x * 0.5f, hy = extents.y * 0.5f, hz = extents.z * 0.5f;
    // Corners i and i + 4 differ only in the sign of y.
    static const float signs[8][3] = {{1, -1, -1}, {-1, -1, -1}, {-1, -1, 1}, {1, -1, 1},
                                      {1, 1, -1},  {-1, 1, -1},  {-1, 1, 1},  {1, 1, 1}};
    for (int i = 0; i < 8; ++i)
        boxToWorld.TransformPoint(verts[i], {signs[i][0] * hx, signs[i][1] * hy, signs[i][2] * hz});
}

void OBB::UpdateBounds()
{
    Vector3 corners[8];
    GetCorners(corners);
    bounds.min = {INFINITY, INFINITY, INFINITY};
    bounds.max = {-INFINITY, -INFINITY, -INFINITY};
    for (const Vector3& c : corners)
        bounds.AddPoint(c);
}

bool OBB::ContainsPoint(const Vector3& point) const
{
    if (!bounds.ContainsPoint(point))
        return false;
    const Vector3 p = transform.TransformPoint(point);
    // With extent 4, p.x = 2 gives 4 <= 4, so points on a face count as inside.
    return std::fabs(2.0f * p.x) <= extents.x && std::fabs(2.0f * p.y) <= extents.y &&
           std::fabs(2.0f * p.z) <= extents.z;
}

void OBB::BasisFromDirection(Matrix& out, const Vector3& d)
{
    // Y x d shrinks to nothing as d nears the vertical, so from |d.y| = 0.99 on Z takes its place.
    Vector3 x = std::fabs(d.y) < 0.99f ? Vector3::Y.Cross(d) : Vector3::Z.Cross(d);
    x.Normalize();
    const Vector3 y = d.Cross(x);
    out.SetIdentity();
    const Vector3 cols[3] = {x, y, d};
    for (int c = 0; c < 3; ++c) {
        out.m[0][c] = cols[c].x;
        out.m[1][c] = cols[c].y;
        out.m[2][c] = cols[c].z;
    }
}

void OBB::FromSegment(const Vector3& p0, const Vector3& p1, float a, float b)
{
    ResetTransform();
    const Vector3 delta = p1 - p0;
    Vector3 d = delta;
    d.Normalize();
    const float length = delta.GetLength();
    const Vector3 centre = p0 + delta * 0.5f;

    Matrix r;
    BasisFromDirection(r, d);
    r.Transpose3x3();   // rows X, Y, d: box to world
    // With a = 9 the origin lies 2 above the segment's middle and the height is 11, so along its
    // own Y the box reaches from 3.5 below the segment to 7.5 above it.
    const Vector3 origin = centre + r.GetRow(1) * ((a - 5.0f) * 0.5f);
    r.SetRow(3, origin);

    const Vector3 tmp_z = r.TransformPoint(Vector3::Z) - (d + origin);
    ZINT_ASSERT((tmp_z).GetLength() < 1e-3f);

    SetExtents(b, a + 2.0f, length + 0.9f * b);
    SetTransform(r);
}

} // namespace Zint
