// Oriented box: a world-to-box transform, the box's world-space bounds, and its three extents as full
// edge lengths (the box spans -extent/2 to +extent/2 around its origin).
#pragma once

#include "math/Box3.h"
#include "math/Matrix.h"

namespace Zint {

struct OBB {
    Matrix transform;   // world to box
    Box3 bounds;        // world-space bounds of the box
    Vector3 extents;

    void ResetTransform() { transform.SetIdentity(); }
    // Stores the inverse of the box-to-world matrix, then updates the bounds.
    void SetTransform(const Matrix& boxToWorld);
    void SetExtents(float ex, float ey, float ez);
    // Sign order (x, y, z): (+,-,-), (-,-,-), (-,-,+), (+,-,+), (+,+,-), (-,+,-), (-,+,+), (+,+,+).
    void GetCorners(Vector3* verts) const;
    bool ContainsPoint(const Vector3& point) const;

    // Columns 0, 1, 2 of out are X, Y and the unit direction d (maps world directions into the basis).
    static void BasisFromDirection(Matrix& out, const Vector3& d);
    // A box around the segment p0-p1, a high and b wide.
    void FromSegment(const Vector3& p0, const Vector3& p1, float a, float b);

private:
    void UpdateBounds();
};

} // namespace Zint
