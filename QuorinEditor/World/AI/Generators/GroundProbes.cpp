#include "World/AI/Generators/GroundProbes.h"

#include "World/World.h"
#include "World/WorldKinds.h"

#include "Visibility/QuadTree.h"
#include "Visibility/SegmentBoxTest.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace Zint {

namespace {

// Far more than the rounding of the quadtree's segment-box test can move an edge at this scale.
float Margin(float a, float b, float c, float d)
{
    return 64.0f * FLT_EPSILON * std::max({1.0f, std::fabs(a), std::fabs(b), std::fabs(c), std::fabs(d)});
}

bool WellInside(float v, float lo, float hi)
{
    const float margin = Margin(v, lo, hi, 0.0f);
    return v - lo > margin && hi - v > margin;
}

bool WellOverlapping(float lo, float hi, float boxLo, float boxHi)
{
    const float margin = Margin(lo, hi, boxLo, boxHi);
    return hi - boxLo > margin && boxHi - lo > margin && hi - lo > margin && boxHi - boxLo > margin;
}

} // namespace

void GroundProbes::Restart(World* world)
{
    m_World = world;
    m_Brushes.Restart();
}

GroundProbes::Brush GroundProbes::Lookup(const QuadTreeData* data)
{
    return m_Brushes.Get(data, HashAddress(data), [data] {
        Brush b;
        auto* object = static_cast<ObjectClass*>(data->m_Owner);
        // As the World tells a brush entry.
        if (data->m_Key == 0 && object && object->GetClassID() == OBJ_CLASSID_BRUSH)
            b.brush = dynamic_cast<IWorldBrush*>(object);
        if (b.brush) {
            b.flags = b.brush->GetBrushFlags();
            b.other = b.brush->GetBrushOtherFlags();
            b.hidden = object->IsHidden();
            b.fewSets = b.brush->GetCollisionSetCount() < 2;
        }
        return b;
    });
}

bool GroundProbes::CellEntries(const Vector3& start, const Vector3& end, int& found)
{
    found = 0;
    if (!m_World->HasQuadTree())
        return true;
    // A vertical segment well inside one cell in x and z and well across the tree's height: the walk
    // passes the cell's ancestors and no other node. Also false for NaN.
    if (start.x != end.x || start.z != end.z || std::isnan(start.y) || std::isnan(end.y))
        return false;
    QuadTree& tree = m_World->GetQuadTree();
    const int grid = tree.GetGrid();
    const int x = tree.GetCellX(start.x), z = tree.GetCellZ(start.z);
    if (x < 0 || z < 0 || x >= grid || z >= grid)
        return false;
    const Box3& cell = tree.GetNode(z * grid + x).box;
    if (!WellInside(start.x, cell.min.x, cell.max.x) || !WellInside(start.z, cell.min.z, cell.max.z) ||
        !WellOverlapping(std::min(start.y, end.y), std::max(start.y, end.y), cell.min.y, cell.max.y))
        return false;

    // The cell's entries as the segment query takes them, in list order.
    const Vector3 w = (end - start) * 0.5f;
    const Vector3 a(std::fabs(w.x), std::fabs(w.y), std::fabs(w.z));
    const Vector3 m = (start + end) * 0.5f;
    const SegmentLanes segment(m, w, a);
    for (QuadTreeData* data : tree.GetCellItems(x, z, 0)) {
        if (!(data->m_FlagMask & 1u))
            continue;
        const Box3* box = data->m_WorldAABB;
        if (!box || !segment.Touches(*box))
            continue;
        const float distance = SegmentEntryDistance(start, *box);
        // The World reports an entry that is not a brush; the order of NaN distances is its sort's.
        if (found == kMaxEntries || std::isnan(distance))
            return false;
        const Brush brush = Lookup(data);
        if (!brush.brush)
            return false;
        m_Entries[size_t(found++)] = {data, distance, brush};
    }
    // Nearest first, equal distances in list order: the World's stable sort.
    for (int i = 1; i < found; ++i) {
        const Entry item = m_Entries[size_t(i)];
        int j = i;
        for (; j > 0 && item.distance < m_Entries[size_t(j - 1)].distance; --j)
            m_Entries[size_t(j)] = m_Entries[size_t(j - 1)];
        m_Entries[size_t(j)] = item;
    }
    return true;
}

bool GroundProbes::Query(const Vector3& start, const Vector3& end, Vector3* hit)
{
    World& world = *m_World;
    if ((end - start).GetLength() < 0.0001f)
        return false;
    int n = 0;
    if (!CellEntries(start, end, n))
        return world.SegmentQuery(start, end, hit, 1, true, false, 0);
    ++m_CellAnswers;
    ITerrain& terrain = world.GetTerrain();
    return NearestSegmentHit(
        start, end, n, [&](int i) { return m_Entries[size_t(i)].data->m_WorldAABB; },
        [&](int i, SegmentBrush* b) {
            *b = m_Entries[size_t(i)].brush;
            return true;
        },
        terrain.IsValid() ? &terrain : nullptr, false, 0, hit);
}

} // namespace Zint
