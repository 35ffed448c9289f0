/*
 * Builds planes through the eye and the edges of portal polygons, and keeps them in two kinds of
 * store. PortalPlaneSet merges the planes of several portals into one set, while PlaneStack piles
 * up a run of planes for each step of a path. Both get their planes from EdgePlane, so the winding
 * of the points decides which way the planes face, and IsBoxOutsidePlanes tests a box against any
 * such run.
 */
#include "World/Render/PortalPlanes.h"

#include "Kernel/Report.h"
#include "Visibility/Camera.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace Zint {

// The order of a and b sets the facing: with the eye at the origin, a = (1,0,0) and b = (0,1,0)
// the normal is (0,0,-1), and swapping them turns it round.
Plane EdgePlane(const Vector3& eye, const Vector3& a, const Vector3& b)
{
    Vector3 n = (b - eye).Cross(a - eye);
    n.Normalize();
    return Plane(n, -n.Dot(eye));
}

// A false answer does not prove the box is inside, as it may lie outside near a corner without
// being wholly behind one plane. With no planes the answer is false.
bool IsBoxOutsidePlanes(const Plane* planes, int count, const Box3& box)
{
    for (int i = 0; i < count; ++i)
        if (!BoxTouchesPlaneSide(planes[i], box))
            return true;
    return false;
}

bool PortalPlaneSet::Add(const Vector3* points, int count, const Vector3& eye)
{
    if (count < 3 || count > kMaxPortalPoints)
        return false;
    Plane edges[kMaxPortalPoints];
    for (int i = 0; i < count; ++i)
        edges[i] = EdgePlane(eye, points[i], points[i + 1 == count ? 0 : i + 1]);
    if (m_Count == 0) {
        m_Current = m_Buffers[0];
        std::copy(edges, edges + count, m_Current);
        m_Count = count;
        return true;
    }
    // One keep bit per existing plane (up to 48, so 64 bits).
    static_assert(kMaxPortalPlanes <= 64);
    uint64_t keep = ~uint64_t(0);
    // The new set is built in the buffer not in use, so the early returns below leave the current
    // set as it was.
    Plane* out = m_Current == m_Buffers[0] ? m_Buffers[1] : m_Buffers[0];
    int n = 0;
    for (int e = 0; e < count; ++e) {
        bool add = true;
        for (int j = 0; j < m_Count; ++j) {
            const uint64_t bit = uint64_t(1) << j;
            // This pair can change nothing more: the existing plane is already dropped and so is
            // the edge.
            if (!(keep & bit) && !add)
                continue;
            const Plane& p = m_Current[j];
            // The first point stands for the whole portal in the test of which side it lies on.
            if (edges[e].normal.Dot(p.normal) < 0.0f && p.Distance(points[0]) < 0.0f) {
                keep &= ~bit;
                add = false;
            }
        }
        if (add) {
            if (n >= kMaxPortalPlanes)
                return false;
            out[n++] = edges[e];
        }
    }
    for (int j = 0; j < m_Count; ++j) {
        if (!(keep & (uint64_t(1) << j)))
            continue;
        if (n >= kMaxPortalPlanes)
            return false;
        out[n++] = m_Current[j];
    }
    m_Current = out;
    m_Count = n;
    return true;
}

PlaneStack::PlaneStack(int capacity) : m_Planes(std::make_unique<Plane[]>(size_t(capacity))), m_Capacity(capacity) {}

const Plane* PlaneStack::Push(const Vector3* points, int k, const Vector3& eye)
{
    if (k <= 0)
        return nullptr;
    if (m_Capacity - m_Top < k) {
        LogPrint("WARNING: Not enough planes stack space for %d new planes", k);
        // With capacity 1024, top 1020 and k 10, the new size is 1044. The sum is made in 64 bits
        // so that it can be compared with the limit without overflowing.
        const int64_t wanted = int64_t(2) * k + m_Capacity;
        std::unique_ptr<Plane[]> grown;
        if (wanted <= m_Limit)
            grown.reset(new (std::nothrow) Plane[size_t(wanted)]);
        if (!grown) {
            LogPrint("WARNING: Failed to allocate planes stack of %d size", int(wanted));
            return nullptr;
        }
        std::copy(m_Planes.get(), m_Planes.get() + m_Top, grown.get());
        // Moving the owner leaves the array at its address, so pointers from earlier pushes remain
        // valid until FreeRetired.
        m_Retired.push_back(std::move(m_Planes));
        m_Planes = std::move(grown);
        m_Capacity = int(wanted);
    }
    Plane* first = m_Planes.get() + m_Top;
    for (int i = 0; i < k; ++i)
        first[i] = EdgePlane(eye, points[i], points[(i + 1) % k]);
    m_Top += k;
    return first;
}

} // namespace Zint
