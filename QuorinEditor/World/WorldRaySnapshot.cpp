/*
 * Gathers the world-space triangles that light rays test on the indexed brushes, and answers
 * nearest-hit rays from them. Build lists the triangles in rank order and cuts them into runs,
 * from which a triangle index leads back to brush, part and face; then it makes the block table,
 * the neighbour lists and the tree, which need those lists complete. Run sends a ray through the
 * tree with Counts as its filter, so that brush state is asked live. It then uses the neighbour
 * data to see whether another brush could hold a hit too close to call, and leaves such rays to
 * the brush index.
 */
#include "World/WorldRaySnapshot.h"

#include "World/ObjectClass.h"
#include "World/WorldKinds.h"
#include "World/WorldParts.h"

#include <xmmintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace Zint {

namespace {

// How far inside its cells a hit must lie for every segment through it to reach them: many times the
// rounding of the separating-axis tests on segments as long as kMaxReach.
float CellMargin(const Box3& cells)
{
    float extent = 0.0f;
    for (int axis = 0; axis < 3; ++axis)
        extent = std::max({extent, std::fabs(cells.min[axis]), std::fabs(cells.max[axis])});
    // At a kMaxReach of 1e7 the first term is 4 units; cells whose bounds reach out to 10000 add
    // 0.1, so the margin is 4.1.
    return 4e-7f * RaySnapshot::kMaxReach + 1e-5f * extent;
}

} // namespace

// Takes the lowest cell's min and the highest cell's max as the box of the whole range, then pulls
// each side in by the margin. An empty result is a valid answer: no point is then known to be
// deep, and Counts asks the quadtree instead.
Box3 RaySnapshot::DeepInsideCells(const QuadTree& tree, const QuadTreeData& data)
{
    Box3 deep;
    deep.SetEmpty();
    const int grid = tree.GetGrid();
    // Checked before GetNode, since the node index is row * grid + column and a cell outside the
    // grid would give a wrong or invalid one.
    if (data.m_CellMinX < 0 || data.m_CellMinZ < 0 || data.m_CellMaxX >= grid || data.m_CellMaxZ >= grid ||
        data.m_CellMinX > data.m_CellMaxX || data.m_CellMinZ > data.m_CellMaxZ)
        return deep;
    const Box3 cells(tree.GetNode(data.m_CellMinZ * grid + data.m_CellMinX).box.min,
                     tree.GetNode(data.m_CellMaxZ * grid + data.m_CellMaxX).box.max);
    const float g = CellMargin(cells);
    // Height counts as well as the two grid axes. Cells from 0 to 8 with a margin of 4.1 would
    // leave 4.1 to 3.9, which is no box. The negated test also turns away bounds that are not
    // numbers.
    for (int axis = 0; axis < 3; ++axis)
        if (!(cells.min[axis] + g < cells.max[axis] - g))
            return deep;
    return Box3(cells.min + Vector3(g, g, g), cells.max - Vector3(g, g, g));
}

namespace {

// A box grown by the margin and by far more than the rounding of the corners it bounds, yet less than
// the brush index grows its nodes.
Box3 Grown(const Box3& box, float margin)
{
    // Starting at 1 keeps the growth at 4e-6 or more for boxes close to the origin; a box reaching
    // out to 1000 grows by 0.004 on top of the margin.
    float extent = 1.0f;
    for (int axis = 0; axis < 3; ++axis)
        extent = std::max({extent, std::fabs(box.min[axis]), std::fabs(box.max[axis])});
    const float g = margin + 4e-6f * extent;
    return Box3(box.min - Vector3(g, g, g), box.max + Vector3(g, g, g));
}

// The grid column (or row) of a coordinate, the outer ones taking all beyond; monotonic in the coordinate.
int GridCell(float v, float origin, float scale)
{
    const float at = (v - origin) * scale;
    // The limits are compared as floats before the cast, so a far coordinate cannot overflow the
    // int. With origin 0 and scale 0.5, 10 falls in cell 5, 40 is held at cell 15 and -3 at cell
    // 0; a value that is not a number also gives 0.
    return at >= float(RaySnapshot::kGridSide) ? RaySnapshot::kGridSide - 1 : at > 0.0f ? int(at) : 0;
}

// Sides included; a coordinate that is not a number is inside nothing.
bool Inside(const Vector3& p, const Box3& box)
{
    static_assert(sizeof(Box3) == 6 * sizeof(float), "a box is its six bounds, lowest first");
    const float* bounds = &box.min.x;
    const __m128 q = _mm_setr_ps(p.x, p.y, p.z, 0.0f);
    const __m128 lo = _mm_loadu_ps(bounds);   // the lowest x, y and z, then the highest x
    // Loading from the third float ends exactly at the sixth, where a load from the fourth would
    // read past the box. The shuffle then moves the highest x, y and z into the first three lanes.
    const __m128 high = _mm_loadu_ps(bounds + 2);
    const __m128 hi = _mm_shuffle_ps(high, high, _MM_SHUFFLE(3, 3, 2, 1));
    // The fourth lane holds leftovers of the loads, so its bit is masked off.
    return (_mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(q, lo), _mm_cmple_ps(q, hi))) & 7) == 7;
}

} // namespace

std::unique_ptr<RaySnapshot> RaySnapshot::Build(const RayQueryIndex& index, const QuadTree& tree,
                                               const BrushRayChanges& brushChanges)
{
    if (!tree.IsBuilt() || index.GetEntryCount() == 0)
        return nullptr;
    std::vector<const RayQueryIndex::Entry*> entries;
    for (const RayQueryIndex::Entry& e : index.GetEntries())
        entries.push_back(&e);
    std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->rank < b->rank; });

    auto snapshot = std::make_unique<RaySnapshot>();
    // Both counts are taken before any brush is read, so a change counted from here on makes
    // IsCurrent false.
    snapshot->m_Changes = tree.GetChangeCount();
    snapshot->m_BrushChangeCount = &brushChanges;
    snapshot->m_BrushChanges = brushChanges.load(std::memory_order_relaxed);
    std::vector<BrushRayTriangle> triangles;
    // Entries that get no slot below keep ~0u, which OtherBoxNearAlongRay passes over.
    snapshot->m_SlotOfEntry.assign(entries.size(), ~0u);
    for (const RayQueryIndex::Entry* e : entries) {
        // A brush entry has its light-ray mask bit and box from its construction on: without them none
        // of its hits counts, and it is left out.
        if (!(e->data->m_FlagMask & 1u) || !e->data->m_WorldAABB)
            continue;
        // The brush's triangles are appended to the shared list, so its own begin at this index. A
        // brush that adds none takes no slot.
        const size_t first = triangles.size();
        e->brush->GetLightRayTriangles(triangles);
        if (triangles.size() == first)
            continue;
        const uint32_t slot = uint32_t(snapshot->m_Brushes.size());
        if (e->rank < entries.size())
            snapshot->m_SlotOfEntry[e->rank] = slot;
        Brush brush;
        brush.box = *e->data->m_WorldAABB;
        brush.data = e->data;
        brush.object = e->object;
        brush.brush = e->brush;
        brush.deep = DeepInsideCells(tree, *e->data);
        if (triangles.size() > WideRayTree::kMaxTriangles)
            return nullptr;
        // A new run starts with the brush, with a change of part or alpha test, or where the faces
        // skip. Faces 0, 1, 2, 5, 6 of one part from triangle 100 on give two runs: triangle 100
        // with face 0 and triangle 103 with face 5, because face 3 was expected there.
        std::vector<FaceRun>& runs = snapshot->m_Runs;
        uint32_t parts = 0;
        for (size_t i = first; i < triangles.size(); ++i) {
            const BrushRayTriangle& t = triangles[i];
            const uint32_t part = (t.part & ~kAlphaBit) | (t.alphaTest ? kAlphaBit : 0u);
            parts = std::max(parts, (part & ~kAlphaBit) + 1);
            if (i == first || part != runs.back().part ||
                t.face != runs.back().firstFace + (uint32_t(i) - runs.back().firstTriangle))
                runs.push_back({uint32_t(i), slot, part, t.face});
        }
        // What the hit records read of its parts; a part the brush keeps no such record of has no faces,
        // and its hits ask the brush.
        brush.firstPart = uint32_t(snapshot->m_Parts.size());
        // The highest part index plus one, so that m_Parts can be indexed by part directly; a part
        // in between that gave no triangles still takes a place.
        brush.partCount = parts;
        snapshot->m_Parts.resize(snapshot->m_Parts.size() + parts);
        for (uint32_t part = 0; part < parts; ++part)
            if (!e->brush->GetLightRayPart(part, snapshot->m_Parts[brush.firstPart + part]))
                snapshot->m_Parts[brush.firstPart + part] = BrushRayPart();
        snapshot->m_Brushes.push_back(brush);
    }
    // MakeBlockTable subtracts one from the count and the run search needs a first run, so neither
    // may see an empty list.
    if (triangles.empty())
        return nullptr;
    snapshot->m_TriangleCount = uint32_t(triangles.size());
    snapshot->MakeBlockTable();
    snapshot->m_Index = &index;
    snapshot->FindNeighbours();
    // The tree numbers triangles as this list does, which is what lets m_Runs turn its hits back
    // into faces. The list itself is dropped when Build returns.
    const bool built = snapshot->m_Tree.Build(uint32_t(triangles.size()), [&](uint32_t i, Vector3& a, Vector3& b, Vector3& c) {
        a = triangles[i].corners[0];
        b = triangles[i].corners[1];
        c = triangles[i].corners[2];
    });
    if (!built)
        return nullptr;
    snapshot->m_Brushes.shrink_to_fit();
    snapshot->m_Runs.shrink_to_fit();
    snapshot->m_Parts.shrink_to_fit();
    return snapshot;
}

// Two brushes are neighbours when their boxes, each grown by the margin, meet. In x, 0 to 10 and
// 11.5 to 20 grow to about -1 to 11 and 10.5 to 21, so they are. Each pair is found once, from the
// box that sorts first, and entered in both lists.
void RaySnapshot::FindNeighbours()
{
    // A sweep over the boxes by their lowest x.
    const uint32_t n = uint32_t(m_Brushes.size());
    std::vector<Box3> boxes(n);
    std::vector<uint32_t> order(n);
    for (uint32_t i = 0; i < n; ++i) {
        boxes[i] = Grown(m_Brushes[i].box, kNeighbourMargin);
        m_Brushes[i].nearBox = Grown(m_Brushes[i].box, 0.0f);
        order[i] = i;
    }
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return boxes[a].min.x < boxes[b].min.x || (boxes[a].min.x == boxes[b].min.x && a < b);
    });
    std::vector<std::vector<uint32_t>> near(n);
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t a = order[k];
        if (boxes[a].min.x > boxes[a].max.x)
            continue;
        // The boxes are sorted by lowest x, so the first one starting beyond this box's highest x
        // ends the search: all later ones start there or further on.
        for (uint32_t l = k + 1; l < n && boxes[order[l]].min.x <= boxes[a].max.x; ++l) {
            const uint32_t b = order[l];
            if (boxes[b].max.x < boxes[b].min.x || boxes[a].min.y > boxes[b].max.y ||
                boxes[b].min.y > boxes[a].max.y || boxes[a].min.z > boxes[b].max.z || boxes[b].min.z > boxes[a].max.z)
                continue;
            near[a].push_back(b);
            near[b].push_back(a);
        }
    }
    m_Neighbours.clear();
    for (uint32_t i = 0; i < n; ++i) {
        std::vector<uint32_t>& list = near[i];
        // OtherBoxNear stops at the first neighbour that starts too far along x, which holds only
        // in this order.
        std::sort(list.begin(), list.end(), [&](uint32_t a, uint32_t b) {
            return m_Brushes[a].nearBox.min.x < m_Brushes[b].nearBox.min.x;
        });
        Brush& brush = m_Brushes[i];
        brush.firstNeighbour = uint32_t(m_Neighbours.size());
        brush.neighbourCount = uint32_t(list.size());
        brush.region = boxes[i];
        brush.crowd.SetEmpty();
        float maxX = -INFINITY;
        for (uint32_t j : list) {
            const Box3& box = m_Brushes[j].nearBox;
            // The running maximum never falls, even where the boxes' own highest x does: 5, 20, 8
            // is kept as 5, 20, 20. The search by halves in OtherBoxNear depends on that.
            maxX = std::max(maxX, box.max.x);
            m_Neighbours.push_back({box, maxX});
            // What of the region the neighbour comes within the margin of (the margin is above any
            // reach OtherBoxNear takes through the lists).
            const Box3 near = Grown(box, kNeighbourMargin);
            const Box3 common(Vector3(std::max(near.min.x, brush.region.min.x), std::max(near.min.y, brush.region.min.y),
                                      std::max(near.min.z, brush.region.min.z)),
                              Vector3(std::min(near.max.x, brush.region.max.x), std::min(near.max.y, brush.region.max.y),
                                      std::min(near.max.z, brush.region.max.z)));
            // The crowd is one box around all these overlaps, so it may cover points with no
            // neighbour near. That costs such a point a search but does not change its answer.
            if (!common.IsEmpty())
                brush.crowd.AddBox(common);
        }
        // BuildGrid reads this brush's finished list back from m_Neighbours, so it has to come
        // after the loop above.
        if (list.size() > kGridFrom)
            BuildGrid(brush);
    }
    m_Neighbours.shrink_to_fit();
    m_GridStarts.shrink_to_fit();
    m_GridItems.shrink_to_fit();
}

void RaySnapshot::BuildGrid(Brush& brush)
{
    const Box3 region = Grown(brush.nearBox, kNeighbourMargin);
    const float width = region.max.x - region.min.x, depth = region.max.z - region.min.z;
    // Leaving here keeps gridScaleX at 0, and OtherBoxNear then searches the sorted list instead.
    if (!(width > 0.0f && depth > 0.0f && std::isfinite(width) && std::isfinite(depth)))
        return;
    brush.gridX0 = region.min.x;
    brush.gridZ0 = region.min.z;
    brush.gridScaleX = float(kGridSide) / width;
    brush.gridScaleZ = float(kGridSide) / depth;
    brush.gridFirst = uint32_t(m_GridStarts.size());
    // Each neighbour in the cells its box grown by the margin covers, counted, then placed.
    struct Cells {
        int x0, x1, z0, z1;
    };
    std::vector<Cells> cells(brush.neighbourCount);
    std::vector<uint32_t> counts(size_t(kGridSide) * kGridSide + 1, 0);
    for (uint32_t k = 0; k < brush.neighbourCount; ++k) {
        const Box3& box = m_Neighbours[brush.firstNeighbour + k].box;
        const Vector3 lo = box.min - Vector3(kNeighbourMargin, kNeighbourMargin, kNeighbourMargin);
        const Vector3 hi = box.max + Vector3(kNeighbourMargin, kNeighbourMargin, kNeighbourMargin);
        // A point within the margin of the box lies between lo and hi, and as GridCell is
        // monotonic its cell lies between theirs. This also holds for points beyond the grid,
        // which fall in the outer cells.
        cells[k] = {GridCell(lo.x, brush.gridX0, brush.gridScaleX), GridCell(hi.x, brush.gridX0, brush.gridScaleX),
                    GridCell(lo.z, brush.gridZ0, brush.gridScaleZ), GridCell(hi.z, brush.gridZ0, brush.gridScaleZ)};
        for (int z = cells[k].z0; z <= cells[k].z1; ++z)
            for (int x = cells[k].x0; x <= cells[k].x1; ++x)
                ++counts[size_t(z) * kGridSide + size_t(x) + 1];
    }
    // Each cell was counted one place further on, so the sums turn into starts: two boxes in cell
    // 0 and one in cell 2 give 0, 2, 0, 1, then 0, 2, 2, 3. Cell 1 runs from 2 to 2 and is empty.
    for (size_t c = 1; c < counts.size(); ++c)
        counts[c] += counts[c - 1];
    const uint32_t base = uint32_t(m_GridItems.size());
    // Copied before the boxes are placed, because placing them moves each start in counts forward.
    for (uint32_t c : counts)
        m_GridStarts.push_back(base + c);
    m_GridItems.resize(base + counts.back());
    for (uint32_t k = 0; k < brush.neighbourCount; ++k)
        for (int z = cells[k].z0; z <= cells[k].z1; ++z)
            for (int x = cells[k].x0; x <= cells[k].x1; ++x)
                m_GridItems[base + counts[size_t(z) * kGridSide + size_t(x)]++] = m_Neighbours[brush.firstNeighbour + k].box;
}

namespace {

// Compares axis by axis, sides included, so near an edge or corner it takes boxes a little further
// off than reach: 0.9 away in both x and y passes for a reach of 1, at a distance of 1.27. It may
// send a ray to a needless check, but misses no box within reach.
bool Meets(const Vector3& p, float reach, const Box3& box)
{
    return p.x >= box.min.x - reach && p.x <= box.max.x + reach && p.y >= box.min.y - reach &&
           p.y <= box.max.y + reach && p.z >= box.min.z - reach && p.z <= box.max.z + reach;
}

} // namespace

bool RaySnapshot::OtherBoxNear(uint32_t brush, const Vector3& p, float reach, const Vector3& direction) const
{
    // The lists, grids and crowd boxes cover neighbours only up to the margin, so a longer reach
    // cannot be answered from them.
    if (reach > kNeighbourMargin)
        return OtherBoxNearAlongRay(brush, p, reach, direction);
    const Brush& b = m_Brushes[brush];
    if (Inside(p, b.region) && !Inside(p, b.crowd))
        return false;
    if (b.gridScaleX > 0.0f) {
        // Only the neighbours listed in p's cell come within the margin of p.
        const size_t cell = size_t(GridCell(p.z, b.gridZ0, b.gridScaleZ)) * kGridSide +
                            size_t(GridCell(p.x, b.gridX0, b.gridScaleX));
        // The list of a cell ends where the next one starts; the extra entry at the end of each
        // grid serves the last cell.
        const uint32_t* starts = m_GridStarts.data() + b.gridFirst + cell;
        for (uint32_t at = starts[0]; at < starts[1]; ++at)
            if (Meets(p, reach, m_GridItems[at]))
                return true;
        return false;
    }
    // From the first neighbour whose highest x, or that of one before it, comes within reach of p.x (found
    // by halves), to the last whose lowest x does.
    const Neighbour* first = m_Neighbours.data() + b.firstNeighbour;
    const Neighbour* last = first + b.neighbourCount;
    const float to = p.x + reach;
    // With maxima so far of 5, 20, 20, p.x at 12 and a reach of 0.5, the search starts at the
    // second neighbour. The third, whose own box ends at 8, is still looked at, and Meets turns it
    // down.
    first = std::partition_point(first, last, [&](const Neighbour& n) { return n.maxXSoFar + reach < p.x; });
    for (; first != last && first->box.min.x <= to; ++first)
        if (Meets(p, reach, first->box))
            return true;
    return false;
}

__attribute__((noinline)) bool RaySnapshot::OtherBoxNearAlongRay(uint32_t brush, const Vector3& p, float reach,
                                                                 const Vector3& direction) const
{
    // The entries of the brush index's nodes along the stretch of the ray about p.
    bool near = false;
    // The walk starts reach before p and runs for twice that, with best fixed at the full length
    // so that it cuts nothing off. Walk cannot be stopped early; once near is set, the remaining
    // entries are merely passed over.
    m_Index->Walk(p - direction * reach, direction, 2.0f * reach, 2.0f * reach, [&](const RayQueryIndex::Entry& e) {
        if (!near && e.rank < m_SlotOfEntry.size() && m_SlotOfEntry[e.rank] != ~0u && m_SlotOfEntry[e.rank] != brush)
            near = Meets(p, reach, m_Brushes[m_SlotOfEntry[e.rank]].nearBox);
    });
    return near;
}

size_t RaySnapshot::GetEdgeBrushCount() const
{
    // Two opposite corners are enough: if both lie inside the deep box, so does everything between
    // them.
    return size_t(std::count_if(m_Brushes.begin(), m_Brushes.end(),
                                [](const Brush& b) { return !Inside(b.box.min, b.deep) || !Inside(b.box.max, b.deep); }));
}

size_t RaySnapshot::GetMemorySize() const
{
    // Counts capacity rather than size, so room the vectors hold unused is included. The brush
    // index is only pointed to and is left out.
    return sizeof(*this) + m_Brushes.capacity() * sizeof(Brush) + m_Runs.capacity() * sizeof(FaceRun) +
           m_Neighbours.capacity() * sizeof(Neighbour) + m_GridItems.capacity() * sizeof(Box3) +
           m_Parts.capacity() * sizeof(BrushRayPart) +
           (m_BlockRun.capacity() + m_SlotOfEntry.capacity() + m_GridStarts.capacity()) * sizeof(uint32_t) +
           m_Tree.GetMemorySize();
}

// Needs at least one run, the first starting at triangle 0, as Build makes them. For runs starting
// at 0, 10, 25 and 40 and triangle 30, the first step moves to 25, the second turns down 40, and
// the answer is run 2.
uint32_t RaySnapshot::SearchRunOfTriangle(uint32_t triangle) const
{
    // The last run whose first triangle is not past it, by halves without branches.
    const FaceRun* base = m_Runs.data();
    for (size_t n = m_Runs.size(); n > 1;) {
        const size_t half = n / 2;
        base = base[half].firstTriangle <= triangle ? base + half : base;
        n -= half;
    }
    return uint32_t(base - m_Runs.data());
}

void RaySnapshot::MakeBlockTable()
{
    constexpr uint32_t kMaxBlocks = 4096;
    m_BlockShift = 0;
    // Stops at the smallest shift that keeps the table within kMaxBlocks: 10000 triangles shift to
    // 5000, then 2500, so blocks hold 4 triangles and there are 2500 of them.
    while ((m_TriangleCount >> m_BlockShift) >= kMaxBlocks)
        ++m_BlockShift;
    const uint32_t blocks = ((m_TriangleCount - 1) >> m_BlockShift) + 1;
    m_BlockRun.assign(blocks, kMixedBlock);
    for (uint32_t b = 0; b < blocks; ++b) {
        const uint32_t first = b << m_BlockShift;
        const uint32_t last = std::min(m_TriangleCount - 1, first + ((1u << m_BlockShift) - 1));
        const uint32_t run = SearchRunOfTriangle(first);
        // Runs are unbroken stretches of triangles, so when a block's first and last share a run,
        // all those between do too.
        if (run == SearchRunOfTriangle(last))
            m_BlockRun[b] = run;
    }
}

// The tree's filter: true lets a candidate hit stand. It writes the answers about the last brush
// into the query, hence the cast from const; a query therefore serves one ray at a time.
bool RaySnapshot::Counts(const void* user, const WideRayHit& hit)
{
    Query& q = *static_cast<Query*>(const_cast<void*>(user));
    const FaceRun& run = q.snapshot->RunOfTriangle(hit.Triangle);
    const Brush& brush = q.snapshot->m_Brushes[run.brush];
    if (run.brush == q.skipBrush)
        return false;
    if (run.brush != q.lastBrush) {
        // What the quadtree's walk asks of an entry but whether it reaches it, then what RayQuery asks of
        // the brush.
        q.lastBrush = run.brush;
        q.lastReached = -1;
        // The caller's accept comes last, so it is asked only about brushes that passed the other
        // tests.
        q.lastCounts = q.segment->Touches(brush.box) && brush.brush->IsLightRayTestable() && q.acceptBrush(q.accept, brush);
    }
    if (!q.lastCounts)
        return false;
    // Whether the segment reaches the entry's cells is the same for all hits on the brush, so one
    // answer is kept until the brush changes. A hit point in the deep box settles it without
    // asking the quadtree.
    if (q.lastReached < 0) {
        if (Inside(q.walk.Origin + q.walk.Direction * hit.Distance, brush.deep))
            q.lastReached = 1;
        else
            q.lastReached = q.tree->SegmentReachesEntry(*q.segment, *brush.data) ? 1 : 0;
    }
    if (!q.lastReached)
        return false;
    // Asked for each hit, since it depends on the face and the place on it. In a run from triangle
    // 103 with face 5, triangle 104 is face 6.
    return !(run.part & kAlphaBit) || brush.brush->LightRayHitPasses(run.part & ~kAlphaBit,
                                                                     run.firstFace + (hit.Triangle - run.firstTriangle),
                                                                     hit.U, hit.V);
}

RaySnapshot::Answer RaySnapshot::Run(Query& query, const LightRay& ray, const Vector3& direction, float reach,
                                     LightRayHit* out, const Brush*& brush) const
{
    const Vector3 origin = ray.origin;
    WideRayQuery& q = query.walk;
    q.Origin = origin;
    q.Direction = direction;
    q.MaxDist = reach;
    WideRayHit h;
    if (!m_Tree.Closest(q, h))
        return Answer::Missed;
    if (h.Tie)
        return Answer::LeftToIndex;
    const FaceRun& run = RunOfTriangle(h.Triangle);
    // Another brush's counted hit within rounding of this one: a short ray over that stretch finds it.
    const float tol = 1e-5f * (1.0f + h.Distance + std::fabs(origin.x) + std::fabs(origin.y) + std::fabs(origin.z));
    if (OtherBoxNear(run.brush, origin + direction * h.Distance, tol, direction)) {
        const float from = std::max(0.0f, h.Distance - tol);
        // For that hit the second ray runs from 999.97 for 0.06 units. It reuses the query with
        // its filter, now skipping the brush already hit, so anything it finds is another brush's
        // counted hit.
        q.Origin = origin + direction * from;
        q.MaxDist = h.Distance + tol - from;
        query.skipBrush = run.brush;
        query.lastBrush = ~0u;
        WideRayHit other;
        if (m_Tree.Closest(q, other))
            return Answer::LeftToIndex;
    }
    const Brush& b = m_Brushes[run.brush];
    // Set before the record is tried, so brush may be filled in even when the answer is
    // LeftToIndex; callers have to go by the answer.
    brush = &b;
    const uint32_t part = run.part & ~kAlphaBit, face = run.firstFace + (h.Triangle - run.firstTriangle);
    const bool recorded = part < b.partCount && m_Parts[b.firstPart + part].faces
                              ? b.brush->LightRayHitOnPart(ray, direction, reach, m_Parts[b.firstPart + part], face, out)
                              : b.brush->LightRayHitOn(ray, direction, reach, part, face, out);
    return recorded ? Answer::Recorded : Answer::LeftToIndex;
}

} // namespace Zint
