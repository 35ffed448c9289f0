/*
 * Composes, inverts, converts and interpolates rotations held as quaternions. Matrices are in
 * row-vector form, so row r of ToMatrix is where axis r ends up. The Euler readers build such a
 * matrix, make its rows orthonormal and read the angles from its entries; FromRotation goes the
 * other way for both matrix readers. ToMatrix, RotateVector and QuaternionSlerp take unit
 * quaternions and do not check.
 */
#include "math/Quaternion.h"

#include "math/Matrix.h"

namespace Zint {

namespace {

constexpr float kHalfPi = 1.57079632679489661923f;

// Rows 0 to 2 of ToMatrix (q), made orthonormal (Gram-Schmidt).
void OrthonormalRows(const Quaternion& q, Vector3 rows[3])
{
    Matrix m;
    q.ToMatrix(m);
    for (int r = 0; r < 3; ++r)
        rows[r] = m.GetRow(r);
    // A quaternion that is not quite unit gives stretched or skewed rows, while the Euler readers
    // use entries as sines. Row 0 keeps its direction and each later row loses its parts along the
    // rows before it, so the order matters.
    rows[0].Normalize();
    rows[1] -= rows[0] * rows[1].Dot(rows[0]);
    rows[1].Normalize();
    rows[2] -= rows[0] * rows[2].Dot(rows[0]) + rows[1] * rows[2].Dot(rows[1]);
    rows[2].Normalize();
}

} // namespace

void Quaternion::Multiply(Quaternion& out, const Quaternion& o) const
{
    const Quaternion r(w * o.x + x * o.w + y * o.z - z * o.y,
                       w * o.y - x * o.z + y * o.w + z * o.x,
                       w * o.z + x * o.y - y * o.x + z * o.w,
                       w * o.w - x * o.x - y * o.y - z * o.z);
    out = r;
}

Quaternion Quaternion::Normalize()
{
    const float length = GetLength();
    if (length == 0.0f) {
        *this = Quaternion();
    } else {
        const float inv = 1.0f / length;
        x *= inv;
        y *= inv;
        z *= inv;
        w *= inv;
    }
    return *this;
}

void Quaternion::Invert(Quaternion& out)
{
    float n = Dot(*this);
    if (n == 0.0f)
        n = 1.0f;
    x = -x / n;
    y = -y / n;
    z = -z / n;
    w = w / n;
    out = *this;
}

void Quaternion::SetAxisAngle(float angle, float ax, float ay, float az)
{
    const float s = std::sin(angle * 0.5f);
    x = s * ax;
    y = s * ay;
    z = s * az;
    w = std::cos(angle * 0.5f);
}

void Quaternion::ToAxisAngle(float& angle, Vector3& axis) const
{
    float n = GetLength();
    if (n == 0.0f)
        n = 1.0f;
    float c = w / n;
    c = c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c);   // rounding may leave |c| a hair above 1
    const float h = std::acos(c);
    // (0, 0, 1, 1) has n = 1.414 and c = 0.7071, so the angle is pi/2 and the axis (0, 0, 1).
    angle = 2.0f * h;
    const float s = std::sin(h);
    // Near a turn of 0 or 2 pi the axis is undetermined, and X avoids a division by almost zero.
    if (s < 0.001f)
        axis = {1.0f, 0.0f, 0.0f};
    else
        axis = Vector3(x, y, z) / (n * s);
}

void Quaternion::ToMatrix(Matrix& out) const
{
    out.m[0][0] = 1.0f - 2.0f * (y * y + z * z);
    out.m[0][1] = 2.0f * x * y + 2.0f * w * z;
    out.m[0][2] = 2.0f * x * z - 2.0f * w * y;
    out.m[1][0] = 2.0f * x * y - 2.0f * w * z;
    out.m[1][1] = 1.0f - 2.0f * (x * x + z * z);
    out.m[1][2] = 2.0f * y * z + 2.0f * w * x;
    out.m[2][0] = 2.0f * x * z + 2.0f * w * y;
    out.m[2][1] = 2.0f * y * z - 2.0f * w * x;
    out.m[2][2] = 1.0f - 2.0f * (x * x + y * y);
    for (int i = 0; i < 3; ++i) {
        out.m[i][3] = 0.0f;
        out.m[3][i] = 0.0f;
    }
    out.m[3][3] = 1.0f;
}

void Quaternion::ToMatrixTransposed(Matrix& out) const
{
    ToMatrix(out);
    out.Transpose3x3();
}

namespace {

// The shared body of FromMatrix (sign +1) and QuaternionFromMatrixArray (sign -1).
void FromRotation(Quaternion& q, const float m[4][4], float sign)
{
    const float t = m[0][0] + m[1][1] + m[2][2];
    float* c[3] = {&q.x, &q.y, &q.z};
    if (t > 0.0f) {
        // For a unit quaternion the trace is 4 w^2 - 1, so here w is above 0.5 and the divisor s =
        // 2w above 1.
        const float s = std::sqrt(t + 1.0f);
        q.w = s * 0.5f;
        const float f = 0.5f / s * sign;
        q.x = (m[1][2] - m[2][1]) * f;
        q.y = (m[2][0] - m[0][2]) * f;
        q.z = (m[0][1] - m[1][0]) * f;
        return;
    }
    static const int next[3] = {1, 2, 0};
    // Otherwise the largest diagonal entry marks the largest of x, y and z, which keeps s at 1 or
    // more for a rotation. A half turn about X has diagonal 1, -1, -1: s = 2, x = 1, w = 0.
    int i = m[0][0] < m[1][1] ? 1 : 0;
    if (m[i][i] < m[2][2])
        i = 2;
    const int j = next[i], k = next[j];
    const float s = std::sqrt(m[i][i] - m[j][j] - m[k][k] + 1.0f);
    *c[i] = s * 0.5f;
    const float f = 0.5f / s;
    // With sign -1 only w flips here, while the branch above flips x, y and z; q and -q are the
    // same rotation, so both give the conjugate.
    q.w = (m[j][k] - m[k][j]) * f * sign;
    *c[j] = (m[i][j] + m[j][i]) * f;
    *c[k] = (m[i][k] + m[k][i]) * f;
}

} // namespace

void Quaternion::FromMatrix(const Matrix& m)
{
    FromRotation(*this, m.m, 1.0f);
}

void QuaternionFromMatrixArray(Quaternion& out, const float* a)
{
    if (!ZINT_CHECK(a))
        return;
    float m[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m[r][c] = a[r * 4 + c];
    FromRotation(out, m, -1.0f);
}

Vector3 Quaternion::RotateVector(const Vector3& v) const
{
    const Vector3 q(x, y, z);
    const Vector3 t = q.Cross(v);
    return v + t * (2.0f * w) + q.Cross(t) * 2.0f;
}

void QuaternionFromEuler(float x, float y, float z, Quaternion& out)
{
    Quaternion qz, qx, qy, qzx;
    qz.SetAxisAngle(z, 0.0f, 0.0f, 1.0f);
    qx.SetAxisAngle(x, 1.0f, 0.0f, 0.0f);
    qy.SetAxisAngle(y, 0.0f, 1.0f, 0.0f);
    qz.Multiply(qzx, qx);
    qzx.Multiply(out, qy);
}

bool QuaternionToEuler(const Quaternion& q, float& x, float& y, float& z)
{
    Vector3 m[3];
    OrthonormalRows(q, m);
    const float m12 = m[1].z;
    if (m12 > -1.0f && m12 < 1.0f) {
        // Row 1 is (-cos x sin z, cos x cos z, sin x), so the positive cos x cancels in each
        // atan2.
        x = std::asin(m12);
        y = std::atan2(-m[0].z, m[2].z);
        z = std::atan2(-m[1].x, m[1].y);
        return true;
    }
    // At a pole cos x is 0 and only y + z (here) or z - y (below) can be told, so y is set to 0
    // and z takes it all. A sine that rounding pushed past 1 also lands here and does not reach
    // asin.
    if (m12 >= 1.0f) {
        x = kHalfPi;
        y = 0.0f;
        z = std::atan2(m[2].x, m[0].x);
        return false;
    }
    x = -kHalfPi;
    y = 0.0f;
    z = -std::atan2(m[2].x, m[0].x);
    return false;
}

bool QuaternionToEuler2(const Quaternion& q, float& x, float& y, float& z)
{
    Vector3 m[3];
    OrthonormalRows(q, m);
    const float m10 = m[1].x;
    if (m10 > -1.0f && m10 < 1.0f) {
        x = std::atan2(m[1].z, m[1].y);
        z = std::asin(-m10);
        y = std::atan2(m[2].x, m[0].x);
        return true;
    }
    // Here a pole fixes only x - y, or x + y in the case below; x takes it.
    if (m10 <= -1.0f) {
        z = kHalfPi;
        y = 0.0f;
        x = std::atan2(m[0].z, m[2].z);
        return false;
    }
    z = -kHalfPi;
    y = 0.0f;
    x = std::atan2(-m[0].z, m[2].z);
    return false;
}

void QuaternionSlerp(Quaternion& out, const Quaternion& q0, const Quaternion& q1, float t)
{
    const float c = q0.Dot(q1);
    float s0, s1;
    // The two thresholds keep c inside -1..1 for acos and sa away from 0. When c is negative the
    // blend takes the longer way round, since neither end is negated.
    if (c + 1.0f > 1e-6f) {
        if (1.0f - c > 1e-6f) {
            const float a = std::acos(c);
            const float sa = std::sin(a);
            s0 = std::sin((1.0f - t) * a) / sa;
            s1 = std::sin(t * a) / sa;
        } else {
            s0 = 1.0f - t;
            s1 = t;
        }
        out = Quaternion(s0 * q0.x + s1 * q1.x, s0 * q0.y + s1 * q1.y, s0 * q0.z + s1 * q1.z,
                         s0 * q0.w + s1 * q1.w);
        return;
    }
    // (-y, x, -w, z) is perpendicular to q0, and the weights are the cosine and sine of one angle,
    // so the result stays a unit quaternion.
    s0 = std::sin((1.0f - t) * kHalfPi);
    s1 = std::sin(t * kHalfPi);
    const Quaternion p = q0;   // out may be q0
    out = Quaternion(s0 * p.x - s1 * p.y, s0 * p.y + s1 * p.x, s0 * p.z - s1 * p.w, s0 * p.w + s1 * p.z);
}

} // namespace Zint
