// Box-box contacts by separating axes: the 15 candidate axes, the axis of least penetration
// (edge axes only when clearly better), then one edge-edge contact or the incident face
// clipped against the reference face, culled to the caller's maximum.
#include <cmath>
#include <cstring>

#include "Collision/CollisionMath.h"
#include "Collision/CollisionPairs.h"

namespace Zint {

using namespace ColMath;

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kEdgeFavour = 1.05f;  // an edge axis must beat the best face axis by this factor
constexpr int kMaxClip = 8;

struct OrientedBox {
    Vector3 Centre;
    Vector3 Axis[3];  // unit axes in world space
    float Half[3];
};

OrientedBox ReadBox(const CollisionObject* o)
{
    const Matrix& t = *o->Transform;
    const Vector3& size = static_cast<const CollisionBox*>(o)->Size;
    return OrientedBox{Translation(t), {Row(t, 0), Row(t, 1), Row(t, 2)}, {size.x * 0.5f, size.y * 0.5f, size.z * 0.5f}};
}

// Parameters of the closest points a + alpha ua and b + beta ub of two lines (0, 0 when parallel).
void ClosestLineParams(const Vector3& a, const Vector3& ua, const Vector3& b, const Vector3& ub, float& alpha,
                       float& beta)
{
    const Vector3 p = b - a;
    const float k = Dot(ua, ub);
    const float q1 = Dot(ua, p);
    const float q2 = -Dot(ub, p);
    float d = 1.0f - k * k;
    if (d <= 0.0f) {
        alpha = 0.0f;
        beta = 0.0f;
        return;
    }
    d = 1.0f / d;
    alpha = (q1 + k * q2) * d;
    beta = (k * q1 + q2) * d;
}

// One clip line of ClipQuadToRect: keeps the part of the polygon with Sign * p[Dir] < h, where a
// point on the line counts as outside. Writes at most kMaxClip points; returns their number.
template <int Dir, int Sign>
int ClipAgainstLine(const float* in, int n, float h, float* out)
{
    constexpr int Other = 1 - Dir;
    constexpr float sign = float(Sign);
    int m = 0;
    for (int i = 0; i < n; ++i) {
        const float* p = in + 2 * i;
        const float* q = i + 1 < n ? p + 2 : in;
        const bool pIn = sign * p[Dir] < h;
        const bool qIn = sign * q[Dir] < h;
        if (pIn) {
            out[2 * m] = p[0];
            out[2 * m + 1] = p[1];
            if (++m == kMaxClip)
                return m;
        }
        if (pIn != qIn) {
            out[2 * m + Other] = p[Other] + (q[Other] - p[Other]) / (q[Dir] - p[Dir]) * (sign * h - p[Dir]);
            out[2 * m + Dir] = sign * h;
            if (++m == kMaxClip)
                return m;
        }
    }
    return m;
}

// Clips the quad (4 points, x y pairs) against |x| < h[0], |y| < h[1] (Sutherland-Hodgman, the
// x lines first, each at -h then +h). Clipping ends as soon as a polygon has 8 points. Returns
// the number of points written to out (at most 8).
int ClipQuadToRect(const float h[2], const float quad[8], float out[2 * kMaxClip])
{
    float a[2 * kMaxClip], b[2 * kMaxClip];
    int n = ClipAgainstLine<0, -1>(quad, 4, h[0], a);
    if (n < kMaxClip) {
        n = ClipAgainstLine<0, 1>(a, n, h[0], b);
        if (n < kMaxClip) {
            n = ClipAgainstLine<1, -1>(b, n, h[1], a);
            if (n < kMaxClip) {
                n = ClipAgainstLine<1, 1>(a, n, h[1], out);
                return n;
            }
            std::memcpy(out, a, 2 * n * sizeof(float));
            return n;
        }
        std::memcpy(out, b, 2 * n * sizeof(float));
        return n;
    }
    std::memcpy(out, a, 2 * n * sizeof(float));
    return n;
}

// Picks m of the n polygon points (x y pairs), spread by angle about the centroid, first i0.
void CullContactPoints(int n, const float* p, int m, int i0, int* keep)
{
    float cx, cy;
    if (n == 1) {
        cx = p[0];
        cy = p[1];
    } else if (n == 2) {
        cx = 0.5f * (p[0] + p[2]);
        cy = 0.5f * (p[1] + p[3]);
    } else {
        float a = 0.0f, sx = 0.0f, sy = 0.0f;
        for (int i = 0; i < n; ++i) {
            const int j = (i + 1) % n;
            const float q = p[2 * i] * p[2 * j + 1] - p[2 * j] * p[2 * i + 1];
            a += q;
            sx += q * (p[2 * i] + p[2 * j]);
            sy += q * (p[2 * i + 1] + p[2 * j + 1]);
        }
        if (std::fabs(a) > 1e-12f) {
            a = 1.0f / (3.0f * a);
            cx = a * sx;
            cy = a * sy;
        } else {
            // A polygon without area: the mean of its points.
            cx = cy = 0.0f;
            for (int i = 0; i < n; ++i) {
                cx += p[2 * i];
                cy += p[2 * i + 1];
            }
            cx /= float(n);
            cy /= float(n);
        }
    }

    float angle[kMaxClip];
    bool available[kMaxClip];
    for (int i = 0; i < n; ++i) {
        angle[i] = std::atan2(p[2 * i + 1] - cy, p[2 * i] - cx);
        available[i] = true;
    }
    available[i0] = false;
    keep[0] = i0;
    for (int j = 1; j < m; ++j) {
        float target = float(j) * (kTwoPi / float(m)) + angle[i0];
        if (target > kPi)
            target -= kTwoPi;
        float best = 1e9f;
        int chosen = -1;
        for (int i = 0; i < n; ++i) {
            if (!available[i])
                continue;
            float diff = std::fabs(angle[i] - target);
            if (diff > kPi)
                diff = kTwoPi - diff;
            if (diff < best) {
                best = diff;
                chosen = i;
            }
        }
        if (chosen < 0)  // only for angles that are not numbers: take the first point left
            for (int i = 0; i < n && chosen < 0; ++i)
                if (available[i])
                    chosen = i;
        available[chosen] = false;
        keep[j] = chosen;
    }
}

// Box 2 seen from box 1: the offset p, in box-1 coordinates pp, and the rotation between the
// boxes R (Rij = ui . vj) with its absolute values Q.
struct PairFrame {
    Vector3 P;
    float PP[3];
    float R[3][3], Q[3][3];
    PairFrame(const OrientedBox& b1, const OrientedBox& b2) : P(b2.Centre - b1.Centre)
    {
        for (int i = 0; i < 3; ++i) {
            PP[i] = Dot(P, b1.Axis[i]);
            for (int j = 0; j < 3; ++j) {
                R[i][j] = Dot(b1.Axis[i], b2.Axis[j]);
                Q[i][j] = std::fabs(R[i][j]);
            }
        }
    }
};

// Box-box contacts. Writes position and depth of each contact and the pair normal pointing
// from box 1 toward box 2. Returns the number of contacts (0 when apart).
int BoxBoxContacts(const OrientedBox& b1, const OrientedBox& b2, int maxContacts, CollisionContact* contacts,
                   Vector3& normal)
{
    const PairFrame f(b1, b2);
    const Vector3& p = f.P;
    const float* pp = f.PP;
    const auto& R = f.R;
    const auto& Q = f.Q;
    const float* A = b1.Half;
    const float* B = b2.Half;

    float s = -HUGE_VALF;
    bool invert = false;
    int code = 0;
    Vector3 axis(0.0f, 0.0f, 0.0f);  // world space for face axes, box-1 coordinates for edge axes

    // Face axes of box 1 (codes 1-3) and box 2 (codes 4-6).
    for (int i = 0; i < 3; ++i) {
        const float e1 = pp[i];
        const float e2 = A[i] + B[0] * Q[i][0] + B[1] * Q[i][1] + B[2] * Q[i][2];
        const float s2 = std::fabs(e1) - e2;
        if (s2 > 0.0f)
            return 0;
        if (s2 > s) {
            s = s2;
            axis = b1.Axis[i];
            invert = e1 < 0.0f;
            code = 1 + i;
        }
    }
    for (int j = 0; j < 3; ++j) {
        const float e1 = Dot(p, b2.Axis[j]);
        const float e2 = A[0] * Q[0][j] + A[1] * Q[1][j] + A[2] * Q[2][j] + B[j];
        const float s2 = std::fabs(e1) - e2;
        if (s2 > 0.0f)
            return 0;
        if (s2 > s) {
            s = s2;
            axis = b2.Axis[j];
            invert = e1 < 0.0f;
            code = 4 + j;
        }
    }
    // Edge axes u_i x v_j (codes 7-15), in box-1 coordinates.
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i == 0) ? 1 : 0, i2 = (i == 2) ? 1 : 2;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j == 0) ? 1 : 0, j2 = (j == 2) ? 1 : 2;
            // e_i x (R_0j, R_1j, R_2j)
            float n[3];
            n[i] = 0.0f;
            const int a = (i + 1) % 3, b = (i + 2) % 3;
            n[a] = -R[b][j];
            n[b] = R[a][j];
            const float e1 = pp[0] * n[0] + pp[1] * n[1] + pp[2] * n[2];
            const float e2 = A[i1] * Q[i2][j] + A[i2] * Q[i1][j] + B[j1] * Q[i][j2] + B[j2] * Q[i][j1];
            const float s2 = std::fabs(e1) - e2;
            if (s2 > 0.0f)
                return 0;
            const float l2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
            // Nearly parallel edges give no usable axis (their separation is a face axis's).
            // With s2 <= 0 and s < 0, (s2 / l) * 1.05 > s reads s2^2 * 1.05^2 < s^2 * l^2: the
            // root is taken only for an axis that wins.
            if (l2 > 1e-12f && s2 * s2 * (kEdgeFavour * kEdgeFavour) < s * s * l2) {
                const float inv = 1.0f / std::sqrt(l2);
                s = s2 * inv;
                axis = Vector3(n[0] * inv, n[1] * inv, n[2] * inv);
                invert = e1 < 0.0f;
                code = 7 + 3 * i + j;
            }
        }
    }
    if (code == 0)
        return 0;

    if (code >= 7)
        normal = b1.Axis[0] * axis.x + b1.Axis[1] * axis.y + b1.Axis[2] * axis.z;
    else
        normal = axis;
    if (invert)
        normal = normal * -1.0f;
    const float depth = -s;

    if (code >= 7) {
        Vector3 pa = b1.Centre;
        for (int j = 0; j < 3; ++j)
            pa = pa + b1.Axis[j] * (Dot(normal, b1.Axis[j]) > 0.0f ? A[j] : -A[j]);
        Vector3 pb = b2.Centre;
        for (int j = 0; j < 3; ++j)
            pb = pb + b2.Axis[j] * (Dot(normal, b2.Axis[j]) > 0.0f ? -B[j] : B[j]);
        const Vector3& ua = b1.Axis[(code - 7) / 3];
        const Vector3& ub = b2.Axis[(code - 7) % 3];
        float alpha, beta;
        ClosestLineParams(pa, ua, pb, ub, alpha, beta);
        pa = pa + ua * alpha;
        pb = pb + ub * beta;
        contacts[0].Position = (pa + pb) * 0.5f;
        contacts[0].Depth = depth;
        return 1;
    }

    // Face case: the reference face belongs to the box whose axis won.
    const OrientedBox& ref = code <= 3 ? b1 : b2;
    const OrientedBox& inc = code <= 3 ? b2 : b1;
    const Vector3 n2 = code <= 3 ? normal : normal * -1.0f;  // out of the reference box

    float nr[3], anr[3];
    for (int i = 0; i < 3; ++i) {
        nr[i] = Dot(n2, inc.Axis[i]);
        anr[i] = std::fabs(nr[i]);
    }
    int lanr, a1, a2;
    if (anr[1] > anr[0]) {
        if (anr[1] > anr[2]) {
            a1 = 0;
            lanr = 1;
            a2 = 2;
        } else {
            a1 = 0;
            a2 = 1;
            lanr = 2;
        }
    } else {
        if (anr[0] > anr[2]) {
            lanr = 0;
            a1 = 1;
            a2 = 2;
        } else {
            a1 = 0;
            a2 = 1;
            lanr = 2;
        }
    }

    // Centre of the incident face, relative to the reference box centre.
    Vector3 centre = inc.Centre - ref.Centre;
    centre = nr[lanr] < 0.0f ? centre + inc.Axis[lanr] * inc.Half[lanr] : centre - inc.Axis[lanr] * inc.Half[lanr];

    const int codeN = code <= 3 ? code - 1 : code - 4;
    const int code1 = codeN == 0 ? 1 : 0;
    const int code2 = codeN == 2 ? 1 : 2;

    const float c1 = Dot(centre, ref.Axis[code1]);
    const float c2 = Dot(centre, ref.Axis[code2]);
    float m11 = Dot(ref.Axis[code1], inc.Axis[a1]);
    float m12 = Dot(ref.Axis[code1], inc.Axis[a2]);
    float m21 = Dot(ref.Axis[code2], inc.Axis[a1]);
    float m22 = Dot(ref.Axis[code2], inc.Axis[a2]);
    {
        const float k1 = m11 * inc.Half[a1], k2 = m21 * inc.Half[a1];
        const float k3 = m12 * inc.Half[a2], k4 = m22 * inc.Half[a2];
        const float quad[8] = {c1 - k1 - k3, c2 - k2 - k4, c1 - k1 + k3, c2 - k2 + k4,
                               c1 + k1 + k3, c2 + k2 + k4, c1 + k1 - k3, c2 + k2 - k4};
        const float rect[2] = {ref.Half[code1], ref.Half[code2]};
        float clipped[2 * kMaxClip];
        const int nClip = ClipQuadToRect(rect, quad, clipped);
        if (nClip < 1)
            return 0;

        const float det = m11 * m22 - m12 * m21;
        if (!(std::fabs(det) > 1e-12f))  // only for axes that are not orthonormal
            return 0;
        const float inv = 1.0f / det;
        m11 *= inv;
        m12 *= inv;
        m21 *= inv;
        m22 *= inv;

        Vector3 point[kMaxClip];
        float dep[kMaxClip];
        float kept2d[2 * kMaxClip];
        int nKept = 0;
        for (int j = 0; j < nClip; ++j) {
            const float x = clipped[2 * j] - c1, y = clipped[2 * j + 1] - c2;
            const float u = m22 * x - m12 * y;
            const float v = -m21 * x + m11 * y;
            const Vector3 pt = centre + inc.Axis[a1] * u + inc.Axis[a2] * v;
            const float d = ref.Half[codeN] - Dot(n2, pt);
            if (d >= 0.0f) {
                point[nKept] = pt;
                dep[nKept] = d;
                kept2d[2 * nKept] = clipped[2 * j];
                kept2d[2 * nKept + 1] = clipped[2 * j + 1];
                ++nKept;
            }
        }
        if (nKept < 1)
            return 0;

        int maxc = maxContacts > nKept ? nKept : maxContacts;
        if (maxc < 1)
            maxc = 1;
        if (nKept <= maxc) {
            for (int j = 0; j < nKept; ++j) {
                contacts[j].Position = point[j] + ref.Centre;
                contacts[j].Depth = dep[j];
            }
            return nKept;
        }
        int i0 = 0;
        for (int j = 1; j < nKept; ++j)
            if (dep[j] > dep[i0])
                i0 = j;
        int keep[kMaxClip];
        CullContactPoints(nKept, kept2d, maxc, i0, keep);
        for (int j = 0; j < maxc; ++j) {
            contacts[j].Position = point[keep[j]] + ref.Centre;
            contacts[j].Depth = dep[keep[j]];
        }
        return maxc;
    }
}

}  // namespace

int CollideBoxBox(const CollisionObject* o1, const CollisionObject* o2, int maxContacts, CollisionContact* c)
{
    if (!CHECK_KIND(o1, COLOBJ_CLASSID_BOX) || !CHECK_KIND(o2, COLOBJ_CLASSID_BOX) || !ZINT_CHECK_TEXT(c, "contact") ||
        !ZINT_CHECK_TEXT(o1->Transform, "t1") || !ZINT_CHECK_TEXT(o2->Transform, "t2") || maxContacts < 1)
        return 0;
    Vector3 normal;
    const int n = BoxBoxContacts(ReadBox(o1), ReadBox(o2), maxContacts, c, normal);
    const Vector3 towardFirst = normal * -1.0f;
    for (int k = 0; k < n; ++k) {
        c[k].Normal = towardFirst;
        c[k].Object1 = o1;
        c[k].Object2 = o2;
    }
    return n;
}

bool TestBoxBox(const CollisionObject* o1, const CollisionObject* o2)
{
    if (!CHECK_KIND(o1, COLOBJ_CLASSID_BOX) || !CHECK_KIND(o2, COLOBJ_CLASSID_BOX) ||
        !ZINT_CHECK_TEXT(o1->Transform, "R1") || !ZINT_CHECK_TEXT(o2->Transform, "R2"))
        return false;
    const OrientedBox b1 = ReadBox(o1), b2 = ReadBox(o2);
    const PairFrame f(b1, b2);
    const Vector3& p = f.P;
    const float* pp = f.PP;
    const auto& R = f.R;
    const auto& Q = f.Q;
    const float* A = b1.Half;
    const float* B = b2.Half;
    for (int i = 0; i < 3; ++i)
        if (std::fabs(pp[i]) > A[i] + B[0] * Q[i][0] + B[1] * Q[i][1] + B[2] * Q[i][2])
            return false;
    for (int j = 0; j < 3; ++j)
        if (std::fabs(Dot(p, b2.Axis[j])) > A[0] * Q[0][j] + A[1] * Q[1][j] + A[2] * Q[2][j] + B[j])
            return false;
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i == 0) ? 1 : 0, i2 = (i == 2) ? 1 : 2;
        const int a = (i + 1) % 3, b = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j == 0) ? 1 : 0, j2 = (j == 2) ? 1 : 2;
            const float e1 = pp[b] * R[a][j] - pp[a] * R[b][j];
            const float e2 = A[i1] * Q[i2][j] + A[i2] * Q[i1][j] + B[j1] * Q[i][j2] + B[j2] * Q[i][j1];
            if (std::fabs(e1) > e2)
                return false;
        }
    }
    return true;
}

}  // namespace Zint
