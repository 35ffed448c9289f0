#include "World/WorldRaySnapshot.h"

#include "World/ObjectClass.h"
#include "World/WorldKinds.h"

#include <algorithm>
#include <cmath>

namespace Zint {

namespace {

// How far inside its cells a box must lie for every segment that touches it to reach them: many
// times the rounding of the separating-axis tests on segments as long as kMaxReach.
float CellMargin(const Box3& box)
{
    float extent = 0.0f;
    for (int axis = 0; axis < 3; ++axis)
        extent = std::max({extent, std::fabs(box.min[axis]), std::fabs(box.max[axis])});
    return 8e-7f * RaySnapshot::kMaxReach + 1e-5f * extent;
}

// Whether the entry's box, grown by the margin, lies within the boxes of the cells it is listed in.
bool InsideItsCells(const QuadTree& tree, const QuadTreeData& data)
{
    const Box3* box = data.m_WorldAABB;
    const int grid = tree.GetGrid();
    if (!box || data.m_CellMinX < 0 || data.m_CellMinZ < 0 || data.m_CellMaxX >= grid || data.m_CellMaxZ >= grid ||
        data.m_CellMinX > data.m_CellMaxX || data.m_CellMinZ > data.m_CellMaxZ)
        return false;
    const Box3& low = tree.GetNode(data.m_CellMinZ * grid + data.m_CellMinX).box;
    const Box3& high = tree.GetNode(data.m_CellMaxZ * grid + data.m_CellMaxX).box;
    const float g = CellMargin(*box);
    for (int axis = 0; axis < 3; ++axis)
        if (!(box->min[axis] - g >= low.min[axis] && box->max[axis] + g <= high.max[axis]))
            return false;
    return true;
}

} // namespace

std::unique_ptr<RaySnapshot> RaySnapshot::Build(const RayQueryIndex& index, const QuadTree& tree)
{
    if (!tree.IsBuilt() || index.GetEntryCount() == 0)
        return nullptr;
    std::vector<const RayQueryIndex::Entry*> entries;
    for (const RayQueryIndex::Entry& e : index.GetEntries())
        entries.push_back(&e);
    std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->rank < b->rank; });

    auto snapshot = std::make_unique<RaySnapshot>();
    snapshot->m_Changes = tree.GetChangeCount();
    std::vector<BrushRayTriangle> triangles;
    for (const RayQueryIndex::Entry* e : entries) {
        const size_t first = triangles.size();
        e->brush->GetLightRayTriangles(triangles);
        if (triangles.size() == first)
            continue;
        const uint32_t slot = uint32_t(snapshot->m_Brushes.size());
        snapshot->m_Brushes.push_back({e->data, e->object, e->brush, !InsideItsCells(tree, *e->data)});
        for (size_t i = first; i < triangles.size(); ++i)
            snapshot->m_Triangles.push_back(
                {slot, (triangles[i].part & ~kAlphaBit) | (triangles[i].alphaTest ? kAlphaBit : 0u), triangles[i].face});
        if (triangles.size() > WideRayTree::kMaxTriangles)
            return nullptr;
    }
    if (triangles.empty())
        return nullptr;
    const bool built = snapshot->m_Tree.Build(uint32_t(triangles.size()), [&](uint32_t i, Vector3& a, Vector3& b, Vector3& c) {
        a = triangles[i].corners[0];
        b = triangles[i].corners[1];
        c = triangles[i].corners[2];
    });
    if (!built)
        return nullptr;
    snapshot->m_Brushes.shrink_to_fit();
    snapshot->m_Triangles.shrink_to_fit();
    return snapshot;
}

size_t RaySnapshot::GetCheckedBrushCount() const
{
    return size_t(std::count_if(m_Brushes.begin(), m_Brushes.end(), [](const Brush& b) { return b.checkCells; }));
}

size_t RaySnapshot::GetMemorySize() const
{
    return sizeof(*this) + m_Brushes.capacity() * sizeof(Brush) + m_Triangles.capacity() * sizeof(Triangle) +
           m_Tree.GetMemorySize();
}

bool RaySnapshot::Counts(const void* user, const WideRayHit& hit)
{
    Query& q = *static_cast<Query*>(const_cast<void*>(user));
    const Triangle& tri = q.snapshot->m_Triangles[hit.Triangle];
    const Brush& brush = q.snapshot->m_Brushes[tri.brush];
    if (tri.brush == q.skipBrush)
        return false;
    if (tri.brush != q.lastBrush) {
        // What the quadtree's walk asks of an entry, then what RayQuery asks of the brush.
        const QuadTreeData& data = *brush.data;
        q.lastBrush = tri.brush;
        q.lastCounts = (data.m_FlagMask & 1u) && data.m_WorldAABB && q.segment->Touches(*data.m_WorldAABB) &&
                       (!brush.checkCells || q.tree->SegmentReachesEntry(*q.segment, data)) &&
                       brush.brush->IsLightRayTestable() && q.acceptBrush(q.accept, brush);
    }
    if (!q.lastCounts)
        return false;
    return !(tri.part & kAlphaBit) || brush.brush->LightRayHitPasses(tri.part & ~kAlphaBit, tri.face, hit.U, hit.V);
}

bool RaySnapshot::Run(Query& query, const Vector3& origin, const Vector3& direction, float reach, Hit& hit) const
{
    WideRayQuery q;
    q.Origin = origin;
    q.Direction = direction;
    q.MaxDist = reach;
    q.Culling = false;
    q.Filter = &RaySnapshot::Counts;
    q.User = &query;
    WideRayHit h;
    if (!m_Tree.Closest(q, h))
        return false;
    const Triangle& tri = m_Triangles[h.Triangle];
    hit.brush = &m_Brushes[tri.brush];
    hit.part = tri.part & ~kAlphaBit;
    hit.face = tri.face;
    hit.t = h.Distance;
    hit.u = h.U;
    hit.v = h.V;
    hit.tie = h.Tie;
    if (hit.tie)
        return true;
    // Another brush's counted hit within rounding of this one: a short ray over that stretch finds it.
    const float tol = 1e-5f * (1.0f + h.Distance + std::fabs(origin.x) + std::fabs(origin.y) + std::fabs(origin.z));
    const float from = std::max(0.0f, h.Distance - tol);
    q.Origin = origin + direction * from;
    q.MaxDist = h.Distance + tol - from;
    query.skipBrush = tri.brush;
    query.lastBrush = ~0u;
    WideRayHit other;
    hit.tie = m_Tree.Closest(q, other);
    return true;
}

} // namespace Zint
