/*
 * Builds, multiplies, transposes and inverts 4x4 matrices that act on row vectors. The rotation
 * setters start from the identity and overwrite four entries; SetRotationEuler and SetTransform
 * combine such pieces. The products and the cofactor inverse work in a local matrix and assign it
 * last, so the result may be written over an operand. The affine product takes the last column as
 * 0, 0, 0, 1 and writes exactly that.
 */
#include "math/Matrix.h"

#include "math/Quaternion.h"

namespace Zint {

bool Matrix::operator==(const Matrix& o) const
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (m[r][c] != o.m[r][c])
                return false;
    return true;
}

void Matrix::SetIdentity()
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m[r][c] = r == c ? 1.0f : 0.0f;
}

void Matrix::SetScale(float sx, float sy, float sz)
{
    SetIdentity();
    m[0][0] = sx;
    m[1][1] = sy;
    m[2][2] = sz;
}

void Matrix::SetTranslation(const Vector3& position)
{
    SetIdentity();
    m[3][0] = position.x;
    m[3][1] = position.y;
    m[3][2] = position.z;
}

// A quarter turn takes Y to Z: row 1 becomes (0, 0, 1), and the row vector (0, 1, 0) picks out row
// 1. Likewise the Y setter takes Z to X, and the Z setter X to Y.
void Matrix::SetRotationX(float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    SetIdentity();
    m[1][1] = c;
    m[1][2] = s;
    m[2][1] = -s;
    m[2][2] = c;
}

void Matrix::SetRotationY(float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    SetIdentity();
    m[0][0] = c;
    m[0][2] = -s;
    m[2][0] = s;
    m[2][2] = c;
}

void Matrix::SetRotationZ(float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    SetIdentity();
    m[0][0] = c;
    m[0][1] = s;
    m[1][0] = -s;
    m[1][1] = c;
}

void Matrix::SetRotationEuler(float ax, float ay, float az)
{
    Matrix rx, ry, rz, rxy;
    rx.SetRotationX(ax);
    ry.SetRotationY(ay);
    rz.SetRotationZ(az);
    rx.Multiply(rxy, ry);
    rxy.Multiply(*this, rz);
}

void Matrix::SetTransform(const Vector3& position, const Vector3& scale, const Quaternion& rotation)
{
    rotation.ToMatrix(*this);
    const float s[3] = {scale.x, scale.y, scale.z};
    // Scaling columns puts the scale on the right of the product, so it acts after the rotation,
    // along the target axes. Row 3 is outside the loop, so the position is not scaled.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] *= s[c];
    m[3][0] = position.x;
    m[3][1] = position.y;
    m[3][2] = position.z;
    m[3][3] = 1.0f;
}

void Matrix::Multiply(Matrix& out, const Matrix& other) const
{
    Matrix result;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            result.m[r][c] = m[r][0] * other.m[0][c] + m[r][1] * other.m[1][c] + m[r][2] * other.m[2][c] +
                             m[r][3] * other.m[3][c];
    out = result;
}

void MatrixMultiplyAffine(Matrix& out, const Matrix& a, const Matrix& b)
{
    Matrix result;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c)
            result.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c];
        result.m[r][3] = 0.0f;
    }
    // Row 3 of a counts as having 1 in its last column, so b's translation is added once, in full.
    for (int c = 0; c < 3; ++c)
        result.m[3][c] += b.m[3][c];
    result.m[3][3] = 1.0f;
    out = result;
}

void Matrix::MultiplyAffine(const Matrix& other)
{
    MatrixMultiplyAffine(*this, *this, other);
}

void Matrix::Transpose()
{
    for (int r = 0; r < 4; ++r)
        for (int c = r + 1; c < 4; ++c) {
            const float t = m[r][c];
            m[r][c] = m[c][r];
            m[c][r] = t;
        }
}

void Matrix::Transpose3x3()
{
    for (int r = 0; r < 3; ++r)
        for (int c = r + 1; c < 3; ++c) {
            const float t = m[r][c];
            m[r][c] = m[c][r];
            m[c][r] = t;
        }
}

void Matrix::InvertRigid(Matrix& out) const
{
    const Matrix src = *this;   // out may be this
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            out.m[r][c] = src.m[c][r];
        out.m[r][3] = 0.0f;
    }
    const Vector3 t = src.GetTranslation();
    // With a quarter turn about Z and translation (5, 0, 0), row 1 is (-1, 0, 0), so the new
    // translation is (0, 5, 0).
    out.m[3][0] = -t.Dot(src.GetRow(0));
    out.m[3][1] = -t.Dot(src.GetRow(1));
    out.m[3][2] = -t.Dot(src.GetRow(2));
    out.m[3][3] = 1.0f;
}

float Matrix::GetInverseAffine(Matrix& out) const
{
    const float det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                      m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                      m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    // The returned 0 is the caller's only sign that out is not an inverse.
    if (det == 0.0f) {
        out = *this;
        return 0.0f;
    }
    const float inv = 1.0f / det;
    Matrix r;
    r.m[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) * inv;
    r.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * inv;
    r.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * inv;
    r.m[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) * inv;
    r.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * inv;
    r.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * inv;
    r.m[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * inv;
    r.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * inv;
    r.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * inv;
    // The old translation goes through the finished inverse, so this must follow the nine entries
    // above. Scale 2 with x translation 6: the inverse scales by 0.5 and moves x by -(6 x 0.5) =
    // -3, taking 10 back to 2.
    for (int c = 0; c < 3; ++c)
        r.m[3][c] = -(m[3][0] * r.m[0][c] + m[3][1] * r.m[1][c] + m[3][2] * r.m[2][c]);
    for (int row = 0; row < 3; ++row)
        r.m[row][3] = 0.0f;
    r.m[3][3] = 1.0f;
    out = r;
    return det;
}

float Matrix::InvertAffine()
{
    return GetInverseAffine(*this);
}

} // namespace Zint
