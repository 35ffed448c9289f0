// The quadtree's queries: frustum and box visibility over the pyramid, segments, boxes and points.
#include "Visibility/Camera.h"
#include "Visibility/QuadTree.h"
#include "Visibility/VisibilityData.h"

#include "Visibility/QuadTreeCheck.h"
#include "Visibility/SegmentBoxTest.h"

#include "Kernel/VisitedSet.h"

#include <algorithm>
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
    static float Distance(const Entry& e, const float* box, const uint8_t* corner)
    {
        return e.nx * box[corner[0]] + e.ny * box[corner[1]] + e.nz * box[corner[2]] + e.d;
    }
    bool Touches(int i, const float* box) const { return !std::signbit(Distance(planes[i], box, planes[i].far)); }
    bool Inside(int i, const float* box) const { return !std::signbit(Distance(planes[i], box, planes[i].near)); }
};

static_assert(sizeof(Box3) == 6 * sizeof(float) && offsetof(Box3, max) == 3 * sizeof(float),
              "FrustumPlanes reads a box as six floats");

const float* BoxFloats(const Box3& box) { return &box.min.x; }

// Planes of mask that the box has wholly outside: -1; else mask less the planes it lies wholly inside.
int ClassifyNode(const FrustumPlanes& planes, const Box3& box, uint32_t mask)
{
    if (mask == 0)
        return 0;
    const float* b = BoxFloats(box);
    for (uint32_t left = mask; left; left &= left - 1) {
        const int i = __builtin_ctz(left);
        if (!planes.Touches(i, b))
            return -1;
        if (planes.Inside(i, b))
            mask &= ~(1u << i);
    }
    return int(mask);
}

bool BoxVisible(const FrustumPlanes& planes, const Box3& box, uint32_t mask)
{
    const float* b = BoxFloats(box);
    for (uint32_t left = mask; left; left &= left - 1)
        if (!planes.Touches(__builtin_ctz(left), b))
            return false;
    return true;
}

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

// Depth first from the root, children in the order (2c, 2r), (2c+1, 2r), (2c+1, 2r+1), (2c, 2r+1).
// nodeTest(node, state) gives -1 to leave the node or the state its children inherit; leafSearch(cell,
// node, state) searches a cell that passed. Nodes without items in the channels are left untested.
template <class NodeTest, class LeafSearch>
void QuadTree::Traverse(NodeTest&& nodeTest, LeafSearch&& leafSearch, unsigned start, unsigned end)
{
    Visit stack[4 * 16];
    int top = 0;
    stack[top++] = {int(m_Levels.size()) - 1, 0, 0, kAllPlanes};
    while (top > 0) {
        const Visit v = stack[--top];
        const Level& level = m_Levels[size_t(v.level)];
        const size_t index = size_t(level.offset + v.r * level.side + v.c);
        const QuadTreeNode& node = m_Nodes[index];
        if (!HasItems(node, start, end))
            continue;
        const int state = nodeTest(node, v.state);
        if (state < 0)
            continue;
        if (v.level == 0) {
            if (!leafSearch(index, node, uint32_t(state)))
                return;
            continue;
        }
        const int l = v.level - 1, c = 2 * v.c, r = 2 * v.r;
        const uint32_t s = uint32_t(state);
        // The children's two rows, fetched while the siblings on the stack are tested.
        const Level& below = m_Levels[size_t(l)];
        const QuadTreeNode* row = &m_Nodes[size_t(below.offset + r * below.side + c)];
        __builtin_prefetch(row);
        __builtin_prefetch(row + below.side);
        stack[top++] = {l, c, r + 1, s};
        stack[top++] = {l, c + 1, r + 1, s};
        stack[top++] = {l, c + 1, r, s};
        stack[top++] = {l, c, r, s};
    }
}

// The visibility queries in three passes over the same walk: the cells that pass nodeTest, then their
// items in cell, channel and list order, then each item (the entry and its box fetched a few items ahead,
// so that the misses on them overlap). The order and the stamps are those of a single walk.
template <class NodeTest, class EntryTest>
int QuadTree::QueryVisible(NodeTest&& nodeTest, EntryTest&& entryTest, QuadTreeResultBuffers& vd, uint32_t mask,
                           int32_t value, unsigned startChannel, unsigned endChannel)
{
    const int32_t stamp = NextStamp();
    if (!QT_CHECK(endChannel <= QT_NODE_DATA_CHANNELS_NUM, "endChannel<=QT_NODE_DATA_CHANNELS_NUM"))
        endChannel = QT_NODE_DATA_CHANNELS_NUM;
    if (!IsBuilt() || startChannel >= endChannel)
        return 0;

    m_LeafScratch.clear();
    Traverse(nodeTest,
             [&](size_t cell, const QuadTreeNode&, uint32_t state) {
                 m_LeafScratch.push_back({uint32_t(cell), state});
                 for (unsigned ch = startChannel; ch < endChannel; ++ch)
                     __builtin_prefetch(&m_Cells[ch][cell]);
                 return true;
             },
             startChannel, endChannel);

    m_ItemScratch.clear();
    const size_t leaves = m_LeafScratch.size();
    for (size_t j = 0; j < leaves; ++j) {
        if (j + 4 < leaves)
            for (unsigned ch = startChannel; ch < endChannel; ++ch)
                __builtin_prefetch(m_Cells[ch][m_LeafScratch[j + 4].cell].begin());
        const uint32_t cell = m_LeafScratch[j].cell;
        for (unsigned ch = startChannel; ch < endChannel; ++ch)
            for (QuadTreeData* data : m_Cells[ch][cell])
                m_ItemScratch.push_back({data, uint32_t(j)});
    }

    constexpr size_t kEntryAhead = 16, kBoxAhead = 8;
    const ItemVisit* items = m_ItemScratch.data();
    const size_t count = m_ItemScratch.size();
    int reported = 0;
    for (size_t i = 0; i < count; ++i) {
        if (i + kEntryAhead < count) {
            const char* ahead = reinterpret_cast<const char*>(items[i + kEntryAhead].data);
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + offsetof(QuadTreeData, m_FlagMask));
        }
        if (i + kBoxAhead < count) {
            const char* box = reinterpret_cast<const char*>(items[i + kBoxAhead].data->m_WorldAABB);
            __builtin_prefetch(box);
            __builtin_prefetch(box + sizeof(Box3) - 1);
        }
        QuadTreeData* data = items[i].data;
        if (data->m_QueryStamp == stamp || !(data->m_VisMask & mask))
            continue;
        data->m_QueryStamp = stamp;
        const Box3* box = data->m_WorldAABB;
        if (!box)
            continue;
        const LeafVisit& leaf = m_LeafScratch[items[i].leaf];
        if (!entryTest(*box, m_Nodes[leaf.cell].box, leaf.state))
            continue;
        vd.Add(data);
        QuadTreeData* linked = data->m_Linked;
        if (linked && (linked->m_VisMask & mask) && linked->m_QueryStamp != stamp) {
            vd.Add(linked);
            linked->m_FrameId = value;
            linked->m_QueryStamp = stamp;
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
    return QueryVisible(
        [&planes](const QuadTreeNode& node, uint32_t planeMask) { return ClassifyNode(planes, node.box, planeMask); },
        [&planes](const Box3& box, const Box3& cell, uint32_t planeMask) {
            // A box meeting the cell needs no test against the planes the cell lies wholly inside.
            const uint32_t planesLeft = box.Intersects(cell) ? planeMask : kAllPlanes;
            return planesLeft == 0 || BoxVisible(planes, box, planesLeft);
        },
        vd, mask, value, startChannel, endChannel);
}

int QuadTree::QueryBoxChannels(const Box3& box, QuadTreeResultBuffers& vd, uint32_t mask, int32_t value,
                               unsigned startChannel, unsigned endChannel)
{
    return QueryVisible([&box](const QuadTreeNode& node, uint32_t) { return node.box.Intersects(box) ? 0 : -1; },
                        [&box](const Box3& entry, const Box3&, uint32_t) { return entry.Intersects(box); }, vd,
                        mask, value, startChannel, endChannel);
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
        for (QuadTreeData* data : m_Cells[channel][cell]) {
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
    for (QuadTreeData* data : Cell(x, z, dataChannel)) {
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
