/*
 * Sorts points and polygons by the side of a plane they lie on, and cuts polygons along planes.
 * Classification and splitting share SignedDistance and the tolerance band of kPlaneTolerance, so
 * they agree on which points count as lying on the plane. Clipping works without the band: it
 * compares plane.Distance with exactly zero, and PolygonClipper repeats that step plane by plane,
 * swapping two buffers. Points are taken as a closed loop, the last one joining the first.
 */
#include "World/Render/PolygonClip.h"

#include "Kernel/Report.h"

#include <cmath>

namespace Zint {
namespace {

// The result is a true distance only for a normal of unit length; a longer or shorter one scales
// it and so changes how wide the tolerance band is.
float SignedDistance(const Vector3& normal, const Vector3& point, const Vector3& planePoint)
{
    return normal.Dot(point - planePoint);
}

// The band includes its limits: with a tolerance of 0.001, a distance of 0.0005 is on the plane,
// 0.002 is in front and -0.002 is behind.
int SideOf(float s)
{
    if (s > kPlaneTolerance)
        return SIDE_FRONT;
    if (s < -kPlaneTolerance)
        return SIDE_BACK;
    return SIDE_ON;
}

// Appends to a split output; false at the limit.
bool Append(Vector3* out, int* count, const Vector3& p)
{
    if (*count >= kMaxSplitPoints)
        return false;
    out[(*count)++] = p;
    return true;
}

} // namespace

int ClassifyPointToPlane(const Vector3& normal, const Vector3& point, const Vector3& planePoint)
{
    return SideOf(SignedDistance(normal, point, planePoint));
}

// Points within the tolerance do not decide the side: distances 0, 2 and 5 give SIDE_FRONT, while
// -1, 0 and 2 give SIDE_SPANNING. With no points the answer is SIDE_ON.
int ClassifyPolygonToPlane(const Vector3& planePoint, const Vector3& normal, const Vector3* points, int count,
                           const Matrix* matrix)
{
    bool front = false, back = false, off = false;
    for (int i = 0; i < count; ++i) {
        const Vector3 p = matrix ? matrix->TransformPoint(points[i]) : points[i];
        const float s = SignedDistance(normal, p, planePoint);
        if (std::fabs(s) > kPlaneTolerance)
            off = true;
        if (s > kPlaneTolerance)
            front = true;
        if (s < -kPlaneTolerance)
            back = true;
    }
    if (!off)
        return SIDE_ON;
    if (!front)
        return SIDE_BACK;
    if (!back)
        return SIDE_FRONT;
    return SIDE_SPANNING;
}

// Walks the edges once, carrying the distance and side of the previous point. A polygon that only
// touches the plane still puts the touching points in both outputs, so a part can come back with
// just one or two points.
bool SplitPolygonByPlane(int* backCount, int* frontCount, const Vector3* points, int count, const Vector3& planePoint,
                         const Vector3& normal, Vector3* front, Vector3* back)
{
    *backCount = 0;
    *frontCount = 0;
    if (count <= 0)
        return false;
    bool fits = true;
    // After the first point that does not fit, further calls add nothing and the loop ends.
    auto put = [&](Vector3* out, int* n, const Vector3& p) { fits = fits && Append(out, n, p); };

    float prevS = SignedDistance(normal, points[0], planePoint);
    int prevSide = SideOf(prevS);
    if (prevSide == SIDE_ON) {
        put(front, frontCount, points[0]);
        put(back, backCount, points[0]);
    } else if (prevSide == SIDE_FRONT) {
        put(front, frontCount, points[0]);
    } else {
        put(back, backCount, points[0]);
    }
    // The extra round with c equal to count handles the edge back to point 0. It may add a
    // crossing, but not point 0 itself, which was stored before the loop.
    for (int c = 1; c <= count && fits; ++c) {
        const bool closing = c == count;
        const Vector3& prev = points[c - 1];
        const Vector3& cur = points[closing ? 0 : c];
        const float s = SignedDistance(normal, cur, planePoint);
        const int side = SideOf(s);
        if (side == SIDE_ON) {
            if (!closing) {
                put(front, frontCount, cur);
                put(back, backCount, cur);
            }
        } else {
            Vector3* own = side == SIDE_FRONT ? front : back;
            int* ownCount = side == SIDE_FRONT ? frontCount : backCount;
            // An edge that starts on the plane needs no crossing point, as its start has already
            // gone to both parts.
            const bool crosses = prevSide != SIDE_ON && prevSide != side;
            if (!crosses) {
                if (!closing)
                    put(own, ownCount, cur);
            } else {
                // With prevS 3 and s -1 the factor is 3 / 4, three quarters of the way to cur. The
                // two distances have opposite signs and both exceed the tolerance, so the divisor
                // cannot be zero.
                const Vector3 hit = prev + (cur - prev) * (prevS / (prevS - s));
                if (side == SIDE_FRONT) {
                    put(back, backCount, hit);
                    put(front, frontCount, hit);
                } else {
                    put(front, frontCount, hit);
                    put(back, backCount, hit);
                }
                if (!closing)
                    put(own, ownCount, cur);
            }
        }
        prevS = s;
        prevSide = side;
    }
    if (!fits) {
        LogPrint("WARNING: Split polygon needs more than %d points; not split", kMaxSplitPoints);
        *backCount = 0;
        *frontCount = 0;
        return false;
    }
    return true;
}

int ClipPolygonByPlane(Vector3* out, int capacity, const Plane& plane, const Vector3* points, int count)
{
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const int j = i + 1 == count ? 0 : i + 1;
        const float e = plane.Distance(points[i]);
        const float f = plane.Distance(points[j]);
        if (e >= 0.0f) {
            if (n >= capacity)
                return -1;
            out[n++] = points[i];
        }
        // A point exactly on the plane makes the product zero; it was kept by the test above and
        // must not be added a second time as a crossing.
        if (e * f < 0.0f) {
            if (n >= capacity)
                return -1;
            // With e = 1 and f = -3 the weights are 0.75 and 0.25, which puts the new point a
            // quarter of the way from i to j.
            out[n++] = points[i] * (f / (f - e)) + points[j] * (-e / (f - e));
        }
    }
    return n;
}

// The result lives in m_A or m_B and lasts until the next call. If everything is clipped away the
// pointer is not null but the count is 0, so callers must look at the count.
const Vector3* PolygonClipper::Clip(const Vector3* points, int count, const Plane* planes, int numPlanes,
                                    int* outCount)
{
    *outCount = 0;
    if (numPlanes <= 0 || count <= 0)
        return nullptr;
    const Vector3* in = points;
    int n = count;
    Vector3* out = m_A;
    for (int i = 0; i < numPlanes; ++i) {
        n = ClipPolygonByPlane(out, kMaxClipPoints, planes[i], in, n);
        // Exactly kMaxClipPoints points are refused too, although the buffer could hold them.
        if (n < 0 || n >= kMaxClipPoints) {
            LogPrint("WARNING: Clipped polygon needs %d points or more; dropped", kMaxClipPoints);
            return nullptr;
        }
        in = out;
        // The next step must write to the other buffer, since it reads the one just filled.
        out = out == m_A ? m_B : m_A;
        if (n == 0)
            break;
    }
    *outCount = n;
    return in;
}

} // namespace Zint
