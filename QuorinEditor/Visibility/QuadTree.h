// The level's spatial index of placed objects: a square grid of cells over X and Z with a complete
// quadtree of boxes above it. Objects register through a QuadTreeData entry they own; the tree only
// keeps pointers to the entries.
#pragma once

#include "math/Box3.h"
#include "math/Vector3.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

namespace Zint {

class Camera;
class QuadTree;
class SegmentLanes;
class QuadTreeResultBuffers;

inline constexpr unsigned QT_NODE_DATA_CHANNELS_NUM = 4;

// The entry embedded in a placed object; the object's constructor fills key, masks, owner and box.
// The fields every query reads come first, so that they share a cache line.
struct QuadTreeData {
    int32_t m_Key = 0;              // 0 to 15: result list and QueryBoxByKey
    uint32_t m_VisMask = 0;         // tested by QueryFrustum and QueryBoxChannels
    int32_t m_FrameId = 0;          // the caller's value, written when a visibility query reports it
    int32_t m_QueryStamp = 0;
    const Box3* m_WorldAABB = nullptr;
    QuadTreeData* m_Linked = nullptr;   // reported together with this entry by visibility queries
    uint32_t m_FlagMask = 0;        // tested by QueryBoxByMask, QuerySegment and QueryPoint
    int32_t m_Channel = 0;          // 0 to 3
    void* m_Owner = nullptr;        // the object holding the entry (opaque to the tree)
    QuadTree* m_Tree = nullptr;     // null while in no tree
    int32_t m_CellMinX = 0, m_CellMaxX = 0, m_CellMinZ = 0, m_CellMaxZ = 0;   // clamped cell range
    int32_t m_Slot = -1;            // the tree's number for the entry while it is listed
    int32_t m_ListingAt = -1;       // the tree's guess of the entry's place in its first cell's list
};

// The distance QuerySegment reports for an entry's box seen from p: when p lies in the box, the smallest
// squared distance from p to a face plane, else the squared distance from p to the box centre.
float SegmentEntryDistance(const Vector3& p, const Box3& box);

// One result of QuerySegment.
struct SegmentHit {
    QuadTreeData* data = nullptr;
    int32_t value = 0;
    float distance = 0.0f;   // squared, see QuadTree::QuerySegment
};

// One listing of a cell: the entry's number in its tree and the entry's world box as AddData or
// UpdateData last filed it. The visibility queries test these boxes and read an entry only once its box
// passed.
struct QuadTreeCellEntry {
    Box3 box;
    uint32_t slot;
    uint32_t flags;       // kMeetsCell

    static constexpr uint32_t kMeetsCell = 1;   // the box meets the cell's box (inclusive)
};

// The entries of one cell and channel, in list order.
class QuadTreeCellItems {
public:
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = QuadTreeData*;
        using difference_type = std::ptrdiff_t;
        using pointer = QuadTreeData* const*;
        using reference = QuadTreeData*;
        Iterator() = default;
        Iterator(const QuadTreeCellEntry* at, QuadTreeData* const* slots) : m_At(at), m_Slots(slots) {}
        QuadTreeData* operator*() const { return m_Slots[m_At->slot]; }
        Iterator& operator++()
        {
            ++m_At;
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator old = *this;
            ++m_At;
            return old;
        }
        bool operator==(const Iterator& o) const { return m_At == o.m_At; }

    private:
        const QuadTreeCellEntry* m_At = nullptr;
        QuadTreeData* const* m_Slots = nullptr;
    };

    QuadTreeCellItems() = default;
    QuadTreeCellItems(std::span<const QuadTreeCellEntry> entries, QuadTreeData* const* slots)
        : m_Entries(entries), m_Slots(slots)
    {
    }
    Iterator begin() const { return {m_Entries.data(), m_Slots}; }
    Iterator end() const { return {m_Entries.data() + m_Entries.size(), m_Slots}; }
    size_t size() const { return m_Entries.size(); }
    bool empty() const { return m_Entries.empty(); }
    QuadTreeData* operator[](size_t i) const { return m_Slots[m_Entries[i].slot]; }

private:
    std::span<const QuadTreeCellEntry> m_Entries;
    QuadTreeData* const* m_Slots = nullptr;
};

// One node of the pyramid. Only cells (the bottom level) have item lists; count says how many items the
// cells below the node hold in each channel, so empty regions are skipped without a geometric test.
struct QuadTreeNode {
    Box3 box;
    uint32_t count[QT_NODE_DATA_CHANNELS_NUM] = {};
};

class QuadTree {
public:
    // Grids above this are refused (the cell lists alone would take hundreds of megabytes).
    static constexpr int kMaxGrid = 2048;

    QuadTree() = default;
    ~QuadTree();
    QuadTree(const QuadTree&) = delete;
    QuadTree& operator=(const QuadTree&) = delete;

    // (Re)builds the tree over X in [-width/2, width/2], Z in [-depth/2, depth/2], Y in [minY, maxY] with
    // grid cells a side. A grid that is not a power of two is reported and rounded up. False, with the tree
    // left unbuilt, for a size that is not above 0 or a grid below 1 or above kMaxGrid.
    bool CreateTree(float spaceWidth, float spaceHeight, float minY, float maxY, int grid);
    // Frees the nodes and cell lists without touching the entries (their owners may be gone): entries still
    // listed keep their m_Tree, so callers take every entry out first.
    void Destroy();
    bool IsBuilt() const { return !m_Nodes.empty(); }
    size_t GetNodesMemorySize() const { return m_Nodes.size() * sizeof(QuadTreeNode); }

    int GetGrid() const { return m_Grid; }
    int GetNodeCount() const { return int(m_Nodes.size()); }
    // Nodes in array order: the cells row by row (z * grid + x), then each level up, the root last.
    const QuadTreeNode& GetNode(int index) const { return m_Nodes[size_t(index)]; }
    // The root's box (an empty box while the tree is not built).
    const Box3& GetRootBox() const;
    // Unclamped cell of a coordinate (floor for coordinates down to -100000 cells).
    int GetCellX(float x) const;
    int GetCellZ(float z) const;
    // The items of one cell and channel, in list order (empty outside the grid).
    QuadTreeCellItems GetCellItems(int x, int z, unsigned channel) const;
    // The box the entry is filed with in one cell and channel; null where it is not listed.
    const Box3* GetFiledBox(int x, int z, unsigned channel, const QuadTreeData& data) const;
    // Entries currently in the tree.
    int GetEntryCount() const { return m_EntryCount; }

    // Lists the entry in every cell its world box covers (clamped to the grid). False when it lies outside
    // the tree, and, with a report, for a null entry or box, an entry already in a tree, a channel above 3
    // or an unbuilt tree.
    bool AddData(QuadTreeData* data, unsigned channel);
    // Takes the entry out of every cell of its range and clears m_Tree.
    void RemoveData(QuadTreeData* data);
    // Re-lists an entry whose box changed (or inserts it when it is in no tree), its filed box included:
    // the visibility queries see a box change only through here. True when it is in the tree afterwards;
    // an entry moved wholly outside the grid is taken out.
    bool UpdateData(QuadTreeData* data);
    // Every listed entry's stamp to 0 and the tree's stamp to 1.
    void ResetQueryStamps();
    int32_t GetQueryStamp() const { return m_QueryStamp; }
    // Sets the stamp the next query counts on from (the wrap to 1 after 0xFFFFFFFE can be reached).
    void SetQueryStamp(int32_t stamp) { m_QueryStamp = stamp; }

    // Appends to vd, by key, the entries of channels [startChannel, endChannel) whose m_VisMask shares a
    // bit with mask and whose filed box the camera sees; linked entries come along (not counted). Each reported
    // entry gets m_FrameId = value. Returns the number of primary entries reported.
    int QueryFrustum(Camera& camera, QuadTreeResultBuffers& vd, uint32_t mask, int32_t value,
                     unsigned startChannel, unsigned endChannel);
    // The same with a box (inclusive overlap) instead of the camera.
    int QueryBoxChannels(const Box3& box, QuadTreeResultBuffers& vd, uint32_t mask, int32_t value,
                         unsigned startChannel, unsigned endChannel);
    // Entries of one channel whose box overlaps box (inclusive), at most maxObjects, in cell order.
    int QueryBox(const Box3& box, QuadTreeData** dataArr, int maxObjects, unsigned dataChannel);
    // As QueryBox, only entries whose m_Key equals key.
    int QueryBoxByKey(const Box3& box, QuadTreeData** dataArr, int count, unsigned dataChannel, int key);
    // As QueryBox, only entries whose m_FlagMask shares a bit with mask.
    int QueryBoxByMask(const Box3& box, QuadTreeData** dataArr, int maxObjects, unsigned dataChannel,
                       uint32_t mask);
    // Calls visit(QuadTreeData&) on each entry QueryBoxByMask reports, in its order and without a limit,
    // while the entry is fresh from the walk (no result array is filled); returns how many were visited.
    // The visitor may not change the tree.
    template <class Visit>
    int VisitBoxByMask(const Box3& box, unsigned dataChannel, uint32_t mask, Visit&& visit)
    {
        int found = 0;
        if (dataChannel < QT_NODE_DATA_CHANNELS_NUM)
            ScanCells(box, dataChannel, [mask](const QuadTreeData& d) { return (d.m_FlagMask & mask) != 0; },
                      [&](QuadTreeData* d) {
                          visit(*d);
                          ++found;
                          return true;
                      });
        return found;
    }
    // Entries of one channel whose m_FlagMask shares a bit with flags and whose box the segment p0-p1
    // touches. distance: when p0 lies in the box, the smallest squared distance from p0 to a face plane,
    // else the squared distance from p0 to the box centre.
    int QuerySegment(const Vector3& p0, const Vector3& p1, SegmentHit* objectInfo, int maxNumObjects,
                     int32_t value, unsigned dataChannel, uint32_t flags);
    // Whether QuerySegment's walk with this segment (SegmentLanes of its midpoint, half vector and its
    // absolute value) reaches a cell the listed entry is in; the entry's own box is not tested.
    bool SegmentReachesEntry(const SegmentLanes& segment, const QuadTreeData& data) const;
    // Counts every change of the tree and its entries (built, destroyed, entries added, removed or
    // updated): what is built over the tree is current while the count is the one it was built at.
    uint64_t GetChangeCount() const { return m_Changes; }
    // Entries of the point's cell and one channel whose box contains the point; mask 0xFFFFFFFF takes
    // every entry, another mask only entries whose m_FlagMask shares a bit with it. No stamp is used.
    int QueryPoint(const Vector3& point, QuadTreeData** result, int maxResult, unsigned dataChannel,
                   uint32_t mask);

private:
    struct CellRange {
        int minX, maxX, minZ, maxZ;
        bool operator==(const CellRange&) const = default;
    };
    struct Level {
        int offset;   // index of the level's first node
        int side;     // nodes per side
        int bounds;   // index of the level's first column (and row) in m_ColumnBounds (m_RowBounds)
    };
    struct Visit;

    CellRange RangeOf(const Box3& box) const;
    bool OutsideGrid(const CellRange& r) const;
    CellRange Clamp(const CellRange& r) const;
    // Where the listings of one cell and channel lie in the channel's arena.
    struct CellList {
        uint32_t offset = 0;
        uint32_t count = 0;
        uint32_t capacity = 0;
        uint32_t size() const { return count; }
    };
    // One channel's listings: each cell's in a block of one array, laid out in the walk's order of the
    // cells (so that a query reads them in order) and again whenever enough blocks moved to its end.
    struct Arena {
        std::vector<QuadTreeCellEntry> entries;
        size_t live = 0;    // listings
        size_t moved = 0;   // places taken at the end since the last lay-out
    };
    struct LeafVisit {
        uint32_t cell;
        uint32_t state;
    };

    size_t CellIndex(int x, int z) const { return size_t(z) * size_t(m_Grid) + size_t(x); }
    std::span<QuadTreeCellEntry> Entries(unsigned channel, size_t cell)
    {
        const CellList& list = m_Cells[channel][cell];
        return {m_Arenas[channel].entries.data() + list.offset, list.count};
    }
    std::span<const QuadTreeCellEntry> Entries(unsigned channel, size_t cell) const
    {
        const CellList& list = m_Cells[channel][cell];
        return {m_Arenas[channel].entries.data() + list.offset, list.count};
    }
    // Adds the listing at the end of the cell's list; returns its place in the list.
    uint32_t Append(unsigned channel, size_t cell, const QuadTreeCellEntry& entry);
    // Removes the last listing of the slot, keeping the order of the rest; false when absent.
    bool EraseListing(unsigned channel, size_t cell, uint32_t slot);
    // Removes every listing of the slot from the cell.
    void EraseAllListings(unsigned channel, size_t cell, uint32_t slot);
    // The slot's listing in the cell; null when absent. A guess of its place, when given, is looked at
    // first and set to the place found.
    QuadTreeCellEntry* FindListing(unsigned channel, size_t cell, uint32_t slot, int32_t* guess = nullptr);
    // Lays the channel's blocks out again in the walk's order of the cells, each with room for an eighth
    // more listings and one.
    void LayOut(unsigned channel);
    void Insert(QuadTreeData* data, const CellRange& clamped, unsigned channel);
    QuadTreeCellEntry Listing(const Box3& box, uint32_t slot, size_t cell) const
    {
        return {box, slot, box.Intersects(m_Nodes[cell].box) ? QuadTreeCellEntry::kMeetsCell : 0u};
    }
    uint32_t TakeSlot(QuadTreeData* data);
    void FreeSlot(uint32_t slot);
    // The entry's slot (-1 when it has none in this tree).
    int SlotOf(const QuadTreeData* data) const;
    // Takes every listing of the slot out of every list and rebuilds the counts: for an entry whose
    // fields no longer say where it is listed.
    void PurgeSlot(uint32_t slot);
    // Whether the current visibility query met a listing of data before the order-th entry it met.
    bool MetBefore(const QuadTreeData& data, uint32_t order, unsigned startChannel, unsigned endChannel) const;
    // A visibility query's mark on the entries it met: a byte that is not a character type, so that
    // the listing pass's stores of marks are known not to touch the query's other data.
    enum class WalkMark : uint8_t { kNone = 0 };
    // The next visibility query's mark in m_SlotMet (1 to 255; the marks go back to kNone at the wrap).
    WalkMark NextWalkMark();
    void CountRange(const CellRange& clamped, unsigned channel, int delta);
    void CountLevel(const CellRange& clamped, unsigned channel, int delta, size_t level);
    void RebuildCounts(unsigned channel);
    int32_t NextStamp();
    bool HasItems(const QuadTreeNode& node, unsigned start, unsigned end) const;
    // The channels of [start, end) as bits of m_Occupancy.
    static uint8_t ChannelBits(unsigned start, unsigned end)
    {
        return uint8_t(((1u << end) - 1u) & ~((1u << start) - 1u));
    }
    void SetOccupancy(size_t node, unsigned channel)
    {
        const uint8_t bit = uint8_t(1u << channel);
        m_Occupancy[node] = uint8_t(m_Nodes[node].count[channel] ? m_Occupancy[node] | bit : m_Occupancy[node] & ~bit);
    }
    template <class NodeTest>
    size_t Traverse(NodeTest&& nodeTest, unsigned startChannel, unsigned endChannel);
    template <class NodeTest, class EntryTest>
    int QueryVisible(NodeTest&& nodeTest, EntryTest&& entryTest, QuadTreeResultBuffers& vd, uint32_t mask,
                     int32_t value, unsigned startChannel, unsigned endChannel);
    template <class Filter>
    int QueryCells(const Box3& box, QuadTreeData** out, int limit, unsigned channel, Filter&& filter);
    // The box queries' walk: each entry of the cells the box covers, once, that passes the filter and
    // whose box overlaps, goes to take until take returns false.
    template <class Filter, class Take>
    void ScanCells(const Box3& box, unsigned channel, Filter&& filter, Take&& take)
    {
        if (!IsBuilt())
            return;
        const CellRange range = RangeOf(box);
        if (OutsideGrid(range))
            return;
        const int32_t stamp = NextStamp();
        const CellRange r = Clamp(range);
        for (int z = r.minZ; z <= r.maxZ; ++z)
            for (int x = r.minX; x <= r.maxX; ++x)
                for (const QuadTreeCellEntry& entry : Entries(channel, CellIndex(x, z))) {
                    QuadTreeData* data = m_Slots[entry.slot];
                    if (data->m_QueryStamp == stamp || !filter(*data))
                        continue;
                    data->m_QueryStamp = stamp;
                    if (!data->m_WorldAABB || !data->m_WorldAABB->Intersects(box))
                        continue;
                    if (!take(data))
                        return;
                }
    }

    std::vector<QuadTreeNode> m_Nodes;               // one allocation, root last
    std::vector<CellList> m_Cells[QT_NODE_DATA_CHANNELS_NUM];   // per channel, cell z * grid + x
    Arena m_Arenas[QT_NODE_DATA_CHANNELS_NUM];
    std::vector<LeafVisit> m_LeafScratch;            // the visibility queries' passing cells, in walk order
    std::vector<uint32_t> m_ItemScratch;             // and the slots of the entries met first whose box passed
    std::vector<QuadTreeData*> m_Slots;              // the listed entries by slot (null: a free slot)
    // By slot: the mark of the visibility query that met the entry (a byte, so that the marks of many
    // entries stay in the first-level cache) and the order in which it was met (with one spare place;
    // written only by a query that reports a linked entry).
    std::vector<WalkMark> m_SlotMet;
    std::vector<uint32_t> m_SlotOrder;
    std::vector<uint32_t> m_FreeSlots;
    std::vector<Level> m_Levels;                     // bottom (cells) first
    // Node boxes split by axis: each level's columns share their X bounds and its rows their Z bounds
    // (min, max pairs); every node spans the tree's Y range.
    std::vector<float> m_ColumnBounds, m_RowBounds;
    std::vector<uint8_t> m_Occupancy;                // per node: bit ch set while count[ch] is not 0
    std::vector<float> m_PlaneTable;                 // the frustum query's per-column and per-row terms
    int m_Grid = 0;
    int m_HalfGrid = 0;
    float m_CellsPerUnitX = 0.0f;
    float m_CellsPerUnitZ = 0.0f;
    int32_t m_QueryStamp = 1;
    WalkMark m_WalkMark = WalkMark::kNone;
    int m_EntryCount = 0;
    uint64_t m_Changes = 0;
};

} // namespace Zint
