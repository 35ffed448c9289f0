// The plane sets of portal culling: the planes through the eye and each edge of a portal polygon, the
// set of outdoor portal planes that widens to take in each further portal, and the stack of frusta
// along the current portal path. A plane's front (normal . p + d > 0) faces into the frustum.
#pragma once

#include "math/Box3.h"
#include "math/Plane.h"
#include "math/Vector3.h"

#include <memory>
#include <vector>

namespace Zint {

inline constexpr int kMaxPortalPoints = 32;
inline constexpr int kMaxPortalPlanes = 48;

// The plane through the eye and the edge a-b: normal = normalised (b - eye) x (a - eye).
Plane EdgePlane(const Vector3& eye, const Vector3& a, const Vector3& b);

// True when the box lies wholly behind one of the planes.
bool IsBoxOutsidePlanes(const Plane* planes, int count, const Box3& box);

// The planes of the outdoor portals of one area seen from outside, in two buffers of 48.
class PortalPlaneSet {
public:
    void Clear() { m_Count = 0; }
    int GetCount() const { return m_Count; }
    const Plane* GetPlanes() const { return m_Current; }
    // Adds the edge planes of one portal (world points, ordered so that the planes face inwards). When the
    // set holds planes already, an edge plane that faces against an existing plane while the portal lies
    // behind that plane drops both, so the set widens. False, with the set unchanged, for a polygon of
    // fewer than 3 or more than kMaxPortalPoints points or a result past kMaxPortalPlanes.
    bool Add(const Vector3* points, int count, const Vector3& eye);

private:
    Plane m_Buffers[2][kMaxPortalPlanes];
    Plane* m_Current = m_Buffers[0];
    int m_Count = 0;
};

// The frusta along a portal path: planes are pushed and popped by moving the top. A full stack grows into
// a larger array; the old one is kept until the end of the frame, since callers up the path still hold
// planes in it.
class PlaneStack {
public:
    explicit PlaneStack(int capacity = 1024);
    // The k edge planes of the polygon seen from the eye on top of the stack; null when the larger array
    // cannot be had (reported; the stack is unchanged).
    const Plane* Push(const Vector3* points, int k, const Vector3& eye);
    int GetTop() const { return m_Top; }
    void SetTop(int top) { m_Top = top; }
    int GetCapacity() const { return m_Capacity; }
    int GetNumRetired() const { return int(m_Retired.size()); }
    // Frees the retired arrays (end of the frame).
    void FreeRetired() { m_Retired.clear(); }
    // The largest capacity the stack grows to (an allocation past it counts as failed).
    void SetCapacityLimit(int limit) { m_Limit = limit; }

private:
    std::unique_ptr<Plane[]> m_Planes;
    std::vector<std::unique_ptr<Plane[]>> m_Retired;
    int m_Capacity = 0;
    int m_Top = 0;
    int m_Limit = 1 << 22;
};

} // namespace Zint
