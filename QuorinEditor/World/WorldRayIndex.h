// A read-only index of the level's brush entries for World::RayQuery's nearest-hit rays: a bounding
// volume hierarchy over their world boxes, walked nearest node first and no further than the best hit.
// PrepareRayQueries builds it; it is current while the quadtree has not changed since.
#pragma once

#include "Visibility/QuadTree.h"

#include "math/Box3.h"
#include "math/Vector3.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace Zint {

class IWorldBrush;
class ObjectClass;

class RayQueryIndex {
public:
    struct Entry {
        QuadTreeData* data = nullptr;
        ObjectClass* object = nullptr;
        IWorldBrush* brush = nullptr;
        uint32_t rank = 0;   // where the quadtree's cells list it first, row by row
    };

    // Over the brush entries of the tree's channel 0; null when the tree is not built or holds an entry
    // of light-ray mask 1 that is no brush (RayQuery reports those, so it keeps to the quadtree).
    static std::unique_ptr<RayQueryIndex> Build(const QuadTree& tree);

    bool IsCurrent(const QuadTree& tree) const { return tree.GetChangeCount() == m_Changes; }
    size_t GetEntryCount() const { return m_Entries.size(); }
    // In the hierarchy's order; rank gives the quadtree's.
    const std::vector<Entry>& GetEntries() const { return m_Entries; }

    // Visits the entries of every node the ray origin + t direction (unit, t in [0, reach]) may cross
    // before best, nearer nodes first; best may shrink while the walk runs. Every entry whose box the
    // ray meets before best is visited (the nodes are grown by far more than the rounding of the test).
    template <class Visit>
    void Walk(const Vector3& origin, const Vector3& direction, float reach, const float& best, Visit&& visit) const;

private:
    // Inner nodes keep their first child next to them and the second at index; leaves list count
    // entries from index.
    struct Node {
        float min[3];
        uint32_t count;
        float max[3];
        uint32_t index;
    };
    static constexpr int kMaxDepth = 64;

    uint32_t BuildNode(std::vector<Box3>& boxes, uint32_t first, uint32_t count, int depth);
    // Where the ray enters the node (within [0, reach]), or infinity when it misses it.
    static float Enter(const Node& node, const float origin[3], const float inverse[3], float reach)
    {
        float t0 = 0.0f, t1 = reach;
        for (int axis = 0; axis < 3; ++axis) {
            float a = (node.min[axis] - origin[axis]) * inverse[axis];
            float b = (node.max[axis] - origin[axis]) * inverse[axis];
            if (a > b)
                std::swap(a, b);
            t0 = a > t0 ? a : t0;
            t1 = b < t1 ? b : t1;
        }
        return t0 <= t1 ? t0 : INFINITY;
    }

    std::vector<Node> m_Nodes;
    std::vector<Entry> m_Entries;
    uint64_t m_Changes = 0;
};

template <class Visit>
void RayQueryIndex::Walk(const Vector3& origin, const Vector3& direction, float reach, const float& best,
                         Visit&& visit) const
{
    if (m_Nodes.empty())
        return;
    float o[3], inverse[3];
    for (int axis = 0; axis < 3; ++axis) {
        o[axis] = origin[axis];
        // A zero component stands for a tiny one: the slabs stay finite and keep their sides.
        const float d = direction[axis];
        inverse[axis] = 1.0f / (std::fabs(d) < 1e-30f ? std::copysign(1e-30f, d) : d);
    }
    // Far above the rounding of a hit's distance against the box it lies in.
    auto beyond = [&best](float t) { return t > best + 1e-4f * (1.0f + best); };
    struct Pending {
        uint32_t node;
        float t;
    };
    Pending stack[kMaxDepth];
    int top = 0;
    const float rootT = Enter(m_Nodes[0], o, inverse, reach);
    if (rootT == INFINITY)
        return;
    stack[top++] = {0, rootT};
    while (top > 0) {
        const Pending p = stack[--top];
        if (beyond(p.t))
            continue;
        const Node& node = m_Nodes[p.node];
        if (node.count) {
            for (uint32_t i = 0; i < node.count; ++i)
                visit(m_Entries[node.index + i]);
            continue;
        }
        const uint32_t near = p.node + 1, far = node.index;
        float tn = Enter(m_Nodes[near], o, inverse, reach), tf = Enter(m_Nodes[far], o, inverse, reach);
        Pending a{near, tn}, b{far, tf};
        if (tf < tn)
            std::swap(a, b);
        if (b.t != INFINITY)
            stack[top++] = b;
        if (a.t != INFINITY)
            stack[top++] = a;
    }
}

} // namespace Zint
