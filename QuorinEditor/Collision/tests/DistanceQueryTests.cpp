/*
 * Compares the float distance queries for points, lines, segments, boxes and triangles with slower
 * double-precision references, then with a few answers worked out by hand. All values are squared
 * distances. The references build on each other: point-segment serves segment-segment and
 * point-triangle, and these two serve segment-triangle, so an error low down shows in several
 * checks. The random tests use fixed seeds and print the case index, so a failing case can be run
 * again. Queries that also return parameters are checked by rebuilding the closest points from
 * them.
 */
#include <algorithm>
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "Collision/DistanceQueries.h"

namespace Zint {
namespace {

// Double-precision references, by direct geometry.
struct D3 {
    double x, y, z;
};
D3 ToD(const Vector3& v) { return {v.x, v.y, v.z}; }
D3 operator+(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 operator-(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 operator*(D3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 Cross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// c is the centre and h the half extents. Each axis adds only what sticks out beyond the box, so a
// point inside gives 0, and (2, -2, 0) against a unit half extent gives 1 + 1 + 0 = 2.
double RefPointBox(D3 p, D3 c, D3 h)
{
    double sum = 0;
    const double d[3] = {p.x - c.x, p.y - c.y, p.z - c.z}, e[3] = {h.x, h.y, h.z};
    for (int i = 0; i < 3; ++i) {
        const double excess = std::max(0.0, std::fabs(d[i]) - e[i]);
        sum += excess * excess;
    }
    return sum;
}

// The squared distance to a box is convex along a line: golden-section search.
template <class F>
double MinConvex(F f, double lo, double hi)
{
    // The inverse golden ratio satisfies g * g = 1 - g. After an end is dropped, one of the two
    // inner points is already in the right place for the smaller interval, so each step needs one
    // new call of f.
    const double g = 0.6180339887498949;
    double a = lo, b = hi;
    double x1 = b - g * (b - a), x2 = a + g * (b - a), f1 = f(x1), f2 = f(x2);
    // Each step keeps about 0.618 of the interval, so 200 steps shrink it far below double
    // resolution and no stopping test is needed.
    for (int i = 0; i < 200; ++i) {
        // For a convex f with f1 < f2 the minimum cannot lie beyond x2, so that part is cut off.
        if (f1 < f2) {
            b = x2;
            x2 = x1;
            f2 = f1;
            x1 = b - g * (b - a);
            f1 = f(x1);
        } else {
            a = x1;
            x1 = x2;
            f1 = f2;
            x2 = a + g * (b - a);
            f2 = f(x2);
        }
    }
    // The inner points only approach lo and hi, so the ends are evaluated as well for a minimum
    // that lies exactly there.
    return std::min({f1, f2, f(lo), f(hi)});
}

double RefPointSegment(D3 p, D3 a, D3 b)
{
    const D3 d = b - a;
    const double l = Dot(d, d);
    // Projects p on the line and clamps to the segment. A segment of zero length takes t = 0 and
    // is treated as the point a, which avoids dividing by zero.
    const double t = l > 0 ? std::clamp(Dot(p - a, d) / l, 0.0, 1.0) : 0.0;
    const D3 q = a + d * t - p;
    return Dot(q, q);
}

double RefPointTriangle(D3 p, D3 v0, D3 v1, D3 v2)
{
    const D3 n = Cross(v1 - v0, v2 - v0);
    const double nn = Dot(n, n);
    // The nearest edge is always a valid upper bound. It is the final answer when p projects
    // outside the triangle or the triangle has no area.
    double best = std::min({RefPointSegment(p, v0, v1), RefPointSegment(p, v1, v2), RefPointSegment(p, v2, v0)});
    if (nn > 0) {
        const double dist = Dot(p - v0, n) / std::sqrt(nn);
        const D3 q = p - n * (Dot(p - v0, n) / nn);
        // The projection is inside when it lies on the inner side of all three edges. Because n
        // comes from the same vertex order, either winding works.
        const bool inside = Dot(Cross(v1 - v0, q - v0), n) >= 0 && Dot(Cross(v2 - v1, q - v1), n) >= 0 &&
                            Dot(Cross(v0 - v2, q - v2), n) >= 0;
        if (inside)
            best = std::min(best, dist * dist);
    }
    return best;
}

// The closest pair either includes an end of one segment or lies inside both. The four end
// distances cover the first case, including parallel segments; the solution for the two lines
// covers the second.
double RefSegmentSegment(D3 a0, D3 a1, D3 b0, D3 b1)
{
    double best = std::min({RefPointSegment(a0, b0, b1), RefPointSegment(a1, b0, b1), RefPointSegment(b0, a0, a1),
                            RefPointSegment(b1, a0, a1)});
    const D3 u = a1 - a0, v = b1 - b0, w = a0 - b0;
    const double a = Dot(u, u), b = Dot(u, v), c = Dot(v, v), d = Dot(u, w), e = Dot(v, w);
    const double det = a * c - b * b;
    // det equals a * c times the squared sine of the angle between the segments, so scaling the
    // limit by a * c makes the parallel test independent of their lengths.
    if (det > 1e-12 * a * c) {
        // For (-1,0,0)-(1,0,0) and (0,-1,0)-(0,1,0): a = c = 4, b = 0, d = -2, e = 2 and det = 16,
        // so s = t = 8 / 16 = 0.5, the crossing point.
        const double s = (b * e - c * d) / det, t = (a * e - b * d) / det;
        if (s >= 0 && s <= 1 && t >= 0 && t <= 1) {
            const D3 q = (a0 + u * s) - (b0 + v * t);
            best = std::min(best, Dot(q, q));
        }
    }
    return best;
}

// Unless the segment crosses the triangle, the minimum is at one of its ends or between it and an
// edge, so five distances suffice.
double RefSegmentTriangle(D3 p0, D3 p1, D3 v0, D3 v1, D3 v2)
{
    double best = std::min({RefPointTriangle(p0, v0, v1, v2), RefPointTriangle(p1, v0, v1, v2),
                            RefSegmentSegment(p0, p1, v0, v1), RefSegmentSegment(p0, p1, v1, v2),
                            RefSegmentSegment(p0, p1, v2, v0)});
    // A segment that crosses the triangle.
    const D3 n = Cross(v1 - v0, v2 - v0);
    const double s0 = Dot(p0 - v0, n), s1 = Dot(p1 - v0, n);
    if ((s0 <= 0 && s1 >= 0) || (s0 >= 0 && s1 <= 0)) {
        // Equal values here mean both are 0: the segment lies in the plane, and the ends and edges
        // above have already settled it.
        if (s0 != s1) {
            // The offsets are scaled by the length of n, which cancels in the ratio. With s0 = -1
            // and s1 = 3 the crossing is at 1/4 of the segment.
            const D3 q = p0 + (p1 - p0) * (s0 / (s0 - s1));
            if (RefPointTriangle(q, v0, v1, v2) < 1e-18)
                best = 0;
        }
    }
    return best;
}

class Random {
public:
    explicit Random(unsigned seed) : m_rng(seed) {}
    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(m_rng); }
    // The braces fix the order of the draws as x, y, z; plain call arguments would leave it to the
    // compiler and change the cases.
    Vector3 Point(float r = 2.0f) { return {Uniform(-r, r), Uniform(-r, r), Uniform(-r, r)}; }
    // Half extents start at 0.1, so no random box is flat.
    Vector3 Half() { return {Uniform(0.1f, 1.5f), Uniform(0.1f, 1.5f), Uniform(0.1f, 1.5f)}; }

private:
    std::mt19937 m_rng;
};

// Squared distances of unit-scale inputs agree with the references to float accuracy.
void ExpectClose(double ref, float got, const char* what, int i)
{
    // The fixed part of the tolerance matters near zero and the relative part for larger values: a
    // reference of 4 allows 0.0042.
    EXPECT_NEAR(got, ref, 2e-4 + 1e-3 * ref) << what << " case " << i;
}

constexpr int kCases = 3000;

TEST(DistanceQueries, BoxQueriesAgainstReference)
{
    Random rnd(7);
    for (int i = 0; i < kCases; ++i) {
        const Vector3 c = rnd.Point(1.0f), h = rnd.Half(), p0 = rnd.Point(3.0f);
        Vector3 p1 = rnd.Point(3.0f);
        if (i % 5 == 0)
            p1.y = p0.y;  // some directions with a zero component
        // Together with the line above, cases 0, 35, 70 and so on get a direction along x alone.
        if (i % 7 == 0)
            p1.z = p0.z;
        ExpectClose(RefPointBox(ToD(p0), ToD(c), ToD(h)), SqrDistPointBox(p0, c, h), "point-box", i);

        // The difference is taken in float and then widened, so the reference follows the same
        // direction that the line query receives.
        const D3 a = ToD(p0), d = ToD(p1 - p0);
        auto along = [&](double t) { return RefPointBox(a + d * t, ToD(c), ToD(h)); };
        ExpectClose(MinConvex(along, 0.0, 1.0), SqrDistSegmentBox(p0, p1, c, h), "segment-box", i);
        float t = 0.0f;
        const float line = SqrDistLineBox(c, p0, p1 - p0, h, &t);
        // The line has no ends; the reference searches it from -100 to 100 in units of p1 - p0.
        ExpectClose(MinConvex(along, -100.0, 100.0), line, "line-box", i);
        // The parameter is checked by the distance it leads to, not by its value, since a line
        // parallel to a face can have many equally near points.
        ExpectClose(line, float(along(t)), "line-box parameter", i);
    }
}

TEST(DistanceQueries, TriangleAndSegmentQueriesAgainstReference)
{
    Random rnd(11);
    for (int i = 0; i < kCases; ++i) {
        const Vector3 v0 = rnd.Point(), v1 = rnd.Point(), v2 = rnd.Point();
        const Vector3 p = rnd.Point(3.0f), q0 = rnd.Point(3.0f);
        Vector3 q1 = rnd.Point(3.0f);
        // Adding only multiples of the two edge vectors keeps q1 at the same height over the
        // triangle's plane as q0.
        if (i % 4 == 0)  // a segment parallel to the triangle's plane
            q1 = q0 + (v1 - v0) * rnd.Uniform(-1, 1) + (v2 - v0) * rnd.Uniform(-1, 1);
        const Vector3 e0 = v1 - v0, e1 = v2 - v0;

        const double pt = RefPointTriangle(ToD(p), ToD(v0), ToD(v1), ToD(v2));
        ExpectClose(pt, SqrDistPointTriangle(p, v0, v1, v2), "point-triangle", i);
        // Starting from -1 makes the range check below fail if the query leaves a parameter
        // unwritten.
        float s = -1, t = -1;
        ExpectClose(pt, SqrDistPointTriangleParams(p, v0, e0, e1, &s, &t), "point-triangle params", i);
        // s and t weigh the edges from v0, so a point of the triangle has both non-negative and a
        // sum of at most 1, with a little room for rounding.
        EXPECT_TRUE(s >= 0 && t >= 0 && s + t <= 1.0001f) << i;
        ExpectClose(pt, (v0 + e0 * s + e1 * t - p).GetSquaredLength(), "point-triangle closest point", i);

        const double ss = RefSegmentSegment(ToD(q0), ToD(q1), ToD(v0), ToD(v1));
        ExpectClose(ss, SqrDistSegmentSegment(q0, q1, v0, v1), "segment-segment", i);
        // The same second segment given as start and edge vector instead of two end points, so the
        // same reference applies.
        ExpectClose(ss, SqrDistSegmentEdge(q0, q1, v0, e0), "segment-edge", i);
        float sa = -1, sb = -1;
        ExpectClose(ss, SqrDistSegmentSegmentParams(q0, q1 - q0, v0, e0, &sa, &sb), "segment-segment params", i);
        EXPECT_TRUE(sa >= 0 && sa <= 1 && sb >= 0 && sb <= 1) << i;
        ExpectClose(ss, ((q0 + (q1 - q0) * sa) - (v0 + e0 * sb)).GetSquaredLength(), "segment-segment points", i);

        const double st = RefSegmentTriangle(ToD(q0), ToD(q1), ToD(v0), ToD(v1), ToD(v2));
        ExpectClose(st, SqrDistSegmentTriangle(q0, q1, v0, v1, v2), "segment-triangle", i);
        float r = -1;
        s = t = -1;
        ExpectClose(st, SqrDistSegmentTriangleParams(q0, q1, v0, e0, e1, &r, &s, &t), "segment-triangle params", i);
        EXPECT_TRUE(r >= 0 && r <= 1 && s >= -1e-5f && t >= -1e-5f && s + t <= 1.0001f) << i;
        ExpectClose(st, (PointOnSegment(q0, q1, r) - (v0 + e0 * s + e1 * t)).GetSquaredLength(),
                    "segment-triangle points", i);
    }
}

TEST(DistanceQueries, PinnedBoxAnswers)
{
    const Vector3 c(0, 0, 0), h(1, 1, 1);
    EXPECT_EQ(SqrDistPointBox({0.5f, -0.5f, 0.9f}, c, h), 0.0f);
    EXPECT_FLOAT_EQ(SqrDistPointBox({2, 0, 0}, c, h), 1.0f);
    EXPECT_FLOAT_EQ(SqrDistPointBox({2, -2, 0}, c, h), 2.0f);

    // The supporting line passes closest before p0 / after p1.
    EXPECT_FLOAT_EQ(SqrDistSegmentBox({3, 0, 0}, {5, 0, 0}, c, h), 4.0f);
    // The nearest point is the end p1, 2 outside the box in both x and y, not a point further
    // along the line.
    EXPECT_FLOAT_EQ(SqrDistSegmentBox({-5, 3, 0}, {-3, 3, 0}, c, h), SqrDistPointBox({-3, 3, 0}, c, h));

    // A line parallel to a face: the distance of its projection, the zero-direction axis clamped.
    float t = -1;
    EXPECT_FLOAT_EQ(SqrDistLineBox(c, {0, 3, 0.5f}, {1, 0, 0}, h, &t), 4.0f);
    // The line stays 1 above the top face. Seen along z it is y = x + 3, which passes the corner
    // (-1, 1) at a squared distance of 0.5.
    EXPECT_FLOAT_EQ(SqrDistLineBox(c, {0, 3, 2}, {1, 1, 0}, h, &t), 1.0f + 0.5f);  // z face, then corner (-1, 1)
    // No direction: the point-box distance of the origin, t = 0.
    t = -1;
    EXPECT_FLOAT_EQ(SqrDistLineBox(c, {3, 0, 0}, {0, 0, 0}, h, &t), 4.0f);
    EXPECT_EQ(t, 0.0f);
}

TEST(DistanceQueries, PinnedSegmentAndTriangleAnswers)
{
    // Crossing segments, parallel segments side by side at distance 2.
    EXPECT_NEAR(SqrDistSegmentSegment({-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}), 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(SqrDistSegmentSegment({0, 0, 0}, {3, 0, 0}, {1, 2, 0}, {4, 2, 0}), 4.0f);
    // The second segment of the line above, run backwards from its far end: reversed parallel
    // directions must give the same 4.
    EXPECT_FLOAT_EQ(SqrDistSegmentSegmentParams({0, 0, 0}, {3, 0, 0}, {4, 2, 0}, {-3, 0, 0}), 4.0f);
    // Segments of length 0.001 take the parallel branch and still answer sensibly.
    const float tiny = SqrDistSegmentSegmentParams({0, 0, 0}, {0.001f, 0, 0}, {0, 1, 0}, {0, 0.001f, 0});
    EXPECT_NEAR(tiny, 1.0f, 1e-5f);

    const Vector3 v0(0, 0, 0), v1(2, 0, 0), v2(0, 2, 0);
    // Piercing segment: exactly 0 with the piercing point's parameters; about 0 without them.
    float r = -1, s = -1, t = -1;
    EXPECT_EQ(SqrDistSegmentTriangleParams({0.5f, 0.5f, -1}, {0.5f, 0.5f, 3}, v0, v1 - v0, v2 - v0, &r, &s, &t), 0.0f);
    // The segment rises from z = -1 to 3 and meets the plane after 1 of 4 units, so r = 0.25; the
    // point (0.5, 0.5) is a quarter of each edge of length 2.
    EXPECT_NEAR(r, 0.25f, 1e-6f);
    EXPECT_NEAR(s, 0.25f, 1e-6f);
    EXPECT_NEAR(t, 0.25f, 1e-6f);
    EXPECT_NEAR(SqrDistSegmentTriangle({0.5f, 0.5f, -1}, {0.5f, 0.5f, 3}, v0, v1, v2), 0.0f, 1e-5f);
    // In the triangle's plane, outside it: the distance to the nearest edge.
    EXPECT_FLOAT_EQ(SqrDistSegmentTriangle({3, 0.5f, 0}, {3, 1.5f, 0}, v0, v1, v2), 1.25f);
    // The segment runs parallel to the edge on y = 0, at distance 2. The parameter outputs can be
    // left out.
    EXPECT_FLOAT_EQ(SqrDistSegmentTriangleParams({0.5f, -2, 0}, {1.5f, -2, 0}, v0, v1 - v0, v2 - v0), 4.0f);

    // A triangle with two equal vertices answers the largest float for every point.
    for (const Vector3& p : {Vector3(0, 0, 0), Vector3(1, 2, 3), Vector3(-5, 0, 1)}) {
        // Repeating v1 leaves no area to project on, and callers get the marker value even for
        // points close to the remaining edge.
        EXPECT_EQ(SqrDistPointTriangle(p, v0, v1, v1), kDistDegenerate);
        EXPECT_EQ(SqrDistPointTriangleParams(p, v1, {0, 0, 0}, {0, 0, 0}), kDistDegenerate);
    }
    // A zero-length segment is a point.
    EXPECT_FLOAT_EQ(SqrDistSegmentTriangleParams({0.5f, 0.5f, 2}, {0.5f, 0.5f, 2}, v0, v1 - v0, v2 - v0), 4.0f);
    EXPECT_FLOAT_EQ(SqrDistSegmentTriangle({0.5f, 0.5f, 2}, {0.5f, 0.5f, 2}, v0, v1, v2), 4.0f);
}

}  // namespace
}  // namespace Zint
