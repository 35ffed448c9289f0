// A read-only snapshot of the triangles light rays test on the level's brushes, placed in world space,
// in one wide ray tree, for World::RayQuery's nearest-hit rays. The triangles follow the brushes in the
// quadtree's order (RayQueryIndex::Entry::rank), then part and face, so that of equal distances the
// tree's lowest index is the brush the quadtree sorts first. Which brushes a ray takes is asked live on
// candidate hits (flags, hidden state and the filter may change without the quadtree changing); what
// changes only with the quadtree or the world's count of brush ray changes (BrushRayChanges) is copied: the brushes'
// boxes and the parts their hit records read. PrepareRayQueries builds it; it is current while neither
// count has changed since.
#pragma once

#include "World/WorldKinds.h"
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
    // Brushes with more neighbours than this find those near a hit through a grid of this many cells a side.
    static constexpr uint32_t kGridFrom = 8;
    static constexpr int kGridSide = 16;

    // By brush, what every ray meeting it reads first, in one cache line; then what a hit on it reads.
    struct alignas(64) Brush {
        Box3 box;   // its entry's world box
        // The boxes of the cells its entry is listed in, shrunk by far more than the rounding of the
        // quadtree's segment tests (empty when the cells are not a range within the grid): a ray that
        // meets the brush at a point in there reaches a cell of the entry in the quadtree's walk, in any
        // direction (the margins cover the rounding of the tests' cross products along the cells' sides
        // too). Elsewhere the walk is asked.
        Box3 deep;
        ObjectClass* object = nullptr;
        IWorldBrush* brush = nullptr;

        // Its box grown by the neighbour margin, and the part of that the near boxes of others come
        // within the margin of: a hit point in the first and not in the second has no other brush near.
        Box3 region, crowd;
        QuadTreeData* data = nullptr;
        uint32_t firstPart = 0, partCount = 0;   // its parts in m_Parts, by part index

        Box3 nearBox;   // its box grown by more than the rounding of its corners
        // The brushes whose boxes come near its own (m_Neighbours), by the lowest x of their near boxes.
        uint32_t firstNeighbour = 0, neighbourCount = 0;
        // With many neighbours, a grid over its box in x and z (m_GridStarts from gridFirst, kGridSide by
        // kGridSide cells, row by row in z) lists in each cell the neighbours whose boxes come within the
        // neighbour margin of it; no grid while gridScaleX is 0.
        uint32_t gridFirst = 0;
        float gridX0 = 0.0f, gridZ0 = 0.0f, gridScaleX = 0.0f, gridScaleZ = 0.0f;
    };
    enum class Answer {
        Missed,        // no counted triangle is hit
        Recorded,      // the record of the nearest hit is written
        LeftToIndex,   // the brush index is to answer (below)
    };
    // Null when the index holds no brush or the triangles are too many for one tree.
    // The index and the count of brush ray changes must outlive the snapshot.
    static std::unique_ptr<RaySnapshot> Build(const RayQueryIndex& index, const QuadTree& tree,
                                              const BrushRayChanges& brushChanges);

    // The deep box of an entry, as above.
    static Box3 DeepInsideCells(const QuadTree& tree, const QuadTreeData& data);

    bool IsCurrent(const QuadTree& tree) const
    {
        return tree.GetChangeCount() == m_Changes && m_BrushChangeCount->load(std::memory_order_relaxed) == m_BrushChanges;
    }
    uint32_t GetTriangleCount() const { return m_TriangleCount; }
    size_t GetBrushCount() const { return m_Brushes.size(); }
    // Brushes whose box is not wholly inside their deep box: some of their hits ask the quadtree.
    size_t GetEdgeBrushCount() const;
    size_t GetMemorySize() const;

    // The nearest hit below reach (the direction unit, the segment QuerySegment's of origin to origin +
    // direction * reach) on a brush whose entry is in the ray channel, whose box the segment touches,
    // whose cells it reaches, that is testable and that accept(brush) takes (asked at most once a brush
    // in a row of hits on it), and that passes the brush's alpha test; then its record, the brush's
    // LightRayHitOn of the hit's part and face through the part the snapshot keeps, into out (brush is
    // the one hit). Left to the brush index when another counted triangle lies at exactly the hit's
    // distance, or one of another brush within the rounding of the two ways of computing it (mesh space
    // or world space): the order of such hits is the quadtree's, which the snapshot does not keep; and
    // when the record misses (its mesh-space test at the rounding's edge).
    template <class Accept>
    Answer Trace(const LightRay& ray, const Vector3& direction, float reach, const SegmentLanes& segment,
                 const QuadTree& tree, Accept&& accept, LightRayHit* out, const Brush*& brush) const
    {
        using A = std::remove_reference_t<Accept>;
        Query query(this, segment, tree, &accept,
                    [](const void* a, const Brush& b) { return (*static_cast<A*>(const_cast<void*>(a)))(b); });
        return Run(query, ray, direction, reach, out, brush);
    }

private:
    // Triangles of a brush's part whose faces follow one another: triangle firstTriangle + k is face
    // firstFace + k. The runs follow the triangles.
    struct FaceRun {
        uint32_t firstTriangle;
        uint32_t brush;
        uint32_t part;   // bit 31: the brush's alpha test decides
        uint32_t firstFace;
    };
    static constexpr uint32_t kAlphaBit = 0x80000000u;
    // In m_BlockRun: the block's triangles lie in more than one run.
    static constexpr uint32_t kMixedBlock = ~0u;

    // A neighbour's near box, and the highest x of its near box and of those before it in the brush's list.
    struct Neighbour {
        Box3 box;
        float maxXSoFar;
    };
    // Boxes this near a brush's are its neighbours: no other box comes this near a point of its own.
    static constexpr float kNeighbourMargin = 1.0f;

    struct Query {
        // Built field by field: cleared as a whole first, the query would cost a block store a ray.
        Query(const RaySnapshot* snapshot, const SegmentLanes& segment, const QuadTree& tree, const void* accept,
              bool (*acceptBrush)(const void*, const Brush&))
            : snapshot(snapshot), segment(&segment), tree(&tree), accept(accept), acceptBrush(acceptBrush)
        {
            walk.Filter = &RaySnapshot::Counts;
            walk.User = this;
        }
        Query(const Query&) = delete;
        Query& operator=(const Query&) = delete;

        WideRayQuery walk;   // the tree's query, its user this
        const RaySnapshot* snapshot;
        const SegmentLanes* segment;
        const QuadTree* tree;
        const void* accept;
        bool (*acceptBrush)(const void* accept, const Brush& brush);
        uint32_t skipBrush = ~0u;   // a brush whose triangles do not count
        uint32_t lastBrush = ~0u;   // the brush last asked about and its answers
        bool lastCounts = false;
        int lastReached = -1;       // unknown, no, yes
    };

    Answer Run(Query& query, const LightRay& ray, const Vector3& direction, float reach, LightRayHit* out,
               const Brush*& brush) const;
    // Whether another brush's box comes within reach of the point p of a hit on the brush: only then
    // can a hit of it lie within rounding of that one.
    bool OtherBoxNear(uint32_t brush, const Vector3& p, float reach, const Vector3& direction) const;
    // The same for a reach beyond the neighbours' margin, through the brush index.
    bool OtherBoxNearAlongRay(uint32_t brush, const Vector3& p, float reach, const Vector3& direction) const;
    void FindNeighbours();
    void BuildGrid(Brush& brush);
    static bool Counts(const void* user, const WideRayHit& hit);
    const FaceRun& RunOfTriangle(uint32_t triangle) const
    {
        const uint32_t run = m_BlockRun[triangle >> m_BlockShift];
        return m_Runs[run != kMixedBlock ? run : SearchRunOfTriangle(triangle)];
    }
    uint32_t SearchRunOfTriangle(uint32_t triangle) const;
    void MakeBlockTable();

    std::vector<Brush> m_Brushes;
    std::vector<FaceRun> m_Runs;
    uint32_t m_TriangleCount = 0;
    // By blocks of 2^m_BlockShift triangles, a table small enough to stay in the cache: the run all of the
    // block's triangles lie in, or kMixedBlock.
    std::vector<uint32_t> m_BlockRun;
    uint32_t m_BlockShift = 0;
    std::vector<Neighbour> m_Neighbours;
    // The grids' cells: where each cell's list starts in m_GridItems (one more than the cells, per grid),
    // and the lists, the near boxes of the brush's neighbours.
    std::vector<uint32_t> m_GridStarts;
    std::vector<Box3> m_GridItems;
    std::vector<BrushRayPart> m_Parts;
    std::vector<uint32_t> m_SlotOfEntry;   // by the index's entry rank: the brush, or ~0u
    const RayQueryIndex* m_Index = nullptr;
    WideRayTree m_Tree;
    uint64_t m_Changes = 0, m_BrushChanges = 0;
    const BrushRayChanges* m_BrushChangeCount = nullptr;   // the world's, which outlives the snapshot
};

} // namespace Zint
