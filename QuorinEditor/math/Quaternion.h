// Rotation quaternion x, y, z, w; the identity is (0, 0, 0, 1).
#pragma once

#include "math/Vector3.h"

namespace Zint {

struct Matrix;

struct Quaternion {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;

    constexpr Quaternion() = default;
    constexpr Quaternion(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}

    bool operator==(const Quaternion& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }

    // Hamilton product this x other: rotates by other first, then by this.
    void Multiply(Quaternion& out, const Quaternion& other) const;
    Quaternion operator*(const Quaternion& other) const { Quaternion q; Multiply(q, other); return q; }
    Quaternion& operator*=(const Quaternion& other) { Quaternion q; Multiply(q, other); return *this = q; }

    float Dot(const Quaternion& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
    float GetLength() const { return std::sqrt(Dot(*this)); }
    // In place; a zero quaternion becomes the identity. Returns a copy of the result.
    Quaternion Normalize();
    // Conjugate over the squared length (1 when zero), in place and into out.
    void Invert(Quaternion& out);
    void Invert() { Quaternion q; Invert(q); }

    // w = cos(angle/2), (x, y, z) = sin(angle/2) axis; the axis is not normalised.
    void SetAxisAngle(float angle, float ax, float ay, float az);
    void SetAxisAngle(float angle, const Vector3& axis) { SetAxisAngle(angle, axis.x, axis.y, axis.z); }
    static Quaternion FromAxisAngle(float angle, const Vector3& axis)
    {
        Quaternion q;
        q.SetAxisAngle(angle, axis);
        return q;
    }
    void ToAxisAngle(float& angle, Vector3& axis) const;

    void ToMatrix(Matrix& out) const;
    // The transposed (inverse) rotation.
    void ToMatrixTransposed(Matrix& out) const;
    void FromMatrix(const Matrix& m);

    // The vector rotated by this unit quaternion (the same as v x ToMatrix).
    Vector3 RotateVector(const Vector3& v) const;
};

// From 16 floats in row order, read as the transposed rotation: the conjugate of FromMatrix.
void QuaternionFromMatrixArray(Quaternion& out, const float* m);
// Qz x Qx x Qy: about Y first, then X, then Z.
void QuaternionFromEuler(float x, float y, float z, Quaternion& out);
// The inverse of QuaternionFromEuler; false at the poles (x = +-pi/2, y = 0).
bool QuaternionToEuler(const Quaternion& q, float& x, float& y, float& z);
// Decomposes Ry(y) Rz(z) Rx(x) (Y first, then Z, then X); false at the poles (z = +-pi/2, y = 0).
bool QuaternionToEuler2(const Quaternion& q, float& x, float& y, float& z);
// Spherical interpolation without a sign flip; opposite quaternions go through a perpendicular one.
void QuaternionSlerp(Quaternion& out, const Quaternion& q0, const Quaternion& q1, float t);

} // namespace Zint
