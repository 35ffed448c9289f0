// The quadtree's queries: frustum and box visibility over the pyramid, segments, boxes and points.
#include "Visibility/Camera.h"
#include "Visibility/QuadTree.h"
#include "Visibility/VisibilityData.h"

#include "Visibility/QuadTreeCheck.h"
#include "Visibility/SegmentBoxTest.h"

#include "Kernel/VisitedSet.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

namespace Zint {

namespace {

constexpr uint32_t kAllPlanes = (1u << Camera::kPlaneCount) - 1u;

// The camera's planes with, for each, the corners of a box that lie farthest along its normal and farthest
// against it, as float offsets into the box (min x, y, z then max x, y, z). The corner is chosen as
// BoxTouchesPlaneSide and BoxInsidePlane choose it, once per query instead of once per box.
struct FrustumPlanes {
    struct Entry {
        float nx, ny, nz, d;
        uint8_t far[3], near[3];
    };
    Entry planes[Camera::kPlaneCount];

    explicit FrustumPlanes(const Plane* from)
    {
        for (int i = 0; i < Camera::kPlaneCount; ++i) {
            const Vector3& n = from[i].normal;
            Entry& e = planes[i];
            e.nx = n.x, e.ny = n.y, e.nz = n.z, e.d = from[i].d;
            const bool neg[3] = {std::signbit(n.x), std::signbit(n.y), std::signbit(n.z)};
            for (int a = 0; a < 3; ++a) {
                e.far[a] = uint8_t(neg[a] ? a : a + 3);
                e.near[a] = uint8_t(neg[a] ? a + 3 : a);
            }
        }
    }
};

static_assert(sizeof(Box3) == 6 * sizeof(float) && offsetof(Box3, max) == 3 * sizeof(float),
              "FrustumPlanes reads a box as six floats");

const float* BoxFloats(const Box3& box) { return &box.min.x; }

// The box test of BoxTouchesPlaneSide for the six planes at once, planes 0 to 3 in one set of lanes
// and 4, 5 in the other: each lane picks the far corner's coordinates by the sign of its normal and sums
// the products in that test's order (n.x x + n.y y + n.z z + d), so that the answers are its own.
class FrustumBoxLanes {
public:
    explicit FrustumBoxLanes(const FrustumPlanes& planes)
    {
        alignas(16) float v[4][8] = {};
        alignas(16) uint32_t neg[3][8] = {};
        for (int i = 0; i < Camera::kPlaneCount; ++i) {
            const FrustumPlanes::Entry& e = planes.planes[i];
            v[0][i] = e.nx, v[1][i] = e.ny, v[2][i] = e.nz, v[3][i] = e.d;
            for (int a = 0; a < 3; ++a)
                neg[a][i] = e.far[a] < 3 ? ~0u : 0u;   // the far corner takes the minimum
        }
        for (int h = 0; h < 2; ++h) {
            m_Nx[h] = _mm_load_ps(&v[0][4 * h]);
            m_Ny[h] = _mm_load_ps(&v[1][4 * h]);
            m_Nz[h] = _mm_load_ps(&v[2][4 * h]);
            m_D[h] = _mm_load_ps(&v[3][4 * h]);
            for (int a = 0; a < 3; ++a)
                m_Min[a][h] = _mm_load_ps(reinterpret_cast<const float*>(&neg[a][4 * h]));
        }
    }
    // The planes (bit i: plane i) that leave the box wholly on their outer side.
    uint32_t OutsidePlanes(const Box3& box) const
    {
        const float* b = BoxFloats(box);
        const __m128 lo = _mm_loadu_ps(b), hi = _mm_loadu_ps(b + 2);   // min x y z, max x; min z, max x y z
        const __m128 x0 = _mm_shuffle_ps(lo, lo, 0x00), x1 = _mm_shuffle_ps(lo, lo, 0xFF);
        const __m128 y0 = _mm_shuffle_ps(lo, lo, 0x55), y1 = _mm_shuffle_ps(hi, hi, 0xAA);
        const __m128 z0 = _mm_shuffle_ps(hi, hi, 0x00), z1 = _mm_shuffle_ps(hi, hi, 0xFF);
        uint32_t outside = 0;
        for (int h = 0; h < 2; ++h) {
            const __m128 x = Pick(m_Min[0][h], x0, x1), y = Pick(m_Min[1][h], y0, y1), z = Pick(m_Min[2][h], z0, z1);
            const __m128 dist = _mm_add_ps(
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(m_Nx[h], x), _mm_mul_ps(m_Ny[h], y)), _mm_mul_ps(m_Nz[h], z)), m_D[h]);
            outside |= uint32_t(_mm_movemask_ps(dist)) << (4 * h);
        }
        return outside;
    }

private:
    static __m128 Pick(__m128 takeMin, __m128 min, __m128 max)
    {
        return _mm_or_ps(_mm_and_ps(takeMin, min), _mm_andnot_ps(takeMin, max));
    }

    __m128 m_Nx[2], m_Ny[2], m_Nz[2], m_D[2];
    __m128 m_Min[3][2];
};

} // namespace

float SegmentEntryDistance(const Vector3& p, const Box3& box)
{
    if (box.ContainsPoint(p)) {
        float best = std::numeric_limits<float>::infinity();
        const float faces[6] = {box.max.x - p.x, box.max.y - p.y, box.max.z - p.z,
                                box.min.x - p.x, box.min.y - p.y, box.min.z - p.z};
        for (float f : faces)
            best = std::min(best, f * f);
        return best;
    }
    return (p - box.GetCenter()).GetSquaredLength();
}

struct QuadTree::Visit {
    int level;
    int c, r;
    uint32_t state;
};

// Inlined into the walks: it runs once per node visited.
[[gnu::always_inline]] inline bool QuadTree::HasItems(const QuadTreeNode& node, unsigned start, unsigned end) const
{
    if (end == start + 1)
        return node.count[start] != 0;
    for (unsigned ch = start; ch < end; ++ch)
        if (node.count[ch])
            return true;
    return false;
}

namespace {

// The frustum's node test over the axis-split node boxes: per plane, the X and Y terms of each column's
// corners and the Z term of each row's, summed as the box test of a plane sums them (so that each node
// gets the answers the box test of its corners gives). A column's (a row's) terms share a line of 16
// floats: the far corner's for planes 0 to 5, two spare, then the near corner's, so that a node is
// classified in four sets of lanes.
class FrustumNodeTable {
public:
    static constexpr size_t kStride = 16;

    FrustumNodeTable(const FrustumPlanes& planes, std::span<const float> columnBounds, std::span<const float> rowBounds,
                     float minY, float maxY, std::vector<float>& scratch)
    {
        const size_t n = columnBounds.size() / 2;
        // Room to align the lines to 16 bytes.
        scratch.resize(2 * n * kStride + 4);
        float* base = scratch.data();
        while (reinterpret_cast<uintptr_t>(base) % 16 != 0)
            ++base;
        m_Columns = base;
        m_Rows = m_Columns + n * kStride;
        // Per lane (plane, far then near): whether the corner takes the maximum on X and on Z, the
        // normal's X and Z and the plane's Y term.
        alignas(16) float nx[16] = {}, nz[16] = {}, yTerm[16] = {}, d[8] = {};
        alignas(16) uint32_t maxX[16] = {}, maxZ[16] = {};
        for (int i = 0; i < Camera::kPlaneCount; ++i) {
            const FrustumPlanes::Entry& e = planes.planes[i];
            d[i] = e.d;
            const bool farMaxX = e.far[0] >= 3, farMaxY = e.far[1] >= 3, farMaxZ = e.far[2] >= 3;
            for (int k = 0; k < 2; ++k) {
                const size_t lane = size_t(8 * k + i);
                const bool takeMaxX = k == 0 ? farMaxX : !farMaxX, takeMaxZ = k == 0 ? farMaxZ : !farMaxZ;
                const bool takeMaxY = k == 0 ? farMaxY : !farMaxY;
                nx[lane] = e.nx, nz[lane] = e.nz;
                yTerm[lane] = e.ny * (takeMaxY ? maxY : minY);
                maxX[lane] = takeMaxX ? ~0u : 0u;
                maxZ[lane] = takeMaxZ ? ~0u : 0u;
            }
        }
        m_D[0] = _mm_load_ps(d);
        m_D[1] = _mm_load_ps(d + 4);
        __m128 nxq[4], nzq[4], yq[4], mx[4], mz[4];
        for (int q = 0; q < 4; ++q) {
            nxq[q] = _mm_load_ps(nx + 4 * q), nzq[q] = _mm_load_ps(nz + 4 * q), yq[q] = _mm_load_ps(yTerm + 4 * q);
            mx[q] = _mm_load_ps(reinterpret_cast<const float*>(maxX + 4 * q));
            mz[q] = _mm_load_ps(reinterpret_cast<const float*>(maxZ + 4 * q));
        }
        for (size_t k = 0; k < n; ++k) {
            const __m128 x0 = _mm_set1_ps(columnBounds[2 * k]), x1 = _mm_set1_ps(columnBounds[2 * k + 1]);
            const __m128 z0 = _mm_set1_ps(rowBounds[2 * k]), z1 = _mm_set1_ps(rowBounds[2 * k + 1]);
            float* column = m_Columns + k * kStride;
            float* row = m_Rows + k * kStride;
            for (int q = 0; q < 4; ++q) {
                _mm_store_ps(column + 4 * q, _mm_add_ps(_mm_mul_ps(nxq[q], Pick(mx[q], x0, x1)), yq[q]));
                _mm_store_ps(row + 4 * q, _mm_mul_ps(nzq[q], Pick(mz[q], z0, z1)));
            }
        }
    }
    // Planes of mask that the node (column, row of the axis-split bounds) has wholly outside: -1; else
    // mask less the planes it lies wholly inside. Without branches on the answers (a walk along the
    // frustum's edge gets them in no order a predictor follows).
    int Classify(size_t column, size_t row, uint32_t mask) const
    {
        const float* c = m_Columns + column * kStride;
        const float* r = m_Rows + row * kStride;
        uint32_t far = 0, near = 0;
        for (int h = 0; h < 2; ++h) {
            const __m128 f = _mm_add_ps(_mm_add_ps(_mm_load_ps(c + 4 * h), _mm_load_ps(r + 4 * h)), m_D[h]);
            const __m128 n = _mm_add_ps(_mm_add_ps(_mm_load_ps(c + 8 + 4 * h), _mm_load_ps(r + 8 + 4 * h)), m_D[h]);
            far |= uint32_t(_mm_movemask_ps(f)) << (4 * h);
            near |= uint32_t(_mm_movemask_ps(n)) << (4 * h);
        }
        return int(mask & near) | -int((far & mask) != 0);
    }

private:
    static __m128 Pick(__m128 takeMax, __m128 min, __m128 max)
    {
        return _mm_or_ps(_mm_and_ps(takeMax, max), _mm_andnot_ps(takeMax, min));
    }

    float* m_Columns = nullptr;
    float* m_Rows = nullptr;
    __m128 m_D[2];
};

// The cells of a block of 2^k x 2^k cells (k up to kWalkBlockLevel) in the walk's order: each pair of
// index bits, finest first, picks the child (0, 0), (1, 0), (1, 1) or (0, 1).
constexpr int kWalkBlockLevel = 3;
struct WalkBlockCell {
    uint8_t dx, dz;
};
constexpr std::array<WalkBlockCell, 64> MakeWalkBlockOrder()
{
    std::array<WalkBlockCell, 64> order{};
    for (int i = 0; i < 64; ++i) {
        int dx = 0, dz = 0;
        for (int k = 0; k < kWalkBlockLevel; ++k) {
            const int low = (i >> (2 * k)) & 1, high = (i >> (2 * k + 1)) & 1;
            dx |= (low ^ high) << k;
            dz |= high << k;
        }
        order[size_t(i)] = {uint8_t(dx), uint8_t(dz)};
    }
    return order;
}
constexpr std::array<WalkBlockCell, 64> g_WalkBlockOrder = MakeWalkBlockOrder();

} // namespace

// Depth first from the root, children in the order (2c, 2r), (2c+1, 2r), (2c+1, 2r+1), (2c, 2r+1).
// nodeTest(level, c, r, node index, state) gives -1 to leave the node or the state its children inherit;
// the cells that pass go to m_LeafScratch with their states (the count is returned; the vector's size is
// its room). Nodes without items in the channels are left. The children of a node are tested when it is
// opened (each test depends on the node and the state it inherits alone), so that only nodes that passed
// go on the stack; a node two levels above the cells is opened down to its sixteen cells at once. The
// tests and the pushes go without branches on their answers: nodeTest runs on every child, whether it
// holds items or its parent was left, and the answers it gives there are dropped.
template <class NodeTest>
size_t QuadTree::Traverse(NodeTest&& nodeTest, unsigned start, unsigned end)
{
    const uint8_t channels = ChannelBits(start, end);
    const uint8_t* occupancy = m_Occupancy.data();
    const int rootLevel = int(m_Levels.size()) - 1;
    const size_t rootIndex = size_t(m_Levels.back().offset);
    constexpr size_t kBlockCells = size_t(1) << (2 * kWalkBlockLevel);
    if (m_LeafScratch.size() < 4 * kBlockCells)
        m_LeafScratch.resize(4 * kBlockCells);
    size_t count = 0;
    if (!(occupancy[rootIndex] & channels))
        return 0;
    const int rootState = nodeTest(rootLevel, 0, 0, rootIndex, kAllPlanes);
    if (rootState < 0)
        return 0;
    if (rootLevel == 0) {
        m_LeafScratch[count++] = {uint32_t(rootIndex), uint32_t(rootState)};
        return count;
    }
    // The state of a child: -1 where it holds no items or its parent was left.
    const auto childState = [&](int level, int c, int r, size_t index, int parent) {
        const int state = nodeTest(level, c, r, index, uint32_t(parent) & kAllPlanes);
        return state | -int(uint32_t((occupancy[index] & channels) == 0) | uint32_t(parent < 0));
    };
    Visit stack[4 * 16];
    int top = 0;
    stack[top++] = {rootLevel, 0, 0, uint32_t(rootState)};
    while (top > 0) {
        // Room for a whole block.
        if (m_LeafScratch.size() < count + kBlockCells)
            m_LeafScratch.resize(2 * m_LeafScratch.size());
        LeafVisit* leaves = m_LeafScratch.data();
        const Visit v = stack[--top];
        if (v.state == 0 && v.level <= kWalkBlockLevel) {
            // Wholly inside: the block's occupied cells in walk order, without tests (and without
            // branches: whether a cell holds items is as often yes as no).
            const int x0 = v.c << v.level, z0 = v.r << v.level;
            const int n = 1 << (2 * v.level);
            for (int i = 0; i < n; ++i) {
                const size_t cell = size_t(z0 + g_WalkBlockOrder[i].dz) * size_t(m_Grid) + size_t(x0 + g_WalkBlockOrder[i].dx);
                leaves[count] = {uint32_t(cell), 0u};
                count += (occupancy[cell] & channels) != 0;
            }
            continue;
        }
        const int l = v.level - 1, c = 2 * v.c, r = 2 * v.r;
        const Level& below = m_Levels[size_t(l)];
        const size_t first = size_t(below.offset + r * below.side + c);
        const size_t index[4] = {first, first + 1, first + size_t(below.side) + 1, first + size_t(below.side)};
        const int cs[4] = {c, c + 1, c + 1, c}, rs[4] = {r, r, r + 1, r + 1};
        int state[4];
        for (int k = 0; k < 4; ++k)
            state[k] = childState(l, cs[k], rs[k], index[k], int(v.state));
        if (l == 0) {
            for (int k = 0; k < 4; ++k) {
                leaves[count] = {uint32_t(index[k]), uint32_t(state[k])};
                count += state[k] >= 0;
            }
            continue;
        }
        if (l == 1) {
            // Each child's four cells, in the order its own opening would give.
            const size_t side = size_t(m_Grid);
            for (int k = 0; k < 4; ++k) {
                const int cc = 2 * cs[k], cr = 2 * rs[k];
                const size_t cell = size_t(cr) * side + size_t(cc);
                const size_t cells[4] = {cell, cell + 1, cell + side + 1, cell + side};
                const int ccs[4] = {cc, cc + 1, cc + 1, cc}, crs[4] = {cr, cr, cr + 1, cr + 1};
                for (int j = 0; j < 4; ++j) {
                    const int cellState = childState(0, ccs[j], crs[j], cells[j], state[k]);
                    leaves[count] = {uint32_t(cells[j]), uint32_t(cellState)};
                    count += cellState >= 0;
                }
            }
            continue;
        }
        for (int k = 3; k >= 0; --k) {
            stack[top] = {l, cs[k], rs[k], uint32_t(state[k])};
            top += state[k] >= 0;
        }
    }
    return count;
}

bool QuadTree::MetBefore(const QuadTreeData& data, uint32_t order, unsigned startChannel, unsigned endChannel) const
{
    const unsigned channel = unsigned(data.m_Channel);
    if (data.m_Tree != this || channel < startChannel || channel >= endChannel)
        return false;
    const int slot = SlotOf(&data);
    return slot >= 0 && m_SlotMet[size_t(slot)] == m_WalkMark && m_SlotOrder[size_t(slot)] < order;
}

// The visibility queries in three passes over the same walk: the cells that pass nodeTest; then the
// listings of those cells in cell, channel and list order, each entry taken at the first listing met
// (marked in the tree's own slot array, so that the entry is not read) and kept when its filed box passes
// entryTest; then the entries kept (fetched a few ahead, so that the misses on them overlap). The order
// in which the entries were met is worked out only for a query that reports a linked entry. The order,
// the tests and what a linked entry does are those of a single walk that marks each entry it meets.
template <class NodeTest, class EntryTest>
int QuadTree::QueryVisible(NodeTest&& nodeTest, EntryTest&& entryTest, QuadTreeResultBuffers& vd, uint32_t mask,
                           int32_t value, unsigned startChannel, unsigned endChannel)
{
    const int32_t stamp = NextStamp();
    if (!QT_CHECK(endChannel <= QT_NODE_DATA_CHANNELS_NUM, "endChannel<=QT_NODE_DATA_CHANNELS_NUM"))
        endChannel = QT_NODE_DATA_CHANNELS_NUM;
    if (!IsBuilt() || startChannel >= endChannel)
        return 0;

    const CellList* lists[QT_NODE_DATA_CHANNELS_NUM] = {};
    const QuadTreeCellEntry* arenas[QT_NODE_DATA_CHANNELS_NUM] = {};
    for (unsigned ch = startChannel; ch < endChannel; ++ch) {
        lists[ch] = m_Cells[ch].data();
        arenas[ch] = m_Arenas[ch].entries.data();
    }
    const size_t leaves = Traverse(nodeTest, startChannel, endChannel);

    // Each entry is kept at most once: room for every slot.
    if (m_ItemScratch.size() < m_Slots.size() + 1)
        m_ItemScratch.resize(m_Slots.size() + 1);
    uint32_t* items = m_ItemScratch.data();
    size_t count = 0;
    const WalkMark walk = NextWalkMark();
    WalkMark* metMarks = m_SlotMet.data();
    QuadTreeData* const* slots = m_Slots.data();
    uint32_t* metOrder = m_SlotOrder.data();
    const size_t spare = m_Slots.size();   // the order array's spare place
    const auto listCell = [&](const QuadTreeCellEntry* at, uint32_t n, uint32_t state) {
        for (const QuadTreeCellEntry& e : std::span(at, n)) {
            // Without branches on whether the entry was met before (often so for a large box) and on
            // its test.
            const uint32_t slot = e.slot;
            const uint32_t fresh = metMarks[slot] != walk;
            metMarks[slot] = walk;
            items[count] = slot;
            count += fresh & uint32_t(entryTest(e, state));
        }
    };
    // The places after the last passing cell hold cells of the grid (of earlier walks, or cell 0), so
    // that the fetches ahead need no bound.
    if (m_LeafScratch.size() < leaves + 4)
        m_LeafScratch.resize(leaves + 4, LeafVisit{0, 0});
    const LeafVisit* leafList = m_LeafScratch.data();
    if (endChannel == startChannel + 1) {
        // One channel: its lists' heads four cells ahead, their listings two ahead.
        const CellList* heads = lists[startChannel];
        const QuadTreeCellEntry* arena = arenas[startChannel];
        for (size_t j = 0; j < leaves; ++j) {
            __builtin_prefetch(&heads[leafList[j + 4].cell]);
            __builtin_prefetch(arena + heads[leafList[j + 2].cell].offset);
            const LeafVisit leaf = leafList[j];
            const CellList list = heads[leaf.cell];
            listCell(arena + list.offset, list.count, leaf.state);
        }
    } else {
        for (size_t j = 0; j < leaves; ++j) {
            if (j + 4 < leaves)
                for (unsigned ch = startChannel; ch < endChannel; ++ch)
                    __builtin_prefetch(&lists[ch][leafList[j + 4].cell]);
            if (j + 2 < leaves)
                for (unsigned ch = startChannel; ch < endChannel; ++ch)
                    __builtin_prefetch(arenas[ch] + lists[ch][leafList[j + 2].cell].offset);
            const LeafVisit leaf = leafList[j];
            for (unsigned ch = startChannel; ch < endChannel; ++ch)
                listCell(arenas[ch] + lists[ch][leaf.cell].offset, lists[ch][leaf.cell].count, leaf.state);
        }
    }

    // The order in which the walk met each entry, for a linked entry's test alone: worked out when
    // first needed, by a second pass over the same listings that marks the entries again.
    bool ordered = false;
    const auto orderMet = [&] {
        const WalkMark again = NextWalkMark();
        WalkMark* marks = m_SlotMet.data();
        uint32_t at = 0;
        for (size_t j = 0; j < leaves; ++j)
            for (unsigned ch = startChannel; ch < endChannel; ++ch) {
                const CellList& list = lists[ch][leafList[j].cell];
                for (const QuadTreeCellEntry& e : std::span(arenas[ch] + list.offset, list.count)) {
                    const uint32_t fresh = marks[e.slot] != again;
                    marks[e.slot] = again;
                    metOrder[fresh ? e.slot : spare] = at;
                    at += fresh;
                }
            }
        ordered = true;
    };

    constexpr size_t kEntryAhead = 8;
    int reported = 0;
    for (size_t i = 0; i < count; ++i) {
        if (i + kEntryAhead < count)
            __builtin_prefetch(slots[items[i + kEntryAhead]]);
        QuadTreeData* data = slots[items[i]];
        if (data->m_QueryStamp == stamp || !(data->m_VisMask & mask))
            continue;
        data->m_QueryStamp = stamp;
        if (!data->m_WorldAABB)
            continue;
        vd.Add(data);
        QuadTreeData* linked = data->m_Linked;
        if (linked && (linked->m_VisMask & mask) && linked->m_QueryStamp != stamp) {
            // Met before in the walk, the linked entry was taken then (and left, or it would be marked).
            linked->m_QueryStamp = stamp;
            if (!ordered)
                orderMet();
            if (!MetBefore(*linked, metOrder[items[i]], startChannel, endChannel)) {
                vd.Add(linked);
                linked->m_FrameId = value;
            }
        }
        data->m_FrameId = value;
        ++reported;
    }
    return reported;
}

int QuadTree::QueryFrustum(Camera& camera, QuadTreeResultBuffers& vd, uint32_t mask, int32_t value,
                           unsigned startChannel, unsigned endChannel)
{
    if (camera.IsViewDirty())
        camera.UpdateView();
    const FrustumPlanes planes(camera.GetPlanes());
    if (!IsBuilt())
        return QueryVisible([](int, int, int, size_t, uint32_t) { return -1; },
                            [](const QuadTreeCellEntry&, uint32_t) { return false; }, vd, mask, value, startChannel,
                            endChannel);
    const Box3& cell = m_Nodes[0].box;
    const FrustumNodeTable table(planes, m_ColumnBounds, m_RowBounds, cell.min.y, cell.max.y, m_PlaneTable);
    const FrustumBoxLanes lanes(planes);
    return QueryVisible(
        [this, &table](int level, int c, int r, size_t, uint32_t planeMask) {
            const size_t first = size_t(m_Levels[size_t(level)].bounds / 2);
            return table.Classify(first + size_t(c), first + size_t(r), planeMask);
        },
        [&lanes](const QuadTreeCellEntry& e, uint32_t planeMask) {
            // A box meeting the cell needs no test against the planes the cell lies wholly inside.
            const uint32_t planesLeft = (e.flags & QuadTreeCellEntry::kMeetsCell) ? planeMask : kAllPlanes;
            return planesLeft == 0 || (lanes.OutsidePlanes(e.box) & planesLeft) == 0;
        },
        vd, mask, value, startChannel, endChannel);
}

int QuadTree::QueryBoxChannels(const Box3& box, QuadTreeResultBuffers& vd, uint32_t mask, int32_t value,
                               unsigned startChannel, unsigned endChannel)
{
    return QueryVisible([this, &box](int, int, int, size_t node, uint32_t) { return m_Nodes[node].box.Intersects(box) ? 0 : -1; },
                        [&box](const QuadTreeCellEntry& e, uint32_t) { return e.box.Intersects(box); }, vd, mask,
                        value, startChannel, endChannel);
}

int QuadTree::QuerySegment(const Vector3& p0, const Vector3& p1, SegmentHit* objectInfo, int maxNumObjects,
                           int32_t value, unsigned dataChannel, uint32_t flags)
{
    if (!QT_CHECK(objectInfo, "objectInfo") || !QT_CHECK(maxNumObjects > 0, "maxNumObjects>0") ||
        !QT_CHECK(dataChannel < QT_NODE_DATA_CHANNELS_NUM, "dataChannel<QT_NODE_DATA_CHANNELS_NUM"))
        return 0;
    if (!IsBuilt())
        return 0;
    // Entries listed in several cells are taken once; the set is the query's own, so segment queries
    // may run on several threads at once.
    thread_local VisitedSet taken;
    taken.Clear();
    const Vector3 w = (p1 - p0) * 0.5f;
    const Vector3 a(std::fabs(w.x), std::fabs(w.y), std::fabs(w.z));
    const Vector3 m = (p0 + p1) * 0.5f;
    const SegmentLanes segment(m, w, a);
    int found = 0;
    // Traverse's walk and order; the four children of a node are tested together when it is opened
    // (each test depends on the segment and the box alone, so the answers are the ones a test at the
    // visit would give).
    const unsigned channel = dataChannel;
    const auto search = [&](size_t cell) {
        for (const QuadTreeCellEntry& entry : Entries(channel, cell)) {
            QuadTreeData* data = m_Slots[entry.slot];
            if (!(data->m_FlagMask & flags))
                continue;
            // An entry already taken would be left whatever its test says: it is not tested again.
            const Box3* box = data->m_WorldAABB;
            if (!box || taken.Contains(data) || !segment.Touches(*box))
                continue;
            taken.Insert(data);
            objectInfo[found++] = {data, value, SegmentEntryDistance(p0, *box)};
            if (found >= maxNumObjects)
                return false;
        }
        return true;
    };
    struct Item {
        int level, c, r;
    };
    Item stack[4 * 16];
    int top = 0;
    const QuadTreeNode& root = m_Nodes[size_t(m_Levels.back().offset)];
    if (HasItems(root, channel, channel + 1) && segment.Touches(root.box))
        stack[top++] = {int(m_Levels.size()) - 1, 0, 0};
    while (top > 0) {
        const Item v = stack[--top];
        if (v.level == 0) {
            if (!search(size_t(v.r) * size_t(m_Levels[0].side) + size_t(v.c)))
                break;
            continue;
        }
        const int l = v.level - 1, c = 2 * v.c, r = 2 * v.r;
        const Level& below = m_Levels[size_t(l)];
        const QuadTreeNode* row = &m_Nodes[size_t(below.offset + r * below.side + c)];
        const QuadTreeNode* children[4] = {row, row + 1, row + below.side + 1, row + below.side};
        const Box3* boxes[4] = {&children[0]->box, &children[1]->box, &children[2]->box, &children[3]->box};
        int pass = segment.TouchesFour(boxes);
        for (int k = 0; k < 4; ++k)
            if (!HasItems(*children[k], channel, channel + 1))
                pass &= ~(1 << k);
        const Item items[4] = {{l, c, r}, {l, c + 1, r}, {l, c + 1, r + 1}, {l, c, r + 1}};
        for (int k = 3; k >= 0; --k)
            if (pass & (1 << k))
                stack[top++] = items[k];
    }
    return found;
}

bool QuadTree::SegmentReachesEntry(const SegmentLanes& segment, const QuadTreeData& data) const
{
    const unsigned channel = unsigned(data.m_Channel);
    if (!IsBuilt() || data.m_Tree != this || channel >= QT_NODE_DATA_CHANNELS_NUM)
        return false;
    // QuerySegment's node tests, on the nodes above the entry's cells only.
    struct Item {
        int level, c, r;
    };
    Item stack[4 * 16];
    int top = 0;
    const int rootLevel = int(m_Levels.size()) - 1;
    const QuadTreeNode& root = m_Nodes[size_t(m_Levels.back().offset)];
    if (HasItems(root, channel, channel + 1) && segment.Touches(root.box))
        stack[top++] = {rootLevel, 0, 0};
    while (top > 0) {
        const Item v = stack[--top];
        if (v.level == 0)
            return true;
        const int l = v.level - 1;
        const Level& below = m_Levels[size_t(l)];
        const int minC = std::max(2 * v.c, data.m_CellMinX >> l), maxC = std::min(2 * v.c + 1, data.m_CellMaxX >> l);
        const int minR = std::max(2 * v.r, data.m_CellMinZ >> l), maxR = std::min(2 * v.r + 1, data.m_CellMaxZ >> l);
        for (int r = minR; r <= maxR; ++r)
            for (int c = minC; c <= maxC; ++c) {
                const QuadTreeNode& node = m_Nodes[size_t(below.offset + r * below.side + c)];
                if (HasItems(node, channel, channel + 1) && segment.Touches(node.box))
                    stack[top++] = {l, c, r};
            }
    }
    return false;
}

template <class Filter>
int QuadTree::QueryCells(const Box3& box, QuadTreeData** out, int limit, unsigned channel, Filter&& filter)
{
    int found = 0;
    ScanCells(box, channel, filter, [&](QuadTreeData* data) {
        out[found++] = data;
        return found < limit;
    });
    return found;
}

int QuadTree::QueryBox(const Box3& box, QuadTreeData** dataArr, int maxObjects, unsigned dataChannel)
{
    if (!QT_CHECK(dataArr, "dataArr") || !QT_CHECK(maxObjects > 0, "MaxObjects>0") ||
        !QT_CHECK(dataChannel < QT_NODE_DATA_CHANNELS_NUM, "dataChannel<QT_NODE_DATA_CHANNELS_NUM"))
        return 0;
    return QueryCells(box, dataArr, maxObjects, dataChannel, [](const QuadTreeData&) { return true; });
}

int QuadTree::QueryBoxByKey(const Box3& box, QuadTreeData** dataArr, int count, unsigned dataChannel, int key)
{
    if (!QT_CHECK(dataArr, "dataArr") ||
        !QT_CHECK(dataChannel < QT_NODE_DATA_CHANNELS_NUM, "dataChannel<QT_NODE_DATA_CHANNELS_NUM"))
        return 0;
    if (count <= 0)
        return 0;
    return QueryCells(box, dataArr, count, dataChannel, [key](const QuadTreeData& d) { return d.m_Key == key; });
}

int QuadTree::QueryBoxByMask(const Box3& box, QuadTreeData** dataArr, int maxObjects, unsigned dataChannel,
                             uint32_t mask)
{
    if (!QT_CHECK(dataArr, "dataArr") || !QT_CHECK(maxObjects > 0, "MaxObjects>0") ||
        !QT_CHECK(dataChannel < QT_NODE_DATA_CHANNELS_NUM, "dataChannel<QT_NODE_DATA_CHANNELS_NUM"))
        return 0;
    return QueryCells(box, dataArr, maxObjects, dataChannel,
                      [mask](const QuadTreeData& d) { return (d.m_FlagMask & mask) != 0; });
}

int QuadTree::QueryPoint(const Vector3& point, QuadTreeData** result, int maxResult, unsigned dataChannel,
                         uint32_t mask)
{
    if (!QT_CHECK(result, "Result") || !QT_CHECK(maxResult > 0, "MaxResult>0") ||
        !QT_CHECK(dataChannel < QT_NODE_DATA_CHANNELS_NUM, "dataChannel<QT_NODE_DATA_CHANNELS_NUM"))
        return 0;
    if (!IsBuilt() || std::isnan(point.x) || std::isnan(point.z))
        return 0;
    const int x = GetCellX(point.x), z = GetCellZ(point.z);
    if (x < 0 || z < 0 || x >= m_Grid || z >= m_Grid)
        return 0;
    int found = 0;
    for (const QuadTreeCellEntry& entry : Entries(dataChannel, CellIndex(x, z))) {
        QuadTreeData* data = m_Slots[entry.slot];
        if (mask != 0xFFFFFFFFu && !(data->m_FlagMask & mask))
            continue;
        if (!data->m_WorldAABB || !data->m_WorldAABB->ContainsPoint(point))
            continue;
        result[found++] = data;
        if (found >= maxResult)
            break;
    }
    return found;
}

} // namespace Zint
