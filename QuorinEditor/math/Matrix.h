// 4x4 float matrix stored by rows, for row vectors: v' = v M, the translation in the fourth row, and
// A B applies A first, then B.
#pragma once

#include "math/Vector3.h"

namespace Zint {

struct Quaternion;

struct Matrix {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    Matrix() = default;
    Matrix(const Matrix&) = default;
    Matrix& operator=(const Matrix& other)
    {
        if (this != &other)
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    m[r][c] = other.m[r][c];
        return *this;
    }

    float* operator[](int r)
    {
        if (!ZINT_CHECK_TEXT(r >= 0 && r < 4, "r<4"))
            r = 0;
        return m[r];
    }
    const float* operator[](int r) const
    {
        if (!ZINT_CHECK_TEXT(r >= 0 && r < 4, "r<4"))
            r = 0;
        return m[r];
    }
    bool operator==(const Matrix& o) const;

    // The 16 floats in row order.
    const float* Data() const { return &m[0][0]; }
    float* Data() { return &m[0][0]; }
    Vector3 GetRow(int r) const { return {m[r & 3][0], m[r & 3][1], m[r & 3][2]}; }
    void SetRow(int r, const Vector3& v) { m[r & 3][0] = v.x; m[r & 3][1] = v.y; m[r & 3][2] = v.z; }
    Vector3 GetTranslation() const { return GetRow(3); }

    void SetIdentity();
    void SetScale(float sx, float sy, float sz);
    void SetScaleVector(const Vector3& scale) { SetScale(scale.x, scale.y, scale.z); }
    void SetTranslation(const Vector3& position);
    void SetRotationX(float angle);
    void SetRotationY(float angle);
    void SetRotationZ(float angle);
    // Rx(ax) Ry(ay) Rz(az): about X first, then Y, then Z.
    void SetRotationEuler(float ax, float ay, float az);
    // The rotation's matrix with column j scaled by scale component j, then the position as translation.
    void SetTransform(const Vector3& position, const Vector3& scale, const Quaternion& rotation);

    // point x matrix including the translation (no division by w).
    void TransformPoint(Vector3& out, const Vector3& point) const
    {
        const Vector3 v = point;   // out may be point
        out.x = v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0] + m[3][0];
        out.y = v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1] + m[3][1];
        out.z = v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2] + m[3][2];
    }
    Vector3 TransformPoint(const Vector3& point) const { Vector3 v; TransformPoint(v, point); return v; }
    // direction x the 3x3 part.
    void TransformVector(Vector3& out, const Vector3& direction) const
    {
        const Vector3 v = direction;
        out.x = v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0];
        out.y = v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1];
        out.z = v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2];
    }
    Vector3 TransformVector(const Vector3& direction) const { Vector3 v; TransformVector(v, direction); return v; }

    // out = this x other (full 4x4).
    void Multiply(Matrix& out, const Matrix& other) const;
    // out = a x b (full 4x4).
    static void Multiply(const Matrix& a, const Matrix& b, Matrix& out) { a.Multiply(out, b); }
    Matrix operator*(const Matrix& other) const { Matrix out; Multiply(out, other); return out; }
    // this = this x other, both treated as affine (last column 0, 0, 0, 1).
    void MultiplyAffine(const Matrix& other);

    void Transpose();
    void Transpose3x3();
    // For rotation and translation only: the transposed 3x3 part and the translation moved back.
    void InvertRigid(Matrix& out) const;
    // Cofactor inverse of the 3x3 part; a determinant of exactly 0 leaves the matrix as it is
    // (GetInverseAffine copies it). Both return the determinant.
    float InvertAffine();
    float GetInverseAffine(Matrix& out) const;
};

// out = a x b, both treated as affine.
void MatrixMultiplyAffine(Matrix& out, const Matrix& a, const Matrix& b);

} // namespace Zint
