/*
 * Stores, saves and loads an occluder mesh and derives its centre, box and polygon planes. Read
 * and Write share one layout: four counts, vertices, edges, corners split into a vertex run and an
 * edge run, polygons, then an optional centre and box. Nothing in the record tells whether those
 * last two are there, so the reading side must ask for the same parts that were written. Plane
 * distances are not stored; Read derives them once the indices are proven in range.
 */
#include "MeshSystem/ZmfOccluder.h"

#include "Kernel/Report.h"
#include "MeshSystem/RecordIO.h"

namespace Zint {

Box3 BoundsOfPoints(const std::vector<Vector3>& points) {
    Box3 box;
    box.min = Vector3(10000000.0f, 10000000.0f, 10000000.0f);
    box.max = Vector3(-10000000.0f, -10000000.0f, -10000000.0f);
    for (const Vector3& p : points) {
        box.min = Vector3(p.x < box.min.x ? p.x : box.min.x, p.y < box.min.y ? p.y : box.min.y,
                          p.z < box.min.z ? p.z : box.min.z);
        box.max = Vector3(p.x > box.max.x ? p.x : box.max.x, p.y > box.max.y ? p.y : box.max.y,
                          p.z > box.max.z ? p.z : box.max.z);
    }
    return box;
}

void ZmfOccluder::Clear() {
    m_Vertices.clear();
    m_Edges.clear();
    m_Corners.clear();
    m_Polys.clear();
    m_Center = Vector3();
    m_Box = Box3();
}

// The mean of the vertices, not the middle of the box: x values 0, 0 and 9 give 3, where the box's
// middle is 4.5. Without vertices the divisor is 1, which avoids dividing by zero.
void ZmfOccluder::ComputeCenter() {
    Vector3 sum;
    for (const Vector3& v : m_Vertices) sum = Vector3(sum.x + v.x, sum.y + v.y, sum.z + v.z);
    const float n = m_Vertices.empty() ? 1.0f : float(m_Vertices.size());
    m_Center = Vector3(sum.x / n, sum.y / n, sum.z / n);
}

void ZmfOccluder::ComputeBounds() { m_Box = BoundsOfPoints(m_Vertices); }

void ZmfOccluder::Write(std::vector<uint8_t>& out, bool writeBox, bool writeCentre) const {
    RecordWriter w(out);
    w.I32(int32_t(m_Vertices.size()));
    w.I32(int32_t(m_Polys.size()));
    w.I32(int32_t(m_Edges.size()));
    w.I32(int32_t(m_Corners.size()));
    // One empty array ends the record after its counts, without centre or box even when asked for.
    // Read stops at the same place on a zero count, which keeps the two in step.
    if (m_Vertices.empty() || m_Polys.empty() || m_Edges.empty() || m_Corners.empty()) return;
    for (const Vector3& v : m_Vertices) w.Vec3(v);
    for (const OccluderEdge& e : m_Edges) {
        w.U16(e.vertex[0]);
        w.U16(e.vertex[1]);
        w.U16(e.extra[0]);
        w.U16(e.extra[1]);
    }
    for (const OccluderCorner& c : m_Corners) w.U16(c.vertex);
    for (const OccluderCorner& c : m_Corners) w.U16(c.edge);
    for (const OccluderPolygon& p : m_Polys) {
        w.U16(p.cornerCount);
        w.U32(p.firstCorner);
        w.Vec3(p.normal);
    }
    if (writeCentre) w.Vec3(m_Center);
    if (writeBox) {
        w.Vec3(m_Box.max);
        w.Vec3(m_Box.min);
    }
}

bool ZmfOccluder::Read(RecordReader& in, bool computeBox, bool readBox, bool readCentre) {
    const Box3 boxBefore = m_Box;  // a record read without its box keeps the one there was
    Clear();
    auto refuse = [this](const char* why) {
        LogPrint("WARNING: Bad occluder record (%s), skipped\n", why);
        Clear();
        return false;
    };
    int32_t v = 0, f = 0, e = 0, c = 0;
    if (!(in.I32(v) && in.I32(f) && in.I32(e) && in.I32(c))) return refuse("cut off");
    if (v <= 0 || f <= 0 || e <= 0 || c <= 0) {
        m_Box = boxBefore;
        return true;
    }
    // Bytes per element: 12 for a vertex, 8 for an edge, 4 for a corner, 18 for a polygon (2 + 4 +
    // 12). Checking before the resizes keeps a huge count from allocating, and lets the array
    // reads below go without result checks.
    if (!in.HasArray(size_t(v), 12) || !in.HasArray(size_t(e), 8) || !in.HasArray(size_t(c), 4) ||
        !in.HasArray(size_t(f), 18) || !in.Has(size_t(v) * 12 + size_t(e) * 8 + size_t(c) * 4 + size_t(f) * 18))
        return refuse("cut off");
    m_Vertices.resize(size_t(v));
    m_Edges.resize(size_t(e));
    m_Corners.resize(size_t(c));
    m_Polys.resize(size_t(f));
    for (Vector3& p : m_Vertices) in.Vec3(p);
    for (OccluderEdge& edge : m_Edges) {
        in.U16(edge.vertex[0]);
        in.U16(edge.vertex[1]);
        in.U16(edge.extra[0]);
        in.U16(edge.extra[1]);
    }
    for (OccluderCorner& corner : m_Corners) in.U16(corner.vertex);
    for (OccluderCorner& corner : m_Corners) in.U16(corner.edge);
    for (OccluderPolygon& p : m_Polys) {
        in.U16(p.cornerCount);
        in.U32(p.firstCorner);
        in.Vec3(p.normal);
    }
    for (const OccluderEdge& edge : m_Edges)
        if (edge.vertex[0] >= m_Vertices.size() || edge.vertex[1] >= m_Vertices.size()) return refuse("edge vertex");
    for (const OccluderCorner& corner : m_Corners) {
        if (corner.vertex >= m_Vertices.size()) return refuse("corner vertex");
        if (corner.edge >= m_Edges.size()) return refuse("corner edge");
    }
    for (OccluderPolygon& p : m_Polys) {
        // firstCorner is tested before the subtraction, which could wrap around otherwise. With 12
        // corners and firstCorner 9, a cornerCount of up to 3 passes.
        if (p.cornerCount == 0 || p.firstCorner >= m_Corners.size() ||
            p.cornerCount > m_Corners.size() - p.firstCorner)
            return refuse("polygon corners");
        // The first corner's vertex fixes the plane: normal (0, 1, 0) through a point with y = 5
        // gives d = -5.
        const Vector3& q = m_Vertices[m_Corners[p.firstCorner].vertex];
        p.d = -(p.normal.x * q.x + p.normal.y * q.y + p.normal.z * q.z);
    }
    if (readCentre) {
        if (!in.Vec3(m_Center)) return refuse("cut off");
    } else {
        ComputeCenter();
    }
    // With both box flags set, the stored box is read first and then replaced by the computed one.
    if (readBox && !(in.Vec3(m_Box.max) && in.Vec3(m_Box.min))) return refuse("cut off");
    if (computeBox)
        ComputeBounds();
    else if (!readBox)
        m_Box = boxBefore;
    return true;
}

}  // namespace Zint
