/*
 * Implements the row-vector math of the host: quaternions, 4 x 3 matrices, affine decomposition
 * and key interpolation. Rotations given as angles go through QFromAngAxis and MakeMatrix, so the
 * sign convention is settled in those two places. The decomposition copies the 3 x 3 part into
 * doubles, finds the nearest rotation by iteration, and takes what remains as a stretch;
 * ComposeAffine multiplies the parts back in the same order. The interpolation helpers work on
 * arrays owned by the caller and write their results into the keys.
 */
#include "Platform/modelhost/HostMath.h"

#include <algorithm>

namespace Zint::Host {

Point3 Point3::Normalize() const
{
    const float len = Length();
    // A NaN length fails this comparison too and gives the zero vector.
    return len > 0 ? *this / len : Point3();
}

// ---- quaternions -----------------------------------------------------------------------------------

Quat Quat::operator*(const Quat& b) const
{
    return {w * b.x + x * b.w + y * b.z - z * b.y, w * b.y - x * b.z + y * b.w + z * b.x,
            w * b.z + x * b.y - y * b.x + z * b.w, w * b.w - x * b.x - y * b.y - z * b.z};
}

Quat Quat::operator/(const Quat& b) const { return b.Inverse() * *this; }

Quat Quat::Inverse() const
{
    // Dividing by the squared length makes this a true inverse for quaternions that are not of
    // unit length; the zero quaternion gives the identity.
    const float n = x * x + y * y + z * z + w * w;
    if (n <= 0)
        return Quat();
    return {-x / n, -y / n, -z / n, w / n};
}

Quat Quat::Normalize() const
{
    const float len = Length();
    return len > 0 ? Quat(x / len, y / len, z / len, w / len) : Quat();
}

void Quat::MakeMatrix(Matrix3& out) const
{
    const float xx = x * x, yy = y * y, zz = z * z;
    const float xy = x * y, xz = x * z, yz = y * z, xw = x * w, yw = y * w, zw = z * w;
    // The formula does not divide by the length, so the quaternion must already be a unit one.
    // With z = w = 0.7071 the first row comes out as (0, -1, 0), the +90 degree turn about z.
    out.m[0] = {1 - 2 * (yy + zz), 2 * (xy - zw), 2 * (xz + yw)};
    out.m[1] = {2 * (xy + zw), 1 - 2 * (xx + zz), 2 * (yz - xw)};
    out.m[2] = {2 * (xz - yw), 2 * (yz + xw), 1 - 2 * (xx + yy)};
    // The translation is overwritten, so callers that must keep it build the rotation in a
    // separate matrix, as Rotate and PreRotate do.
    out.m[3] = {0, 0, 0};
}

Quat::Quat(const Matrix3& m) { *this = QuatFromMatrix(m); }

Quat QuatFromMatrix(const Matrix3& mat)
{
    // The rotation rows of a matrix that may carry a scale: each row taken at unit length.
    Point3 r[3] = {mat.m[0].Normalize(), mat.m[1].Normalize(), mat.m[2].Normalize()};
    // For a unit quaternion the trace is 4w² - 1, so a positive trace means w is large enough to
    // divide by. The identity has trace 3, giving s = 0.25 and w = 1. Otherwise the largest
    // diagonal entry selects x, y or z as the divisor: a half turn about x has diagonal (1, -1,
    // -1), s = 4 and x = 1.
    const float tr = r[0].x + r[1].y + r[2].z;
    Quat q;
    if (tr > 0) {
        const float s = 0.5f / std::sqrt(tr + 1);
        q = {(r[2].y - r[1].z) * s, (r[0].z - r[2].x) * s, (r[1].x - r[0].y) * s, 0.25f / s};
    } else if (r[0].x > r[1].y && r[0].x > r[2].z) {
        const float s = 2 * std::sqrt(1 + r[0].x - r[1].y - r[2].z);
        q = {0.25f * s, (r[0].y + r[1].x) / s, (r[0].z + r[2].x) / s, (r[2].y - r[1].z) / s};
    } else if (r[1].y > r[2].z) {
        const float s = 2 * std::sqrt(1 + r[1].y - r[0].x - r[2].z);
        q = {(r[0].y + r[1].x) / s, 0.25f * s, (r[1].z + r[2].y) / s, (r[0].z - r[2].x) / s};
    } else {
        const float s = 2 * std::sqrt(1 + r[2].z - r[0].x - r[1].y);
        q = {(r[0].z + r[2].x) / s, (r[1].z + r[2].y) / s, 0.25f * s, (r[1].x - r[0].y) / s};
    }
    q = q.Normalize();
    // q and -q give the same matrix; choosing w >= 0 makes the result repeatable.
    return q.w < 0 ? -q : q;
}

Quat QFromAngAxis(float angle, const Point3& axis)
{
    const Point3 n = axis.Normalize();
    const float s = std::sin(angle * 0.5f);
    return {n.x * s, n.y * s, n.z * s, std::cos(angle * 0.5f)};
}

void AngAxisFromQ(const Quat& qin, float* angle, Point3& axis)
{
    const Quat q = qin.Normalize();
    const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    // With almost no vector part the axis cannot be recovered, so x stands in. A negative w
    // reports a full turn rather than zero, which keeps the sign when converting back.
    if (len < 1e-7f) {
        axis = {1, 0, 0};
        *angle = q.w >= 0 ? 0.0f : kTwoPi;
        return;
    }
    axis = {q.x / len, q.y / len, q.z / len};
    *angle = 2 * std::atan2(len, q.w);
}

AngAxis AngAxisFromQ(const Quat& q)
{
    AngAxis aa;
    AngAxisFromQ(q, &aa.angle, aa.axis);
    return aa;
}

Quat QuatRotateX(float angle) { return QFromAngAxis(angle, {1, 0, 0}); }
Quat QuatRotateY(float angle) { return QFromAngAxis(angle, {0, 1, 0}); }
Quat QuatRotateZ(float angle) { return QFromAngAxis(angle, {0, 0, 1}); }

Quat SlerpDirect(const Quat& a, const Quat& b, float t)
{
    // Rounding can push the dot product of unit quaternions just past 1, where acos would return
    // NaN.
    const float c = std::clamp(QuatDot(a, b), -1.0f, 1.0f);
    // Near either end sin(angle) approaches zero and would be a poor divisor, so a normalized
    // linear blend is used.
    if (std::fabs(c) > 0.9999f)
        return (a * (1 - t) + b * t).Normalize();
    const float angle = std::acos(c), s = std::sin(angle);
    return a * (std::sin((1 - t) * angle) / s) + b * (std::sin(t * angle) / s);
}

// Negating b leaves its rotation unchanged but brings it into the same half of the sphere as a.
Quat Slerp(const Quat& a, const Quat& b, float t) { return SlerpDirect(a, QuatDot(a, b) < 0 ? -b : b, t); }

Quat QExp(const Quat& q)
{
    // Only the vector part counts; w of the argument is ignored. Its length is half the rotation
    // angle, matching what QLog returns.
    const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    if (len < 1e-7f)
        return Quat();
    const float s = std::sin(len) / len;
    return {q.x * s, q.y * s, q.z * s, std::cos(len)};
}

Quat QLog(const Quat& qin)
{
    const Quat q = qin.Normalize();
    const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    if (len < 1e-7f)
        return {0, 0, 0, 0};
    const float half = std::atan2(len, q.w);
    return {q.x / len * half, q.y / len * half, q.z / len * half, 0};
}

Quat Squad(const Quat& a, const Quat& ta, const Quat& tb, const Quat& b, float t)
{
    // The outer weight is 0 at t = 0 and t = 1, so the curve meets a and b there, and it peaks at
    // 0.5 halfway. No step picks the shorter arc, so the signs of all four quaternions affect the
    // path.
    return SlerpDirect(SlerpDirect(a, b, t), SlerpDirect(ta, tb, t), 2 * t * (1 - t));
}

// ---- matrices --------------------------------------------------------------------------------------

bool Matrix3::IsIdentity(float tolerance) const
{
    const Matrix3 id;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            if (std::fabs(m[r][c] - id.m[r][c]) > tolerance)
                return false;
    return true;
}

void Matrix3::NoRot()
{
    const Point3 t = m[3];
    IdentityMatrix();
    m[3] = t;
}

Matrix3 Matrix3::operator*(const Matrix3& b) const
{
    Matrix3 r;
    // Rows 0 to 2 are directions and skip b's translation; row 3 is a position and receives it.
    // The result is built in r because both operands are still being read.
    for (int i = 0; i < 3; ++i)
        r.m[i] = b.VectorTransform(m[i]);
    r.m[3] = b.PointTransform(m[3]);
    return r;
}

Matrix3 RotateXMatrix(float angle)
{
    Matrix3 r;
    QuatRotateX(angle).MakeMatrix(r);
    return r;
}
Matrix3 RotateYMatrix(float angle)
{
    Matrix3 r;
    QuatRotateY(angle).MakeMatrix(r);
    return r;
}
Matrix3 RotateZMatrix(float angle)
{
    Matrix3 r;
    QuatRotateZ(angle).MakeMatrix(r);
    return r;
}
Matrix3 ScaleMatrix(const Point3& s) { return {{s.x, 0, 0}, {0, s.y, 0}, {0, 0, s.z}, {0, 0, 0}}; }
Matrix3 TransMatrix(const Point3& p) { return {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, p}; }

void Matrix3::RotateX(float angle) { *this = *this * RotateXMatrix(angle); }
void Matrix3::RotateY(float angle) { *this = *this * RotateYMatrix(angle); }
void Matrix3::RotateZ(float angle) { *this = *this * RotateZMatrix(angle); }

void Matrix3::Rotate(const Quat& q)
{
    Matrix3 r;
    q.MakeMatrix(r);
    *this = *this * r;
}

void Matrix3::Scale(const Point3& s, bool trans)
{
    // Scaling the components of each row equals multiplying by a diagonal matrix on the right.
    // Without trans the translation row stays as it was.
    for (int i = 0; i < (trans ? 4 : 3); ++i)
        m[i] = {m[i].x * s.x, m[i].y * s.y, m[i].z * s.z};
}

// The offset is given in the matrix's own axes, so it passes through rows 0 to 2 before joining
// the translation.
void Matrix3::PreTranslate(const Point3& p) { m[3] += VectorTransform(p); }

void Matrix3::PreRotate(const Quat& q)
{
    Matrix3 r;
    q.MakeMatrix(r);
    *this = r * *this;
}

void Matrix3::PreScale(const Point3& s)
{
    // Scaling whole rows is the diagonal matrix on the left, which never touches the translation.
    m[0] *= s.x;
    m[1] *= s.y;
    m[2] *= s.z;
}

void Matrix3::SetRotate(const Quat& q) { q.MakeMatrix(*this); }
void Matrix3::SetScale(const Point3& s) { *this = ScaleMatrix(s); }

float Matrix3::Determinant() const { return m[0] % (m[1] ^ m[2]); }

Matrix3 Matrix3::Inverse() const
{
    const float det = Determinant();
    if (det == 0 || !std::isfinite(det))
        return Matrix3();
    // Rows of the inverse of the 3 x 3 part: the cofactors, transposed.
    const Point3 c0 = m[1] ^ m[2], c1 = m[2] ^ m[0], c2 = m[0] ^ m[1];
    const float inv = 1 / det;
    Matrix3 r;
    r.m[0] = Point3(c0.x, c1.x, c2.x) * inv;
    r.m[1] = Point3(c0.y, c1.y, c2.y) * inv;
    r.m[2] = Point3(c0.z, c1.z, c2.z) * inv;
    // The translation must be undone in the inverse's own space: for scale 2 and translation (4,
    // 0, 0) this row becomes (-2, 0, 0). It needs rows 0 to 2 of r to be filled first.
    r.m[3] = -r.VectorTransform(m[3]);
    return r;
}

void Matrix3::Orthogonalize()
{
    m[0] = m[0].Normalize();
    m[1] = (m[1] - m[0] * (m[0] % m[1])).Normalize();
    // The old row 2 is discarded, so a mirrored matrix comes out unmirrored. Rows 0 and 1 must not
    // be zero or parallel, or rows 1 and 2 collapse to zero.
    m[2] = (m[0] ^ m[1]);
}

Matrix3 ScaleValueMatrix(const ScaleValue& sv)
{
    if (sv.q.IsIdentity())
        return ScaleMatrix(sv.s);
    Matrix3 u, ui;
    sv.q.MakeMatrix(u);
    sv.q.Inverse().MakeMatrix(ui);
    // Read left to right: turn the stretch axes onto x, y and z, scale there, then turn back.
    return ui * ScaleMatrix(sv.s) * u;
}

void ApplyScaling(Matrix3& m, const ScaleValue& sv) { m = m * ScaleValueMatrix(sv); }

Box3& Box3::operator+=(const Point3& p)
{
    // An empty box holds +1e30 and -1e30, so the first point added becomes both corners.
    pmin = {std::min(pmin.x, p.x), std::min(pmin.y, p.y), std::min(pmin.z, p.z)};
    pmax = {std::max(pmax.x, p.x), std::max(pmax.y, p.y), std::max(pmax.z, p.z)};
    return *this;
}

Box3& Box3::operator+=(const Box3& b)
{
    // Adding the corners of an empty box would stretch this one to 1e30 on both sides.
    if (!b.IsEmpty()) {
        *this += b.pmin;
        *this += b.pmax;
    }
    return *this;
}

// ---- affine decomposition --------------------------------------------------------------------------

namespace {

// Double precision working copy of rows 0 to 2; the convergence limits below are finer than float
// can resolve.
struct M3 {
    double a[3][3];
};

M3 From(const Matrix3& m)
{
    M3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.a[i][j] = m.m[i][j];
    return r;
}

M3 Mul(const M3& x, const M3& y)
{
    M3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r.a[i][j] += x.a[i][k] * y.a[k][j];
    return r;
}

M3 Transpose(const M3& x)
{
    M3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.a[i][j] = x.a[j][i];
    return r;
}

double Det(const M3& x)
{
    return x.a[0][0] * (x.a[1][1] * x.a[2][2] - x.a[1][2] * x.a[2][1]) -
           x.a[0][1] * (x.a[1][0] * x.a[2][2] - x.a[1][2] * x.a[2][0]) +
           x.a[0][2] * (x.a[1][0] * x.a[2][1] - x.a[1][1] * x.a[2][0]);
}

bool InverseTranspose(const M3& x, M3& out)
{
    const double d = Det(x);
    // On a near-zero determinant out is left unwritten, and the caller must use the result to
    // choose its fallback.
    if (std::fabs(d) < 1e-30)
        return false;
    // The cofactor matrix divided by the determinant is the inverse transposed.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Taking the indices cyclically builds in the alternating cofactor signs: i = 0, j = 1
            // gives a12 * a20 - a10 * a22, already negated.
            const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            out.a[i][j] = (x.a[i1][j1] * x.a[i2][j2] - x.a[i1][j2] * x.a[i2][j1]) / d;
        }
    return true;
}

// The orthogonal factor of a matrix with a positive determinant (Newton iteration of the polar
// decomposition); a singular matrix falls back to Gram-Schmidt of its rows.
M3 OrthogonalFactor(const M3& a)
{
    M3 x = a;
    // Each pass averages the matrix with its inverse transpose, which pulls every stretch factor
    // toward 1 and leaves the rotation alone: a factor of 2 becomes 1.25, then 1.025. The loop
    // stops when a pass changes almost nothing, or after 40 passes.
    for (int it = 0; it < 40; ++it) {
        M3 it2;
        if (!InverseTranspose(x, it2)) {
            Matrix3 g;
            for (int i = 0; i < 3; ++i)
                g.m[i] = Point3(float(a.a[i][0]), float(a.a[i][1]), float(a.a[i][2]));
            // Gram-Schmidt needs two independent rows, so a zero row 0 is replaced by the x axis.
            if (g.m[0].LengthSquared() == 0)
                g.m[0] = {1, 0, 0};
            // A row 1 that is zero or parallel to row 0 is replaced by a perpendicular one. The
            // helper axis is z unless row 0 lies nearly along z, where the cross product would be
            // close to zero.
            if ((g.m[0] ^ g.m[1]).LengthSquared() == 0)
                g.m[1] = std::fabs(g.m[0].Normalize().z) < 0.9f ? Point3(0, 0, 1) ^ g.m[0] : Point3(0, 1, 0) ^ g.m[0];
            g.Orthogonalize();
            return From(g);
        }
        double diff = 0;
        M3 next;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                next.a[i][j] = 0.5 * (x.a[i][j] + it2.a[i][j]);
                diff += std::fabs(next.a[i][j] - x.a[i][j]);
            }
        x = next;
        if (diff < 1e-12)
            break;
    }
    return x;
}

// Eigenvectors (columns of v) and eigenvalues of a symmetric matrix, by Jacobi rotations.
void SymmetricEigen(M3 s, M3& v, double e[3])
{
    // v starts as the identity and collects every rotation applied to s, so column i ends up
    // belonging to e[i].
    v = M3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    for (int sweep = 0; sweep < 50; ++sweep) {
        const double off = std::fabs(s.a[0][1]) + std::fabs(s.a[0][2]) + std::fabs(s.a[1][2]);
        if (off < 1e-15)
            break;
        for (int p = 0; p < 2; ++p)
            for (int q = p + 1; q < 3; ++q) {
                // The entry is a divisor in the next step, and one this small needs no rotation.
                if (std::fabs(s.a[p][q]) < 1e-300)
                    continue;
                const double theta = (s.a[q][q] - s.a[p][p]) / (2 * s.a[p][q]);
                // This is the smaller of the two tangents that zero the entry, keeping each turn
                // within 45 degrees. For equal diagonals of 2 and an entry of 1, theta is 0, t is
                // 1, and the diagonals become 1 and 3.
                const double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), sn = t * c;
                for (int k = 0; k < 3; ++k) {
                    // Both old values are saved because each new entry mixes the two. Columns are
                    // turned first, then rows, which keeps s symmetric with unchanged eigenvalues.
                    const double skp = s.a[k][p], skq = s.a[k][q];
                    s.a[k][p] = c * skp - sn * skq;
                    s.a[k][q] = sn * skp + c * skq;
                }
                for (int k = 0; k < 3; ++k) {
                    const double spk = s.a[p][k], sqk = s.a[q][k];
                    s.a[p][k] = c * spk - sn * sqk;
                    s.a[q][k] = sn * spk + c * sqk;
                }
                for (int k = 0; k < 3; ++k) {
                    const double vkp = v.a[k][p], vkq = v.a[k][q];
                    v.a[k][p] = c * vkp - sn * vkq;
                    v.a[k][q] = sn * vkp + c * vkq;
                }
            }
    }
    for (int i = 0; i < 3; ++i)
        e[i] = s.a[i][i];
}

Matrix3 To(const M3& x)
{
    Matrix3 r;
    for (int i = 0; i < 3; ++i)
        r.m[i] = Point3(float(x.a[i][0]), float(x.a[i][1]), float(x.a[i][2]));
    return r;
}

}  // namespace

void decomp_affine(const Matrix3& am, AffineParts* parts)
{
    AffineParts p;
    p.t = am.m[3];
    M3 a = From(am);
    // Negating all nine entries flips the sign of a 3 x 3 determinant, so the iteration below
    // always starts from a matrix that does not mirror. A scale of (-1, 1, 1) turns into (1, -1,
    // -1): f = -1, q a half turn about x, and k = (1, 1, 1).
    p.f = Det(a) < 0 ? -1.0f : 1.0f;
    if (p.f < 0)
        for (auto& row : a.a)
            for (double& v : row)
                v = -v;
    const M3 r = OrthogonalFactor(a);
    p.q = QuatFromMatrix(To(r));
    // The stretch S = A * R^T, symmetric: S = V diag(e) V^T with MakeMatrix(u) = V^T.
    const M3 s = Mul(a, Transpose(r));
    // A stretch along the node's own axes (the usual case, uniform scales included) keeps u at the
    // identity; only a turned stretch needs the eigenvectors.
    const double diag = std::max({std::fabs(s.a[0][0]), std::fabs(s.a[1][1]), std::fabs(s.a[2][2]), 1e-30});
    const double off = std::max({std::fabs(s.a[0][1]), std::fabs(s.a[0][2]), std::fabs(s.a[1][2])});
    // The limit is relative to the largest diagonal entry, so rounding noise is not taken for a
    // turned stretch at any scale. The 1e-30 floor only matters for a matrix that is almost all
    // zeros.
    if (off <= 1e-6 * diag) {
        p.k = Point3(float(s.a[0][0]), float(s.a[1][1]), float(s.a[2][2]));
        *parts = p;
        return;
    }
    M3 v;
    double e[3];
    SymmetricEigen(s, v, e);
    // Stretch axes as close to the node's own axes as they can be: a plain axis scale keeps u at the
    // identity, with its factors in axis order.
    int order[3] = {0, 1, 2};
    for (int axis = 0; axis < 3; ++axis) {
        int best = axis;
        for (int c = axis; c < 3; ++c)
            if (std::fabs(v.a[axis][order[c]]) > std::fabs(v.a[axis][order[best]]))
                best = c;
        // Swapping keeps order a permutation, so no eigenvector is used twice.
        std::swap(order[axis], order[best]);
    }
    M3 vs;
    double es[3];
    for (int c = 0; c < 3; ++c) {
        // An eigenvector's sign is arbitrary; this one makes it point along its matching axis
        // rather than against it.
        const double sign = v.a[c][order[c]] < 0 ? -1 : 1;
        for (int k = 0; k < 3; ++k)
            vs.a[k][c] = v.a[k][order[c]] * sign;
        es[c] = e[order[c]];
    }
    // A quaternion cannot hold a mirroring, so the axes must form a rotation. Flipping one column
    // is harmless because each eigenvector enters the stretch twice and the signs cancel.
    if (Det(vs) < 0)
        for (int k = 0; k < 3; ++k)
            vs.a[k][2] = -vs.a[k][2];
    p.k = Point3(float(es[0]), float(es[1]), float(es[2]));
    p.u = QuatFromMatrix(To(Transpose(vs)));
    // Snapping to the exact identity lets ScaleValueMatrix pass its exact test and skip the two
    // rotations.
    if (p.u.IsIdentity() || std::fabs(p.u.w) > 0.9999999f)
        p.u = Quat();
    *parts = p;
}

Matrix3 ComposeAffine(const AffineParts& p)
{
    Matrix3 rot;
    p.q.MakeMatrix(rot);
    Matrix3 m = ScaleValueMatrix(ScaleValue(p.k, p.u)) * rot;
    // The sign applies to rows 0 to 2 only; the translation was stored unmirrored and is set
    // afterwards.
    if (p.f < 0)
        for (int i = 0; i < 3; ++i)
            m.m[i] = -m.m[i];
    m.m[3] = p.t;
    return m;
}

// ---- key interpolation -----------------------------------------------------------------------------

namespace Interp {

float Ease(float u, float a, float b)
{
    a = std::clamp(a, 0.0f, 1.0f);
    b = std::clamp(b, 0.0f, 1.0f);
    const float s = a + b;
    if (s < 1e-6f)
        return u;
    // Eases that overlap are shrunk in proportion until they sum to 1, leaving no constant-speed
    // middle: 1 and 1 become 0.5 and 0.5.
    if (s > 1) {
        a /= s;
        b /= s;
    }
    // k is half the slope of the middle stretch, chosen so the pieces join. With a = b = 0.25, k
    // is 0.667; at u = 0.25 both the parabola and the line give 0.167, and u = 0.5 maps to 0.5.
    const float k = 1 / (2 - a - b);
    if (u < a)
        return k / a * u * u;
    if (u < 1 - b)
        return k * (2 * u - a);
    const float v = 1 - u;
    return 1 - k / b * v * v;
}

void HermiteBasis(float u, float h[4])
{
    // The weights belong to the start value, end value, start tangent and end tangent in that
    // order. At u = 0.5 they are 0.5, 0.5, 0.125 and -0.125.
    const float u2 = u * u, u3 = u2 * u;
    h[0] = 2 * u3 - 3 * u2 + 1;
    h[1] = -2 * u3 + 3 * u2;
    h[2] = u3 - 2 * u2 + u;
    h[3] = u3 - u2;
}

namespace {

float Adjust(float x, float c)
{
    // Blends x toward 1 as the size of c grows: x = 0.5 with c = 0.5 gives 0.75, and c = 1 or -1
    // removes the time adjustment.
    const float ac = std::fabs(c);
    return ac + x - ac * x;
}

// Time adjustments of an interior key toward its previous (a) and next (b) neighbour.
void TimeAdjust(float tPrev, float t, float tNext, float c, float& a, float& b)
{
    // Keys at times 0, 10 and 40 give delta 20, so a = 0.5 and b = 1.5 before continuity is
    // applied. Neighbours at the same time give 1 for both.
    const float delta = (tNext - tPrev) * 0.5f;
    a = delta != 0 ? (t - tPrev) / delta : 1;
    b = delta != 0 ? (tNext - t) / delta : 1;
    a = Adjust(a, c);
    b = Adjust(b, c);
}

}  // namespace

void TcbTangents(TcbPoint* k, int count, int n)
{
    // Clearing everything first leaves the outer sides of the end keys at zero, since nothing
    // below writes them.
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < n; ++j)
            k[i].inTangent[j] = k[i].outTangent[j] = 0;
    if (count < 2)
        return;
    if (count == 2) {
        for (int j = 0; j < n; ++j) {
            const float d = k[1].value[j] - k[0].value[j];
            k[0].outTangent[j] = (1 - k[0].tension) * d;
            k[1].inTangent[j] = (1 - k[1].tension) * d;
        }
        return;
    }
    // Interior keys come first because the end keys read their neighbours' tangents. With even
    // spacing and zero parameters, values 0, 2 and 6 give the middle key (2 + 4) / 2 = 3 on both
    // sides.
    for (int i = 1; i + 1 < count; ++i) {
        const float T = k[i].tension, C = k[i].continuity, B = k[i].bias;
        float a, b;
        TimeAdjust(k[i - 1].time, k[i].time, k[i + 1].time, C, a, b);
        const float g = (1 - T) * 0.5f;
        for (int j = 0; j < n; ++j) {
            const float d0 = k[i].value[j] - k[i - 1].value[j];
            const float d1 = k[i + 1].value[j] - k[i].value[j];
            k[i].inTangent[j] = a * (g * ((1 - B) * (1 + C) * d1 + (1 - C) * (1 + B) * d0));
            k[i].outTangent[j] = b * (g * ((1 + C) * (1 + B) * d0 + (1 - B) * (1 - C) * d1));
        }
    }
    const int last = count - 1;
    for (int j = 0; j < n; ++j) {
        // The end tangents follow from the neighbour's: values 0, 2 and 6 give 0.5 * (3 * 2 - 3) =
        // 1.5 here and 4.5 at the last key.
        k[0].outTangent[j] =
            (1 - k[0].tension) * 0.5f * (3 * (k[1].value[j] - k[0].value[j]) - k[1].inTangent[j]);
        k[last].inTangent[j] = -(1 - k[last].tension) * 0.5f *
                               (3 * (k[last - 1].value[j] - k[last].value[j]) + k[last - 1].outTangent[j]);
    }
}

namespace {

// Half the angle of a relative rotation, folded as the inner quaternions need it.
float HalfAngle(float angle)
{
    if (std::fabs(angle) >= kTwoPi)
        return 1.5707964f;
    float h = angle * 0.5f;
    // A rotation past half a turn is taken the other way round: 270 degrees halves to 135 and
    // folds to -45.
    if (h >= 1.5707964f)
        h -= 3.1415927f;
    return h;
}

}  // namespace

void TcbInnerQuats(TcbRotation* k, int count)
{
    for (int i = 0; i < count; ++i) {
        k[i].innerA = k[i].innerB = count == 1 ? Quat() : k[i].q;
    }
    if (count < 2)
        return;
    for (int i = 0; i < count; ++i) {
        const bool first = i == 0, last = i == count - 1;
        Quat l0, l1;
        if (!first) {
            // l0 is the logarithm of the turn from the previous key and l1 that of the turn to the
            // next, which is stored on the next key. The first key's own angle and axis are
            // therefore never read.
            const float h = HalfAngle(k[i].angle);
            const Point3 ax = k[i].axis.Normalize() * h;
            l0 = {ax.x, ax.y, ax.z, 0};
        }
        if (!last) {
            const float h = HalfAngle(k[i + 1].angle);
            const Point3 ax = k[i + 1].axis.Normalize() * h;
            l1 = {ax.x, ax.y, ax.z, 0};
        }
        // An end key has one neighbour, so that single turn serves both sides.
        if (first)
            l0 = l1;
        if (last)
            l1 = l0;
        l0.w = l1.w = 0;
        const float T = k[i].tension, C = k[i].continuity, B = k[i].bias;
        float a = 1, b = 1;
        if (!first && !last)
            TimeAdjust(k[i - 1].time, k[i].time, k[i + 1].time, C, a, b);
        const float g = (1 - T) * 0.5f;
        // With zero parameters and even spacing k1 and k3 are -0.5, k2 and k4 are 0.5, so both
        // inner quaternions are equal. If the turns before and after also match, the exponent is
        // zero and both equal q.
        const float k1 = b * (1 - B) * (1 - C) * g - 1, k2 = b * (1 + B) * (1 + C) * g;
        const float k3 = -a * (1 - B) * (1 + C) * g, k4 = 1 - a * (1 + B) * (1 - C) * g;
        const Quat ea = QExp((l1 * k1 + l0 * k2) * 0.5f);
        const Quat eb = QExp((l1 * k3 + l0 * k4) * 0.5f);
        // The correction stands on the right, so it turns after the key's own rotation.
        k[i].innerA = k[i].q * ea;
        k[i].innerB = k[i].q * eb;
    }
}

}  // namespace Interp

}  // namespace Zint::Host
