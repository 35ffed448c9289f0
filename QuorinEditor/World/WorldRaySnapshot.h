// A read-only snapshot of the triangles light rays test on the level's brushes, placed in world space,
// in one wide ray tree, for World::RayQuery's nearest-hit rays. The triangles follow the brushes in the
// quadtree's order (RayQueryIndex::Entry::rank), then part and face, so that of equal distances the
// tree's lowest index is the brush the quadtree sorts first. Which brushes a ray takes is asked live on
// candidate hits (flags, hidden state and the filter may change without the quadtree changing).
// PrepareRayQueries builds it; it is current while the quadtree has not changed since.
#pragma once

#include "World/WorldRayIndex.h"

#include "Collision/WideRayTree.h"
#include "Visibility/SegmentBoxTest.h"

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace Zint {

class RaySnapshot {
public:
    // Rays reaching further than this are left to the brush index (the margins below are set for it).
    static constexpr float kMaxReach = 10000000.0f;

    struct Brush {
        QuadTreeData* data = nullptr;
        ObjectClass* object = nullptr;
        IWorldBrush* brush = nullptr;
        // Its box comes near the edge of its cells or leaves the quadtree's area or heights: a hit counts
        // only where the quadtree's segment walk reaches one of its cells. Otherwise a segment that
        // touches its box reaches them too.
        bool checkCells = false;
    };
    struct Hit {
        const Brush* brush = nullptr;
        uint32_t part = 0, face = 0;
        float t = 0.0f, u = 0.0f, v = 0.0f;
        // Another counted triangle lies at exactly this distance, or one of another brush within the
        // rounding of the two ways of computing it (mesh space or world space): the order of such hits
        // is the quadtree's, which the snapshot does not keep.
        bool tie = false;
    };

    // Null when the index holds no brush or the triangles are too many for one tree.
    static std::unique_ptr<RaySnapshot> Build(const RayQueryIndex& index, const QuadTree& tree);

    bool IsCurrent(const QuadTree& tree) const { return tree.GetChangeCount() == m_Changes; }
    uint32_t GetTriangleCount() const { return uint32_t(m_Triangles.size()); }
    size_t GetBrushCount() const { return m_Brushes.size(); }
    size_t GetCheckedBrushCount() const;
    size_t GetMemorySize() const;

    // The nearest hit below reach (the direction unit, the segment QuerySegment's of origin to origin +
    // direction * reach) on a brush whose entry is in the ray channel, whose box the segment touches,
    // whose cells it reaches, that is testable and that accept(brush) takes (asked at most once a brush
    // in a row of hits on it), and that passes the brush's alpha test.
    template <class Accept>
    bool Closest(const Vector3& origin, const Vector3& direction, float reach, const SegmentLanes& segment,
                 const QuadTree& tree, Accept&& accept, Hit& hit) const
    {
        using A = std::remove_reference_t<Accept>;
        Query query{this, &segment, &tree, &accept, [](const void* a, const Brush& b) {
                        return (*static_cast<A*>(const_cast<void*>(a)))(b);
                    }};
        return Run(query, origin, direction, reach, hit);
    }

private:
    struct Triangle {
        uint32_t brush;
        uint32_t part;   // bit 31: the brush's alpha test decides
        uint32_t face;
    };
    static constexpr uint32_t kAlphaBit = 0x80000000u;

    struct Query {
        const RaySnapshot* snapshot;
        const SegmentLanes* segment;
        const QuadTree* tree;
        const void* accept;
        bool (*acceptBrush)(const void* accept, const Brush& brush);
        uint32_t skipBrush = ~0u;   // a brush whose triangles do not count
        uint32_t lastBrush = ~0u;   // the brush last asked about and its answer
        bool lastCounts = false;
    };

    bool Run(Query& query, const Vector3& origin, const Vector3& direction, float reach, Hit& hit) const;
    static bool Counts(const void* user, const WideRayHit& hit);

    std::vector<Brush> m_Brushes;
    std::vector<Triangle> m_Triangles;
    WideRayTree m_Tree;
    uint64_t m_Changes = 0;
};

} // namespace Zint
