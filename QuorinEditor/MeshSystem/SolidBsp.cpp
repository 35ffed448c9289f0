/*
 * Stores, loads and queries a tree of planes that divides space into solid and empty parts. Read
 * and Write must agree on the order and size of each field, as the record has no field tags. Read
 * fills the arrays first and then checks the indices that link polygons, nodes and planes.
 * IsPointInside follows those links from node 0, and GetBounds uses the vertices alone.
 */
#include "MeshSystem/SolidBsp.h"

#include "Kernel/Report.h"
#include "MeshSystem/RecordIO.h"
#include "MeshSystem/ZmfOccluder.h"

namespace Zint {

namespace {

void WriteBox(RecordWriter& w, const Box3& box) {
    w.Vec3(box.min);
    w.Vec3(box.max);
}

// Reads a count and sizes the array for it when its elements are all there; a count of 0 or less
// gives an empty array.
template <typename T>
bool ReadCount(RecordReader& in, std::vector<T>& out, size_t elementSize) {
    int32_t n = 0;
    if (!in.I32(n)) return false;
    if (n <= 0) return true;
    // Tested before the resize, so a damaged count cannot cause a huge allocation. It also lets
    // the callers read the elements without testing each result.
    if (!in.HasArray(size_t(n), elementSize)) return false;
    out.resize(size_t(n));
    return true;
}

}  // namespace

void SolidBsp::Clear() {
    // The owner is not part of the record, so it is carried across the reset and survives a reload
    // or a refused one.
    const uint32_t owner = m_Owner;
    *this = SolidBsp();
    m_Owner = owner;
}

void SolidBsp::Write(std::vector<uint8_t>& out) const {
    RecordWriter w(out);
    // The current version is written even for data read from an old record, whose skipBox values
    // Read has already worked out.
    w.U32(kVersion);
    w.I32(int32_t(m_Vertices.size()));
    for (const Vector3& v : m_Vertices) w.Vec3(v);
    w.I32(int32_t(m_Planes.size()));
    for (const BspPlane& p : m_Planes) {
        w.F32(p.a);
        w.F32(p.b);
        w.F32(p.c);
        w.F32(p.d);
    }
    w.I32(int32_t(m_Indices.size()));
    for (uint16_t i : m_Indices) w.U16(i);
    w.I32(int32_t(m_Polys.size()));
    for (const BspPolygon& p : m_Polys) {
        w.U16(p.firstIndex);
        w.U16(p.indexCount);
        w.Vec3(p.normal);
    }
    w.I32(int32_t(m_Nodes.size()));
    for (const BspNode& n : m_Nodes) {
        w.U16(n.front);
        w.U16(n.back);
        w.U16(n.plane);
        w.U8(n.frontEmpty);
        w.U8(n.skipBox);
        WriteBox(w, n.box);
    }
    w.I32(int32_t(m_Leaves.size()));
    for (const BspLeaf& l : m_Leaves) {
        w.U16(l.value[0]);
        w.U16(l.value[1]);
        WriteBox(w, l.box);
    }
}

bool SolidBsp::Read(RecordReader& in) {
    // Needed because ReadCount leaves an array as it is when the count is 0, so old elements would
    // otherwise remain.
    Clear();
    auto refuse = [this](const char* why) {
        LogPrint("WARNING: Bad solid BSP record (%s), skipped\n", why);
        Clear();
        return false;
    };
    uint32_t version = 0;
    if (!in.U32(version)) return refuse("cut off");
    if (version != kVersion && version != kOldVersion) return refuse("version");

    if (!ReadCount(in, m_Vertices, 12)) return refuse("cut off");
    for (Vector3& v : m_Vertices) in.Vec3(v);
    if (!ReadCount(in, m_Planes, 16)) return refuse("cut off");
    for (BspPlane& p : m_Planes) {
        in.F32(p.a);
        in.F32(p.b);
        in.F32(p.c);
        in.F32(p.d);
    }
    if (!ReadCount(in, m_Indices, 2)) return refuse("cut off");
    for (uint16_t& i : m_Indices) in.U16(i);
    if (!ReadCount(in, m_Polys, 16)) return refuse("cut off");
    for (BspPolygon& p : m_Polys) {
        in.U16(p.firstIndex);
        in.U16(p.indexCount);
        in.Vec3(p.normal);
    }
    // The sizes given are those of the record: three 16-bit values, two bytes and six floats make
    // 6 + 2 + 24 = 32.
    if (!ReadCount(in, m_Nodes, 32)) return refuse("cut off");
    for (BspNode& n : m_Nodes) {
        in.U16(n.front);
        in.U16(n.back);
        in.U16(n.plane);
        in.U8(n.frontEmpty);
        in.U8(n.skipBox);
        in.Vec3(n.box.min);
        in.Vec3(n.box.max);
    }
    if (!ReadCount(in, m_Leaves, 28)) return refuse("cut off");
    for (BspLeaf& l : m_Leaves) {
        in.U16(l.value[0]);
        in.U16(l.value[1]);
        in.Vec3(l.box.min);
        in.Vec3(l.box.max);
    }

    for (uint16_t i : m_Indices)
        if (i >= m_Vertices.size()) return refuse("polygon vertex");
    for (const BspPolygon& p : m_Polys)
        if (size_t(p.firstIndex) + p.indexCount > m_Indices.size()) return refuse("polygon indices");
    for (BspNode& n : m_Nodes) {
        if (n.plane >= m_Planes.size()) return refuse("node plane");
        // A child index matters only where that side has a child, so front is ignored when the
        // front is empty, and kSolid at the back is a marker, not an index.
        if (!n.frontEmpty && n.front >= m_Nodes.size()) return refuse("node front child");
        if (n.back != BspNode::kSolid && n.back >= m_Nodes.size()) return refuse("node back child");
        // For old records skipBox is derived: set where the front is empty or where the box is
        // thinner than 0.001 along some axis. A point test against so flat a box would reject
        // nearly everything.
        if (version == kOldVersion) {
            const Vector3 size(n.box.max.x - n.box.min.x, n.box.max.y - n.box.min.y, n.box.max.z - n.box.min.z);
            n.skipBox = n.frontEmpty;
            if (size.x < 0.001f || size.y < 0.001f || size.z < 0.001f) n.skipBox = 1;
        }
    }
    return true;
}

// An empty tree contains no point.
bool SolidBsp::IsPointInside(const Vector3& p) const {
    size_t at = 0;
    // A valid tree is walked root to leaf; a cycle among the children ends after one step per node.
    for (size_t steps = 0; steps < m_Nodes.size(); ++steps) {
        if (at >= m_Nodes.size()) return false;
        const BspNode& n = m_Nodes[at];
        if (n.plane >= m_Planes.size()) return false;
        if (!n.skipBox && !n.box.ContainsPoint(p)) return false;
        const BspPlane& plane = m_Planes[n.plane];
        const float s = plane.a * p.x + plane.b * p.y + plane.c * p.z + plane.d;
        // A point on the plane counts as in front. For the plane 0, 0, 1, -2 a point at z = 5
        // gives 3 and goes to the front, and z = 1 gives -1 and goes to the back.
        if (s >= 0) {
            if (n.frontEmpty) return false;
            at = n.front;
        } else {
            if (n.back == BspNode::kSolid) return true;
            at = n.back;
        }
    }
    return false;
}

Box3 SolidBsp::GetBounds() const { return BoundsOfPoints(m_Vertices); }

}  // namespace Zint
