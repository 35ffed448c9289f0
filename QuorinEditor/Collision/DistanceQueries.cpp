// Squared distances by region classification: the unconstrained minimum of the squared
// distance is found from its normal equations, and the region of the parameter domain it falls
// in decides which boundary problems are solved instead.
#include "Collision/DistanceQueries.h"

#include <cmath>
#include <initializer_list>

#include "Collision/CollisionMath.h"

namespace Zint {

using namespace ColMath;

// Adds up, axis by axis, the squared amount by which the point sticks out of the box. An axis on
// which it lies within the half extent adds nothing, so a point inside gives 0. With centre 0,
// half 1 and point (3, 0.5, -2) the sum is 4 + 0 + 1 = 5.
float SqrDistPointBox(const Vector3& point, const Vector3& centre, const Vector3& half)
{
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float d = Comp(point, i) - Comp(centre, i);
        const float h = Comp(half, i);
        if (d < -h)
            sum += (d + h) * (d + h);
        else if (d > h)
            sum += (d - h) * (d - h);
    }
    return sum;
}

namespace {

// Clamps coordinate i of P into [-h, h], adding the squared excess.
void ClampAxis(float* P, const float* h, int i, float& sum)
{
    // The excess is added to sum rather than assigned, so callers start sum at 0 and chain the
    // axes; P is left holding the closest box coordinate.
    if (P[i] < -h[i]) {
        const float e = P[i] + h[i];
        sum += e * e;
        P[i] = -h[i];
    } else if (P[i] > h[i]) {
        const float e = P[i] - h[i];
        sum += e * e;
        P[i] = h[i];
    }
}

// The line with one positive direction component (i0).
void LineBoxOneAxis(float* P, const float* D, const float* h, int i0, int i1, int i2, float& sum, float& t)
{
    // The line sweeps the whole range of i0, so that axis costs no distance and t is where the +h
    // face is reached. The other two coordinates are constant along the line, hence the plain
    // clamps. D[i0] divides and must be positive.
    t = (h[i0] - P[i0]) / D[i0];
    P[i0] = h[i0];
    ClampAxis(P, h, i1, sum);
    ClampAxis(P, h, i2, sum);
}

// The line with two positive components (i0, i1); i2 has direction 0.
void LineBoxTwoAxes(float* P, const float* D, const float* h, int i0, int i1, int i2, float& sum, float& t)
{
    // pmE is the offset from the upper face, and -pmE / D the parameter at which the line reaches
    // it. Comparing prod0 with prod1 orders those two parameters without dividing, which is valid
    // because both direction components are positive.
    const float pmE0 = P[i0] - h[i0];
    const float pmE1 = P[i1] - h[i1];
    const float prod0 = D[i1] * pmE0;
    const float prod1 = D[i0] * pmE1;
    if (prod0 >= prod1) {
        P[i0] = h[i0];
        const float ppE1 = P[i1] + h[i1];
        // The i0 face is reached first, so x[i1] is not above h there and the line can miss the
        // rectangle only below -h. That is delta >= 0, and delta^2 / |D|^2 is the squared distance
        // to the corner (h, -h). With h = 1, P = (0, -3), D = (1, 1): delta = -1 + 2 = 1, the
        // squared distance is 0.5 and t = 1.5.
        const float delta = prod0 - D[i0] * ppE1;
        if (delta >= 0.0f) {
            const float invL = 1.0f / (D[i0] * D[i0] + D[i1] * D[i1]);
            sum += delta * delta * invL;
            P[i1] = -h[i1];
            t = -(D[i0] * pmE0 + D[i1] * ppE1) * invL;
        } else {
            // The line crosses the rectangle: sum stays as it is, and t is where the line leaves
            // through the i0 face.
            t = -pmE0 / D[i0];
        }
    } else {
        // The same steps with i0 and i1 exchanged; the corner at risk is now (-h, h).
        P[i1] = h[i1];
        const float ppE0 = P[i0] + h[i0];
        const float delta = prod1 - D[i1] * ppE0;
        if (delta >= 0.0f) {
            const float invL = 1.0f / (D[i0] * D[i0] + D[i1] * D[i1]);
            sum += delta * delta * invL;
            P[i0] = -h[i0];
            t = -(D[i1] * pmE1 + D[i0] * ppE0) * invL;
        } else {
            t = -pmE1 / D[i1];
        }
    }
    ClampAxis(P, h, i2, sum);
}

// The edge x[i0] = h, x[j2] = -h with x[j1] free (the j1-edge test), or its corner.
void LineBoxEdge(const float* D, const float* h, const float* pmE, const float* ppE, int i0, int j1, int j2,
                 float& sum, float& t)
{
    // u / L is the height above -h, along j1, of the line point nearest to the infinite edge line.
    // The callers enter with that height at 0 or more, so only the upper end at 2h is tested.
    const float L = D[i0] * D[i0] + D[j2] * D[j2];
    const float u = L * ppE[j1] - D[j1] * (D[i0] * pmE[i0] + D[j2] * ppE[j2]);
    const float full = L + D[j1] * D[j1];
    if (u <= 2.0f * L * h[j1]) {
        // tau is P[j1] minus the edge point's coordinate u / L - h. Taking (pmE, tau, ppE) as the
        // offset of P from the closest box point, delta is its dot product with D, and the squared
        // distance |offset|^2 - delta^2 / |D|^2 is written as + delta * t.
        const float tau = ppE[j1] - u / L;
        const float delta = D[i0] * pmE[i0] + D[j1] * tau + D[j2] * ppE[j2];
        t = -delta / full;
        sum += pmE[i0] * pmE[i0] + tau * tau + ppE[j2] * ppE[j2] + delta * t;
    } else {
        // Past the upper end the closest point is the corner x[j1] = h, so pmE[j1] replaces tau in
        // the same formula.
        const float delta = D[i0] * pmE[i0] + D[j1] * pmE[j1] + D[j2] * ppE[j2];
        t = -delta / full;
        sum += pmE[i0] * pmE[i0] + pmE[j1] * pmE[j1] + ppE[j2] * ppE[j2] + delta * t;
    }
}

// All three direction components positive; the line meets the face of axis i0 first.
void LineBoxFace(const float* D, const float* h, const float* pmE, const float* ppE, int i0, int i1, int i2,
                 float& sum, float& t)
{
    // At the crossing with the plane x[i0] = h, t1 >= 0 means x[i1] is at or above -h, and t2 says
    // the same for i2. Upper bounds need no test because the i0 face is met first.
    const float t1 = D[i0] * ppE[i1] - D[i1] * pmE[i0];
    const float t2 = D[i0] * ppE[i2] - D[i2] * pmE[i0];
    if (t1 >= 0.0f && t2 >= 0.0f) {
        t = -pmE[i0] / D[i0];
        return;
    }
    // Only i2 is below its range at the crossing. Approaching the edge x[i2] = -h means moving
    // further along the line, where x[i1] grows, so the lower end of that edge cannot be passed.
    if (t1 >= 0.0f) {
        LineBoxEdge(D, h, pmE, ppE, i0, i1, i2, sum, t);
        return;
    }
    if (t2 >= 0.0f) {
        LineBoxEdge(D, h, pmE, ppE, i0, i2, i1, sum, t);
        return;
    }
    // Both below: the i1-edge, the i2-edge, or the corner between them.
    float L = D[i0] * D[i0] + D[i2] * D[i2];
    // The same u as in LineBoxEdge. A negative value puts the nearest point below the edge's lower
    // end, so the other edge is tried, and after it the shared corner (h, -h, -h).
    float u = L * ppE[i1] - D[i1] * (D[i0] * pmE[i0] + D[i2] * ppE[i2]);
    if (u >= 0.0f) {
        LineBoxEdge(D, h, pmE, ppE, i0, i1, i2, sum, t);
        return;
    }
    L = D[i0] * D[i0] + D[i1] * D[i1];
    u = L * ppE[i2] - D[i2] * (D[i0] * pmE[i0] + D[i1] * ppE[i1]);
    if (u >= 0.0f) {
        LineBoxEdge(D, h, pmE, ppE, i0, i2, i1, sum, t);
        return;
    }
    const float delta = D[i0] * pmE[i0] + D[i1] * ppE[i1] + D[i2] * ppE[i2];
    t = -delta / (D[i0] * D[i0] + D[i1] * D[i1] + D[i2] * D[i2]);
    sum += pmE[i0] * pmE[i0] + ppE[i1] * ppE[i1] + ppE[i2] * ppE[i2] + delta * t;
}

// Finds the axis whose upper face the line reaches first, by cross-multiplied comparisons, and
// hands it to LineBoxFace as i0. With P = 0, h = 1 and D = (2, 1, 1) the faces are reached at t =
// 0.5, 1 and 1; the first test reads -1 >= -2, so axis 0 stays in the running.
void LineBoxThreeAxes(const float* P, const float* D, const float* h, float& sum, float& t)
{
    float pmE[3], ppE[3];
    for (int i = 0; i < 3; ++i) {
        pmE[i] = P[i] - h[i];
        ppE[i] = P[i] + h[i];
    }
    if (D[1] * pmE[0] >= D[0] * pmE[1]) {
        if (D[2] * pmE[0] >= D[0] * pmE[2])
            LineBoxFace(D, h, pmE, ppE, 0, 1, 2, sum, t);
        else
            LineBoxFace(D, h, pmE, ppE, 2, 0, 1, sum, t);
    } else {
        if (D[2] * pmE[1] >= D[1] * pmE[2])
            LineBoxFace(D, h, pmE, ppE, 1, 2, 0, sum, t);
        else
            LineBoxFace(D, h, pmE, ppE, 2, 0, 1, sum, t);
    }
}

}  // namespace

// Works in box-centred coordinates and picks a solver by the number of non-zero direction
// components, so that the solvers divide only by positive ones. A result of 0 means the line
// touches or crosses the box.
float SqrDistLineBox(const Vector3& centre, const Vector3& origin, const Vector3& direction, const Vector3& half,
                     float* tOut)
{
    float P[3], D[3], h[3];
    for (int i = 0; i < 3; ++i) {
        P[i] = Comp(origin, i) - Comp(centre, i);
        D[i] = Comp(direction, i);
        h[i] = Comp(half, i);
        // The box is symmetric about its centre, so mirroring an axis changes neither the distance
        // nor t. It lets the solvers assume that the line moves toward the +h faces.
        if (D[i] < 0.0f) {
            P[i] = -P[i];
            D[i] = -D[i];
        }
    }
    float sum = 0.0f, t = 0.0f;
    const bool pos[3] = {D[0] > 0.0f, D[1] > 0.0f, D[2] > 0.0f};
    const int npos = int(pos[0]) + int(pos[1]) + int(pos[2]);
    if (npos == 3) {
        LineBoxThreeAxes(P, D, h, sum, t);
    } else if (npos == 2) {
        if (!pos[2])
            LineBoxTwoAxes(P, D, h, 0, 1, 2, sum, t);
        else if (!pos[1])
            LineBoxTwoAxes(P, D, h, 0, 2, 1, sum, t);
        else
            LineBoxTwoAxes(P, D, h, 1, 2, 0, sum, t);
    } else if (npos == 1) {
        if (pos[0])
            LineBoxOneAxis(P, D, h, 0, 1, 2, sum, t);
        else if (pos[1])
            LineBoxOneAxis(P, D, h, 1, 0, 2, sum, t);
        else
            LineBoxOneAxis(P, D, h, 2, 0, 1, sum, t);
    } else {
        // With no direction the line is a single point, and its distance is the sum of the three
        // clamps.
        for (int i = 0; i < 3; ++i)
            ClampAxis(P, h, i, sum);
        t = 0.0f;
    }
    if (tOut)
        *tOut = t;
    return sum;
}

// The distance from a box is convex along a line. If the line's closest parameter lies outside [0,
// 1], the nearer end point is therefore the closest point of the segment. A zero-length segment
// comes back with t = 0 and keeps the line result, which is then the point's distance.
float SqrDistSegmentBox(const Vector3& p0, const Vector3& p1, const Vector3& centre, const Vector3& half)
{
    float t = 0.0f;
    const float line = SqrDistLineBox(centre, p0, p1 - p0, half, &t);
    if (t >= 0.0f && t <= 1.0f)
        return line;
    return SqrDistPointBox(t > 1.0f ? p1 : p0, centre, half);
}

// Minimises a s^2 + 2b st + c t^2 + 2d s + 2e t + f over s >= 0, t >= 0, s + t <= 1. Outside that
// domain the minimum is moved to an edge or corner chosen by the region of the unconstrained
// solution.
float SqrDistPointTriangleParams(const Vector3& point, const Vector3& v0, const Vector3& e0, const Vector3& e1,
                                 float* sOut, float* tOut)
{
    const Vector3 kDiff = v0 - point;
    const float a = Dot(e0, e0), b = Dot(e0, e1), c = Dot(e1, e1);
    const float d = Dot(e0, kDiff), e = Dot(e1, kDiff), f = Dot(kDiff, kDiff);
    const float det = std::fabs(a * c - b * b);
    // s and t are still multiplied by det here, so the regions are told apart by comparing with 0
    // and det; the division waits until region 0 has ruled out a zero det.
    float s = b * e - c * d;
    float t = b * d - a * e;

    if (s + t <= det) {
        if (s < 0.0f) {
            if (t < 0.0f) {  // region 4
                // Both edges at v0 are candidates. d is half the slope along e0 at v0: negative
                // means the distance falls along t = 0, otherwise the minimum is on s = 0. Each
                // quotient is clamped to [0, 1].
                if (d < 0.0f) {
                    t = 0.0f;
                    s = -d >= a ? 1.0f : -d / a;
                } else {
                    s = 0.0f;
                    t = e >= 0.0f ? 0.0f : (-e >= c ? 1.0f : -e / c);
                }
            } else {  // region 3
                s = 0.0f;
                t = e >= 0.0f ? 0.0f : (-e >= c ? 1.0f : -e / c);
            }
        } else if (t < 0.0f) {  // region 5
            t = 0.0f;
            s = d >= 0.0f ? 0.0f : (-d >= a ? 1.0f : -d / a);
        } else {  // region 0
            // Collinear or coincident vertices can arrive here with s = t = 0. The huge return
            // value loses against other candidates when a caller takes a minimum.
            if (det == 0.0f) {
                if (sOut)
                    *sOut = 0.0f;
                if (tOut)
                    *tOut = 0.0f;
                return kDistDegenerate;
            }
            const float inv = 1.0f / det;
            s *= inv;
            t *= inv;
        }
    } else {
        // denom is |e0 - e1|^2, the squared length of the edge s + t = 1.
        const float denom = a - 2.0f * b + c;
        if (s < 0.0f) {  // region 2
            // m0 and m1 are half the slopes in s and t at the corner (0, 1). When m1 > m0 the
            // distance falls from that corner along s + t = 1; otherwise the minimum is on the
            // edge s = 0. Region 6 does the same from the corner (1, 0).
            const float m0 = b + d, m1 = c + e;
            if (m1 > m0) {
                s = (m1 - m0 >= denom) ? 1.0f : (m1 - m0) / denom;
                t = 1.0f - s;
            } else {
                s = 0.0f;
                t = m1 <= 0.0f ? 1.0f : (e >= 0.0f ? 0.0f : -e / c);
            }
        } else if (t < 0.0f) {  // region 6
            const float m0 = b + e, m1 = a + d;
            if (m1 > m0) {
                t = (m1 - m0 >= denom) ? 1.0f : (m1 - m0) / denom;
                s = 1.0f - t;
            } else {
                t = 0.0f;
                s = m1 <= 0.0f ? 1.0f : (d >= 0.0f ? 0.0f : -d / a);
            }
        } else {  // region 1
            // Minimum on s + t = 1. For v0 = 0, unit edges along x and y and the point (1, 1, 0):
            // m = 1 - 1 - 0 + 1 = 1 and denom = 2, so s = t = 0.5 and the squared distance is 0.5.
            const float m = c + e - b - d;
            if (m <= 0.0f) {
                s = 0.0f;
                t = 1.0f;
            } else {
                s = m >= denom ? 1.0f : m / denom;
                t = 1.0f - s;
            }
        }
    }
    if (sOut)
        *sOut = s;
    if (tOut)
        *tOut = t;
    // Rounding can push a value near 0 slightly below it; the absolute value lets callers take a
    // square root.
    return std::fabs(s * (a * s + b * t + 2.0f * d) + t * (b * s + c * t + 2.0f * e) + f);
}

float SqrDistPointTriangle(const Vector3& point, const Vector3& v0, const Vector3& v1, const Vector3& v2)
{
    return SqrDistPointTriangleParams(point, v0, v1 - v0, v2 - v0);
}

float SqrDistSegmentSegmentParams(const Vector3& oA, const Vector3& dA, const Vector3& oB, const Vector3& dB,
                                  float* sAOut, float* sBOut)
{
    const Vector3 kDiff = oA - oB;
    // The minus signs in a01 and b1 come from expanding |oA + sA dA - oB - sB dB|^2. Hence a01 > 0
    // means the segments run in opposite directions, which selects the parallel branch below.
    const float a00 = Dot(dA, dA), a01 = -Dot(dA, dB), a11 = Dot(dB, dB);
    const float b0 = Dot(kDiff, dA), b1 = -Dot(kDiff, dB), c = Dot(kDiff, kDiff);
    const float det = std::fabs(a00 * a11 - a01 * a01);
    auto quad = [&](float s0, float s1) {
        return s0 * (a00 * s0 + a01 * s1 + 2.0f * b0) + s1 * (a01 * s0 + a11 * s1 + 2.0f * b1) + c;
    };
    float sA, sB, sqr;

    if (det >= 0.00001f) {
        sA = (a01 * b1 - a11 * b0) / det;
        sB = (a01 * b0 - a00 * b1) / det;
        if (sA >= 0.0f && sA <= 1.0f && sB >= 0.0f && sB <= 1.0f) {
            sqr = quad(sA, sB);
        } else {
            // The minimum of a convex quadratic outside the square lies on its boundary:
            // the best of the four sides, each minimised in closed form.
            auto bestB = [&](float s0) { return a11 > 0.0f ? Clamp(-(a01 * s0 + b1) / a11, 0.0f, 1.0f) : 0.0f; };
            auto bestA = [&](float s1) { return a00 > 0.0f ? Clamp(-(a01 * s1 + b0) / a00, 0.0f, 1.0f) : 0.0f; };
            // One candidate per side of the unit square: sA = 0, sA = 1, sB = 0, sB = 1. The
            // strict comparison below keeps the earlier one on a tie.
            const float cand[4][2] = {{0.0f, bestB(0.0f)}, {1.0f, bestB(1.0f)}, {bestA(0.0f), 0.0f},
                                      {bestA(1.0f), 1.0f}};
            sA = cand[0][0];
            sB = cand[0][1];
            sqr = quad(sA, sB);
            for (int k = 1; k < 4; ++k) {
                const float q = quad(cand[k][0], cand[k][1]);
                if (q < sqr) {
                    sqr = q;
                    sA = cand[k][0];
                    sB = cand[k][1];
                }
            }
        }
    } else if (a01 > 0.0f) {  // parallel, opposite directions
        // b0 >= 0 means oB does not lie ahead of oA along dA, and B leads further back, so the two
        // origins are closest. Next comes the case in which oB projects onto A itself.
        if (b0 >= 0.0f) {
            sA = 0.0f;
            sB = 0.0f;
            sqr = c;
        } else if (-b0 <= a00) {
            sA = -b0 / a00;
            sB = 0.0f;
            sqr = c + b0 * sA;
        } else {
            // oB lies beyond the end of A by m, measured as a dot product with dA, and B runs back
            // by a01. With A from 0 to 2 and B from 5 to 4 on one axis, m = 10 - 4 = 6 and a01 =
            // 2, so B does not reach back to A: the ends are closest, at squared distance 4.
            const float m = -(a00 + b0);
            if (a01 <= m) {
                sA = 1.0f;
                sB = 1.0f;
                sqr = c + a00 + a11 + 2.0f * (a01 + b0 + b1);
            } else {
                sA = 1.0f;
                sB = m / a01;
                sqr = c + a00 + 2.0f * b0 + sB * (a11 * sB + 2.0f * (a01 + b1));
            }
        }
    } else {  // parallel, same direction
        // B now runs the same way as A. The cases in order: oB at or beyond the end of A, oB
        // beside A, all of B behind oA, and oA beside B.
        if (-b0 >= a00) {
            sA = 1.0f;
            sB = 0.0f;
            sqr = c + a00 + 2.0f * b0;
        } else if (b0 <= 0.0f) {
            sA = -b0 / a00;
            sB = 0.0f;
            sqr = c + b0 * sA;
        } else if (b0 >= -a01) {
            sA = 0.0f;
            sB = 1.0f;
            sqr = c + a11 + 2.0f * b1;
        } else {
            sA = 0.0f;
            // Reached only for 0 < b0 < -a01, so a01 is not zero.
            sB = -b0 / a01;
            sqr = c + sB * (2.0f * b1 + a11 * sB);
        }
    }
    if (sAOut)
        *sAOut = sA;
    if (sBOut)
        *sBOut = sB;
    return std::fabs(sqr);
}

float SqrDistSegmentSegment(const Vector3& a0, const Vector3& a1, const Vector3& b0, const Vector3& b1)
{
    // The parallel case is decided with the roles of the segments exchanged.
    return SqrDistSegmentSegmentParams(b0, b1 - b0, a0, a1 - a0);
}

float SqrDistSegmentEdge(const Vector3& p0, const Vector3& p1, const Vector3& origin, const Vector3& direction)
{
    return SqrDistSegmentSegment(p0, p1, origin, origin + direction);
}

namespace {

// (s, t) regions of the triangle domain.
int TriangleRegion(float s, float t)
{
    // Uses the region numbers of the point-triangle query, but on s and t that are already
    // divided. (-0.5, 2) has s + t = 1.5 and is region 2; (0.2, -0.3) is region 5.
    if (s >= 0.0f && t >= 0.0f)
        return s + t <= 1.0f ? 0 : 1;
    if (s < 0.0f) {
        if (s + t > 1.0f)
            return 2;
        return t >= 0.0f ? 3 : 4;
    }
    return s + t <= 1.0f ? 5 : 6;  // s >= 0, t < 0
}

// Candidate lists per region (E0, E1, E2 = 0, 1, 2), before the end point candidate.
struct RegionEdges {
    // Number of valid entries in Edge; the remaining slots are padding and must not be read as
    // edge 0.
    int Count;
    int Edge[2];
};
// Indexed by TriangleRegion. E0 is t = 0, E1 is s = 0 and E2 is s + t = 1. Regions 1, 3 and 5
// border one edge; 2, 4 and 6 lie at a corner and list both edges that meet there.
constexpr RegionEdges kRegionEdges[7] = {
    {0, {0, 0}}, {1, {2, 0}}, {2, {1, 2}}, {1, {1, 0}}, {2, {1, 0}}, {1, {0, 0}}, {2, {0, 2}},
};

// The unconstrained minimum of |p0 + r d - (v0 + s e0 + t e1)|^2. Its normal equations have the
// determinant (d . N)^2 with N = e0 x e1, and for a line that is not parallel to the plane their
// solution is the point where the line meets the plane: both are computed in that form, which
// keeps float precision where expanding the 3x3 system by cofactors loses it.
struct SegTriSystem {
    Vector3 p0, d, v0, e0, e1;
    // Stays 0, with r, s and t at 0, for a line parallel to the plane, so the parameters mean
    // something only after a parallel test.
    float det;
    float r = 0.0f, s = 0.0f, t = 0.0f;

    SegTriSystem(const Vector3& p0_, const Vector3& d_, const Vector3& v0_, const Vector3& e0_, const Vector3& e1_)
        : p0(p0_), d(d_), v0(v0_), e0(e0_), e1(e1_)
    {
        const Vector3 n = Cross(e0, e1);
        const float dn = Dot(d, n);
        det = dn * dn;
        const float nn = LengthSq(n);
        if (dn != 0.0f && nn > 0.0f) {
            r = Dot(v0 - p0, n) / dn;
            const Vector3 w = p0 + d * r - v0;
            // With w = s e0 + t e1, the product w x e1 equals s N and e0 x w equals t N;
            // projecting on N and dividing by |N|^2 isolates each coordinate.
            s = Dot(Cross(w, e1), n) / nn;
            t = Dot(Cross(e0, w), n) / nn;
        }
    }

    // The squared distance at (r, s, t).
    float Value() const { return LengthSq(p0 + d * r - (v0 + e0 * s + e1 * t)); }
};

}  // namespace

// Solves for the point where the segment's line meets the plane, then compares only the edges and
// end points that this point's region and r call for. Nearly parallel input has no usable meeting
// point and goes through all edges and both ends.
float SqrDistSegmentTriangle(const Vector3& p0, const Vector3& p1, const Vector3& v0, const Vector3& v1,
                             const Vector3& v2)
{
    const Vector3 e0 = v1 - v0, e1 = v2 - v0;
    auto edge = [&](int k) {
        switch (k) {
        case 0: return SqrDistSegmentEdge(p0, p1, v0, e0);
        case 1: return SqrDistSegmentEdge(p0, p1, v0, e1);
        default: return SqrDistSegmentEdge(p0, p1, v1, e1 - e0);
        }
    };
    const SegTriSystem sys(p0, p1 - p0, v0, e0, e1);
    float best;
    if (std::fabs(sys.det) >= 0.00001f) {
        const int region = TriangleRegion(sys.s, sys.t);
        const bool inSegment = sys.r >= 0.0f && sys.r <= 1.0f;
        if (region == 0) {
            if (inSegment)
                best = sys.Value();
            else
                best = SqrDistPointTriangle(sys.r < 0.0f ? p0 : p1, v0, v1, v2);
        } else {
            const RegionEdges& re = kRegionEdges[region];
            best = edge(re.Edge[0]);
            for (int k = 1; k < re.Count; ++k) {
                const float v = edge(re.Edge[k]);
                if (v < best)
                    best = v;
            }
            // The meeting point is beyond one end of the segment, so that end may be closer to the
            // triangle's interior than to its edges.
            if (!inSegment) {
                const float v = SqrDistPointTriangle(sys.r < 0.0f ? p0 : p1, v0, v1, v2);
                if (v < best)
                    best = v;
            }
        }
    } else {
        best = edge(0);
        for (int k = 1; k < 3; ++k) {
            const float v = edge(k);
            if (v < best)
                best = v;
        }
        // A parallel segment hovering over the interior is far from the edges; its end points
        // measure the distance to the face.
        for (const Vector3* p : {&p0, &p1}) {
            const float v = SqrDistPointTriangle(*p, v0, v1, v2);
            if (v < best)
                best = v;
        }
    }
    return std::fabs(best);
}

float SqrDistSegmentTriangleParams(const Vector3& p0, const Vector3& p1, const Vector3& v0, const Vector3& e0,
                                   const Vector3& e1, float* rOut, float* sOut, float* tOut)
{
    const Vector3 d = p1 - p0;
    float best = 0.0f, br = 0.0f, bs = 0.0f, bt = 0.0f;
    bool have = false;
    // The first offer is taken whatever its value; later ones must be strictly smaller, so ties
    // keep the earlier parameters.
    auto offer = [&](float v, float r, float s, float t) {
        if (!have || v < best) {
            best = v;
            br = r;
            bs = s;
            bt = t;
            have = true;
        }
    };
    auto edge = [&](int k) {
        float r = 0.0f, u = 0.0f;
        switch (k) {
        case 0: {
            const float v = SqrDistSegmentSegmentParams(p0, d, v0, e0, &r, &u);
            offer(v, r, u, 0.0f);
            break;
        }
        case 1: {
            const float v = SqrDistSegmentSegmentParams(p0, d, v0, e1, &r, &u);
            offer(v, r, 0.0f, u);
            break;
        }
        default: {
            const float v = SqrDistSegmentSegmentParams(p0, d, v0 + e0, e1 - e0, &r, &u);
            // Edge 2 runs from v0 + e0 to v0 + e1, so position u on it is (s, t) = (1 - u, u).
            offer(v, r, 1.0f - u, u);
            break;
        }
        }
    };
    auto endPoint = [&](bool second) {
        float s = 0.0f, t = 0.0f;
        const float v = SqrDistPointTriangleParams(second ? p1 : p0, v0, e0, e1, &s, &t);
        offer(v, second ? 1.0f : 0.0f, s, t);
    };

    // dn is |d| |n| times the sine of the angle between segment and plane, so the bound 0.000001
    // on the squares corresponds to a sine of 0.001 whatever the sizes.
    const Vector3 n = Cross(e0, e1);
    const float dn = Dot(d, n);
    // Relative parallel test; a zero-length segment or a degenerate triangle counts as parallel.
    if (dn * dn <= 0.000001f * LengthSq(d) * LengthSq(n)) {
        edge(0);
        edge(1);
        edge(2);
        endPoint(false);
        endPoint(true);
    } else {
        const SegTriSystem sys(p0, d, v0, e0, e1);
        const int region = TriangleRegion(sys.s, sys.t);
        const bool inSegment = sys.r >= 0.0f && sys.r <= 1.0f;
        if (region == 0 && inSegment) {
            offer(0.0f, sys.r, sys.s, sys.t);
        } else {
            // Region 0 lists no edges, but it gets here only with r outside the segment, so the
            // end point below still makes an offer and best is set.
            const RegionEdges& re = kRegionEdges[region];
            for (int k = 0; k < re.Count; ++k)
                edge(re.Edge[k]);
            if (!inSegment)
                endPoint(sys.r > 1.0f);
        }
    }
    if (rOut)
        *rOut = br;
    if (sOut)
        *sOut = bs;
    if (tOut)
        *tOut = bt;
    return best;
}

}  // namespace Zint
