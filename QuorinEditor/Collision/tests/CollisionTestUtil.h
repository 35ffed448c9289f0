#pragma once
// Helpers of the collision tests: placing matrices, ray frames and vector comparison.

#include <cmath>

#include <gtest/gtest.h>

#include "Collision/CollisionObject.h"

namespace Zint::Test {

// Rotation Rx Ry Rz (radians) and translation.
inline Matrix Placed(const Vector3& pos, float ax = 0.0f, float ay = 0.0f, float az = 0.0f)
{
    Matrix m;
    m.SetRotationEuler(ax, ay, az);
    m.SetRow(3, pos);
    return m;
}

// A ray frame: the unit direction in the third column, the origin in the translation row.
inline Matrix RayFrame(const Vector3& origin, Vector3 dir)
{
    dir.Normalize();
    const Vector3 helper = std::fabs(dir.y) < 0.9f ? Vector3(0, 1, 0) : Vector3(1, 0, 0);
    Vector3 x = helper.Cross(dir);
    x.Normalize();
    const Vector3 y = dir.Cross(x);
    Matrix m;
    for (int r = 0; r < 3; ++r) {
        m.m[r][0] = x[r];
        m.m[r][1] = y[r];
        m.m[r][2] = dir[r];
    }
    m.SetRow(3, origin);
    return m;
}

inline ::testing::AssertionResult VecNear(const Vector3& a, const Vector3& b, float tol = 1e-4f)
{
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

}  // namespace Zint::Test

namespace Zint::Test {

// A primitive described by value, for tables of pair cases.
struct Shape {
    int Kind = COLOBJ_CLASSID_NONE;
    Vector3 Pos{};
    float RotZ = 0.0f;       // boxes and capsules: rotation about Z
    Vector3 Size{};          // box edge lengths
    float Radius = 0.0f;     // sphere, capsule
    Vector3 Dir{0, 0, 1};    // ray direction
    float Length = 0.0f;     // ray length, capsule segment length
    int Axis = 0;            // capsule axis row
    Vector3 Normal{0, 0, 1}; // plane
    float D = 0.0f;          // plane
};

inline Shape SphereAt(const Vector3& c, float r) { return Shape{.Kind = COLOBJ_CLASSID_SPHERE, .Pos = c, .Radius = r}; }
inline Shape BoxAt(const Vector3& c, const Vector3& size, float rotZ = 0.0f)
{
    return Shape{.Kind = COLOBJ_CLASSID_BOX, .Pos = c, .RotZ = rotZ, .Size = size};
}
inline Shape RayAt(const Vector3& o, const Vector3& dir, float length)
{
    return Shape{.Kind = COLOBJ_CLASSID_RAY, .Pos = o, .Dir = dir, .Length = length};
}
inline Shape PlaneOf(const Vector3& n, float d) { return Shape{.Kind = COLOBJ_CLASSID_PLANE, .Normal = n, .D = d}; }
inline Shape CapsuleAt(const Vector3& c, float radius, float length, int axis, float rotZ = 0.0f)
{
    return Shape{.Kind = COLOBJ_CLASSID_CYLINDER, .Pos = c, .RotZ = rotZ, .Radius = radius, .Length = length, .Axis = axis};
}

// The collision object of a Shape, with the matrix it points at.
struct Built {
    Matrix M;
    CollisionSphere S;
    CollisionBox B;
    CollisionRay R;
    CollisionPlane P;
    CollisionCylinder C;
    const CollisionObject* Obj = nullptr;

    explicit Built(const Shape& sh)
    {
        M = sh.Kind == COLOBJ_CLASSID_RAY ? RayFrame(sh.Pos, sh.Dir) : Placed(sh.Pos, 0.0f, 0.0f, sh.RotZ);
        switch (sh.Kind) {
        case COLOBJ_CLASSID_SPHERE: S = CollisionSphere(&M, sh.Radius); Obj = &S; break;
        case COLOBJ_CLASSID_BOX: B = CollisionBox(&M, sh.Size); Obj = &B; break;
        case COLOBJ_CLASSID_RAY: R = CollisionRay(&M, sh.Length, 0x30000); Obj = &R; break;
        case COLOBJ_CLASSID_PLANE: P = CollisionPlane(sh.Normal, sh.D); Obj = &P; break;
        case COLOBJ_CLASSID_CYLINDER: C = CollisionCylinder(&M, sh.Radius, sh.Length, sh.Axis); Obj = &C; break;
        default: break;
        }
    }
    Built(const Built&) = delete;
    Built& operator=(const Built&) = delete;
};

}  // namespace Zint::Test
