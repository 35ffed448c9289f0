/*
 * Collects the quadtree's channel 0 brush entries once each and arranges them in a binary tree of
 * boxes for walking along a ray. Build gathers entries and boxes in two parallel arrays, and
 * BuildNode reorders both together, so that a leaf can name its entries as a range. Build returns
 * null when the tree isn't built or holds an entry the index can't stand for; RayQueryByEntries
 * then sorts the quadtree's own answers instead.
 */
#include "World/WorldRayIndex.h"

#include "World/ObjectClass.h"
#include "World/WorldKinds.h"

#include <algorithm>
#include <unordered_set>

namespace Zint {

namespace {

constexpr uint32_t kLeafSize = 2;

// How far the nodes are grown past their boxes: the slab test's rounding at the level's scale, many
// times over.
float Growth(const Box3& box)
{
    // Starting at 1 keeps the growth at 1e-5 or more near the origin; a box reaching to 5000 grows
    // by 0.05.
    float extent = 1.0f;
    for (int axis = 0; axis < 3; ++axis)
        extent = std::max({extent, std::fabs(box.min[axis]), std::fabs(box.max[axis])});
    return 1e-5f * extent;
}

} // namespace

std::unique_ptr<RayQueryIndex> RayQueryIndex::Build(const QuadTree& tree)
{
    if (!tree.IsBuilt())
        return nullptr;
    auto index = std::make_unique<RayQueryIndex>();
    index->m_Changes = tree.GetChangeCount();
    std::unordered_set<const QuadTreeData*> seen;
    std::vector<Box3> boxes;
    const int grid = tree.GetGrid();
    for (int z = 0; z < grid; ++z)
        for (int x = 0; x < grid; ++x)
            for (QuadTreeData* data : tree.GetCellItems(x, z, 0)) {
                // An entry can be listed in several cells; only its first meeting counts, which
                // also fixes its rank.
                if (!data->m_WorldAABB || !seen.insert(data).second)
                    continue;
                auto* object = static_cast<ObjectClass*>(data->m_Owner);
                IWorldBrush* brush = data->m_Key == 0 && object && object->GetClassID() == OBJ_CLASSID_BRUSH
                                         ? dynamic_cast<IWorldBrush*>(object)
                                         : nullptr;
                if (!brush) {
                    // Light rays query with mask 1, so an entry without that bit can be left out,
                    // but one that has it and is no brush rules out the index.
                    if (data->m_FlagMask & 1u)
                        return nullptr;
                    continue;
                }
                // A box with NaN in it: the quadtree's order of such entries is its sort's own.
                const Box3& box = *data->m_WorldAABB;
                if (std::isnan(box.min.x + box.min.y + box.min.z + box.max.x + box.max.y + box.max.z))
                    return nullptr;
                // The rank is the order of first meeting. It stays with the entry when BuildNode
                // moves it, and settles ties between equal box distances.
                index->m_Entries.push_back({data, object, brush, uint32_t(index->m_Entries.size())});
                boxes.push_back(box);
            }
    if (!index->m_Entries.empty())
        index->BuildNode(boxes, 0, uint32_t(boxes.size()), 0);
    return index;
}

uint32_t RayQueryIndex::BuildNode(std::vector<Box3>& boxes, uint32_t first, uint32_t count, int depth)
{
    Box3 bounds;
    bounds.SetEmpty();
    for (uint32_t i = first; i < first + count; ++i)
        bounds.AddBox(boxes[i]);
    const float grow = Growth(bounds);
    // Kept as an index, not a reference: the recursive calls push to m_Nodes and may reallocate
    // it.
    const uint32_t at = uint32_t(m_Nodes.size());
    Node node{};
    for (int axis = 0; axis < 3; ++axis) {
        node.min[axis] = bounds.min[axis] - grow;
        node.max[axis] = bounds.max[axis] + grow;
    }
    m_Nodes.push_back(node);
    if (count <= kLeafSize || depth >= kMaxDepth - 2) {
        m_Nodes[at].count = count;
        m_Nodes[at].index = first;
        return at;
    }
    // Halves at the median centre along the widest spread of centres.
    Box3 centres;
    centres.SetEmpty();
    for (uint32_t i = first; i < first + count; ++i)
        centres.AddPoint(boxes[i].GetCenter());
    const Vector3 spread = centres.max - centres.min;
    const int axis = spread.x >= spread.y && spread.x >= spread.z ? 0 : (spread.y >= spread.z ? 1 : 2);
    const uint32_t half = count / 2;
    std::vector<uint32_t> order(count);
    for (uint32_t i = 0; i < count; ++i)
        order[i] = first + i;
    // Comparing min + max, twice the centre, is enough for the order. Ties go by index, so even
    // identical boxes split in halves: 5 become 2 and 3.
    std::nth_element(order.begin(), order.begin() + half, order.end(), [&](uint32_t a, uint32_t b) {
        const float ca = boxes[a].min[axis] + boxes[a].max[axis], cb = boxes[b].min[axis] + boxes[b].max[axis];
        return ca < cb || (ca == cb && a < b);
    });
    std::vector<Box3> sortedBoxes(count);
    std::vector<Entry> sortedEntries(count);
    for (uint32_t i = 0; i < count; ++i) {
        sortedBoxes[i] = boxes[order[i]];
        sortedEntries[i] = m_Entries[order[i]];
    }
    std::copy(sortedBoxes.begin(), sortedBoxes.end(), boxes.begin() + first);
    std::copy(sortedEntries.begin(), sortedEntries.end(), m_Entries.begin() + first);
    // The first child needs no stored index, since it is pushed right after its parent, at at + 1.
    BuildNode(boxes, first, half, depth + 1);
    const uint32_t second = BuildNode(boxes, first + half, count - half, depth + 1);
    m_Nodes[at].index = second;
    return at;
}

} // namespace Zint
