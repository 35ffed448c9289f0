// The quadtree's grid and pyramid, and the insertion, update and removal of entries.
#include "Visibility/QuadTree.h"

#include "Visibility/QuadTreeCheck.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace Zint {

namespace {

// trunc(v * perUnit + 100000) + half - 100000, saturated so that far-off coordinates stay far off.
int CellOf(float v, float perUnit, int half)
{
    double t = double(v * perUnit) + 100000.0;
    t = std::clamp(t, -1.0e9, 1.0e9);
    return int(int64_t(t) + half - 100000);
}

} // namespace

uint32_t QuadTree::Append(unsigned channel, size_t cell, const QuadTreeCellEntry& entry)
{
    CellList& list = m_Cells[channel][cell];
    Arena& arena = m_Arenas[channel];
    if (list.count == list.capacity) {
        // A full block moves to the end of the arena with twice the room.
        const uint32_t capacity = list.capacity < 2 ? 2 : list.capacity * 2;
        const size_t offset = arena.entries.size();
        arena.entries.resize(offset + capacity);
        std::copy_n(arena.entries.begin() + list.offset, list.count, arena.entries.begin() + ptrdiff_t(offset));
        list.offset = uint32_t(offset);
        list.capacity = capacity;
        arena.moved += capacity;
    }
    const uint32_t at = list.count++;
    arena.entries[list.offset + at] = entry;
    ++arena.live;
    // Often enough that most blocks stay in the walk's order, seldom enough that a lay-out (a pass over
    // the cells and listings) costs each listing moved a few copies. A lay-out keeps each listing's place
    // in its list.
    if (arena.moved > arena.live / 4 + m_Cells[channel].size() / 16 + 256)
        LayOut(channel);
    return at;
}

bool QuadTree::EraseListing(unsigned channel, size_t cell, uint32_t slot)
{
    CellList& list = m_Cells[channel][cell];
    QuadTreeCellEntry* items = m_Arenas[channel].entries.data() + list.offset;
    QuadTreeCellEntry* last = items + list.count;
    // From the back: an entry is listed once per cell, and the entries re-filed most recently (as by
    // a move and its undo) sit at the end, so that the search and the shift stay short.
    QuadTreeCellEntry* it = last;
    while (it != items && (it - 1)->slot != slot)
        --it;
    if (it == items)
        return false;
    --it;
    std::copy(it + 1, last, it);
    --list.count;
    --m_Arenas[channel].live;
    return true;
}

void QuadTree::EraseAllListings(unsigned channel, size_t cell, uint32_t slot)
{
    const std::span<QuadTreeCellEntry> items = Entries(channel, cell);
    const auto kept = std::remove_if(items.begin(), items.end(), [slot](const QuadTreeCellEntry& e) { return e.slot == slot; });
    const auto gone = uint32_t(items.end() - kept);
    m_Cells[channel][cell].count -= gone;
    m_Arenas[channel].live -= gone;
}

QuadTreeCellEntry* QuadTree::FindListing(unsigned channel, size_t cell, uint32_t slot, int32_t* guess)
{
    const std::span<QuadTreeCellEntry> items = Entries(channel, cell);
    // A listing only moves down its list (when one before it is erased): from the guess down first, then
    // the rest from the end.
    const size_t start = guess && *guess >= 0 && size_t(*guess) < items.size() ? size_t(*guess) + 1 : items.size();
    size_t found = 0;
    for (size_t i = start; i > 0 && !found; --i)
        if (items[i - 1].slot == slot)
            found = i;
    for (size_t i = items.size(); i > start && !found; --i)
        if (items[i - 1].slot == slot)
            found = i;
    if (!found)
        return nullptr;
    if (guess)
        *guess = int32_t(found - 1);
    return &items[found - 1];
}

void QuadTree::LayOut(unsigned channel)
{
    Arena& arena = m_Arenas[channel];
    std::vector<CellList>& lists = m_Cells[channel];
    // Room for an eighth more and one: a dense cell that takes a few listings between lay-outs keeps
    // its block in place instead of moving it (and all its listings) to the end.
    const auto roomFor = [](uint32_t count) { return count ? count + 1 + count / 8 : 0u; };
    size_t room = 0;
    for (const CellList& list : lists)
        room += roomFor(list.count);
    std::vector<QuadTreeCellEntry> entries;
    entries.reserve(room);
    // The cells in the walk's order: depth first, children (2c, 2r), (2c+1, 2r), (2c+1, 2r+1), (2c, 2r+1).
    struct Node {
        int level, c, r;
    };
    Node stack[4 * 16];
    int top = 0;
    stack[top++] = {int(m_Levels.size()) - 1, 0, 0};
    while (top > 0) {
        const Node n = stack[--top];
        if (n.level > 0) {
            const int l = n.level - 1, c = 2 * n.c, r = 2 * n.r;
            stack[top++] = {l, c, r + 1};
            stack[top++] = {l, c + 1, r + 1};
            stack[top++] = {l, c + 1, r};
            stack[top++] = {l, c, r};
            continue;
        }
        CellList& list = lists[CellIndex(n.c, n.r)];
        const auto from = arena.entries.begin() + list.offset;
        const size_t at = entries.size();
        list.capacity = roomFor(list.count);
        entries.insert(entries.end(), from, from + list.count);
        entries.resize(at + list.capacity);
        list.offset = uint32_t(at);
    }
    arena.entries = std::move(entries);
    arena.moved = 0;
}

uint32_t QuadTree::TakeSlot(QuadTreeData* data)
{
    uint32_t slot;
    if (!m_FreeSlots.empty()) {
        slot = m_FreeSlots.back();
        m_FreeSlots.pop_back();
        m_Slots[slot] = data;
        m_SlotMet[slot] = WalkMark::kNone;
    } else {
        slot = uint32_t(m_Slots.size());
        m_Slots.push_back(data);
        m_SlotMet.push_back(WalkMark::kNone);
        m_SlotOrder.resize(m_Slots.size() + 1);   // and a spare place at the end
    }
    data->m_Slot = int32_t(slot);
    return slot;
}

void QuadTree::FreeSlot(uint32_t slot)
{
    if (m_Slots[slot])
        m_Slots[slot]->m_Slot = -1;
    m_Slots[slot] = nullptr;
    m_FreeSlots.push_back(slot);
}

int QuadTree::SlotOf(const QuadTreeData* data) const
{
    const int32_t slot = data->m_Slot;
    if (slot >= 0 && size_t(slot) < m_Slots.size() && m_Slots[size_t(slot)] == data)
        return slot;
    // The field was written by mistake: the entry is looked for.
    const auto it = std::find(m_Slots.begin(), m_Slots.end(), data);
    return it == m_Slots.end() ? -1 : int(it - m_Slots.begin());
}

void QuadTree::PurgeSlot(uint32_t slot)
{
    for (unsigned channel = 0; channel < QT_NODE_DATA_CHANNELS_NUM; ++channel) {
        for (size_t cell = 0; cell < m_Cells[channel].size(); ++cell)
            EraseAllListings(channel, cell, slot);
        RebuildCounts(channel);
    }
}

QuadTree::~QuadTree()
{
    Destroy();
}

int QuadTree::GetCellX(float x) const
{
    return CellOf(x, m_CellsPerUnitX, m_HalfGrid);
}

int QuadTree::GetCellZ(float z) const
{
    return CellOf(z, m_CellsPerUnitZ, m_HalfGrid);
}

QuadTree::CellRange QuadTree::RangeOf(const Box3& box) const
{
    if (std::isnan(box.min.x) || std::isnan(box.max.x) || std::isnan(box.min.z) || std::isnan(box.max.z))
        return {INT_MAX / 2, INT_MIN / 2, INT_MAX / 2, INT_MIN / 2};   // outside every grid
    return {GetCellX(box.min.x), GetCellX(box.max.x), GetCellZ(box.min.z), GetCellZ(box.max.z)};
}

bool QuadTree::OutsideGrid(const CellRange& r) const
{
    return r.maxX < 0 || r.maxZ < 0 || r.minX >= m_Grid || r.minZ >= m_Grid;
}

QuadTree::CellRange QuadTree::Clamp(const CellRange& r) const
{
    return {std::max(r.minX, 0), std::min(r.maxX, m_Grid - 1), std::max(r.minZ, 0), std::min(r.maxZ, m_Grid - 1)};
}

QuadTreeCellItems QuadTree::GetCellItems(int x, int z, unsigned channel) const
{
    if (x < 0 || z < 0 || x >= m_Grid || z >= m_Grid || channel >= QT_NODE_DATA_CHANNELS_NUM)
        return {};
    return QuadTreeCellItems(Entries(channel, CellIndex(x, z)), m_Slots.data());
}

const Box3* QuadTree::GetFiledBox(int x, int z, unsigned channel, const QuadTreeData& data) const
{
    if (x < 0 || z < 0 || x >= m_Grid || z >= m_Grid || channel >= QT_NODE_DATA_CHANNELS_NUM)
        return nullptr;
    for (const QuadTreeCellEntry& e : Entries(channel, CellIndex(x, z)))
        if (m_Slots[e.slot] == &data)
            return &e.box;
    return nullptr;
}

bool QuadTree::CreateTree(float spaceWidth, float spaceHeight, float minY, float maxY, int grid)
{
    int p = 1;
    while (p < grid && p <= kMaxGrid)
        p <<= 1;
    if (grid >= 1 && p != grid)
        ReportAssert("QuadTree::CreateTree() -> Grid must be power of 2", QuadTreeDetail::kSource, __LINE__);
    if (!QT_CHECK(spaceWidth > 0.0f && std::isfinite(spaceWidth), "spaceWidth > 0.0f") ||
        !QT_CHECK(spaceHeight > 0.0f && std::isfinite(spaceHeight), "spaceHeight > 0.0f") ||
        !QT_CHECK(grid >= 1, "grid >= 1") || !QT_CHECK(p <= kMaxGrid, "grid <= kMaxGrid")) {
        Destroy();
        return false;
    }
    Destroy();
    ++m_Changes;

    size_t count = 0;
    for (int side = p; side >= 1; side /= 2) {
        m_Levels.push_back({int(count), side, 0});
        count += size_t(side) * size_t(side);
    }
    m_Nodes.resize(count);
    for (auto& lists : m_Cells)
        lists = std::vector<CellList>(size_t(p) * size_t(p));
    for (Arena& arena : m_Arenas)
        arena = Arena();

    // Cells: each starts where the previous one ended, from the tree's minimum corner.
    const float stepX = spaceWidth / float(p);
    const float stepZ = spaceHeight / float(p);
    float zMin = -spaceHeight / 2.0f;
    for (int z = 0; z < p; ++z) {
        const float zMax = zMin + stepZ;
        float xMin = -spaceWidth / 2.0f;
        for (int x = 0; x < p; ++x) {
            const float xMax = xMin + stepX;
            m_Nodes[size_t(z) * size_t(p) + size_t(x)].box = Box3({xMin, minY, zMin}, {xMax, maxY, zMax});
            xMin = xMax;
        }
        zMin = zMax;
    }
    // Each level up spans its first child's minimum to its third child's maximum.
    for (size_t l = 1; l < m_Levels.size(); ++l) {
        const Level& below = m_Levels[l - 1];
        const Level& level = m_Levels[l];
        for (int r = 0; r < level.side; ++r)
            for (int c = 0; c < level.side; ++c) {
                const Box3& first = m_Nodes[size_t(below.offset + 2 * r * below.side + 2 * c)].box;
                const Box3& third = m_Nodes[size_t(below.offset + (2 * r + 1) * below.side + 2 * c + 1)].box;
                m_Nodes[size_t(level.offset + r * level.side + c)].box = Box3(first.min, third.max);
            }
    }

    // The boxes split by axis (the cells of a column were laid with the same X bounds, those of a row
    // with the same Z bounds, and each level up joins two of each).
    int bounds = 0;
    for (Level& level : m_Levels) {
        level.bounds = bounds;
        bounds += 2 * level.side;
    }
    m_ColumnBounds.resize(size_t(bounds));
    m_RowBounds.resize(size_t(bounds));
    for (const Level& level : m_Levels)
        for (int i = 0; i < level.side; ++i) {
            const Box3& column = m_Nodes[size_t(level.offset + i)].box;
            const Box3& row = m_Nodes[size_t(level.offset + i * level.side)].box;
            m_ColumnBounds[size_t(level.bounds + 2 * i)] = column.min.x;
            m_ColumnBounds[size_t(level.bounds + 2 * i + 1)] = column.max.x;
            m_RowBounds[size_t(level.bounds + 2 * i)] = row.min.z;
            m_RowBounds[size_t(level.bounds + 2 * i + 1)] = row.max.z;
        }
    m_Occupancy.assign(count, 0);

    m_Grid = p;
    m_HalfGrid = p / 2;
    m_CellsPerUnitX = 1.0f / (spaceWidth / float(p));
    m_CellsPerUnitZ = 1.0f / (spaceHeight / float(p));
    return true;
}

const Box3& QuadTree::GetRootBox() const
{
    static const Box3 none({0.0f, 0.0f, 0.0f}, {-1.0f, -1.0f, -1.0f});
    return m_Nodes.empty() ? none : m_Nodes.back().box;
}

void QuadTree::Destroy()
{
    m_Nodes.clear();
    m_Nodes.shrink_to_fit();
    for (auto& lists : m_Cells)
        std::vector<CellList>().swap(lists);
    for (Arena& arena : m_Arenas)
        arena = Arena();
    std::vector<LeafVisit>().swap(m_LeafScratch);
    std::vector<uint32_t>().swap(m_ItemScratch);
    std::vector<QuadTreeData*>().swap(m_Slots);
    std::vector<WalkMark>().swap(m_SlotMet);
    std::vector<uint32_t>().swap(m_SlotOrder);
    std::vector<uint32_t>().swap(m_FreeSlots);
    m_Levels.clear();
    std::vector<float>().swap(m_ColumnBounds);
    std::vector<float>().swap(m_RowBounds);
    std::vector<uint8_t>().swap(m_Occupancy);
    std::vector<float>().swap(m_PlaneTable);
    m_EntryCount = 0;
    ++m_Changes;
}

void QuadTree::CountLevel(const CellRange& r, unsigned channel, int delta, size_t l)
{
    const Level& level = m_Levels[l];
    const int shift = int(l);
    for (int nz = r.minZ >> shift; nz <= r.maxZ >> shift; ++nz) {
        const int wz = std::min(r.maxZ, ((nz + 1) << shift) - 1) - std::max(r.minZ, nz << shift) + 1;
        for (int nx = r.minX >> shift; nx <= r.maxX >> shift; ++nx) {
            const int wx = std::min(r.maxX, ((nx + 1) << shift) - 1) - std::max(r.minX, nx << shift) + 1;
            const size_t node = size_t(level.offset + nz * level.side + nx);
            m_Nodes[node].count[channel] += uint32_t(delta * wx * wz);
            SetOccupancy(node, channel);
        }
    }
}

void QuadTree::CountRange(const CellRange& r, unsigned channel, int delta)
{
    for (size_t l = 0; l < m_Levels.size(); ++l)
        CountLevel(r, channel, delta, l);
}

void QuadTree::Insert(QuadTreeData* data, const CellRange& r, unsigned channel)
{
    const Box3 box = *data->m_WorldAABB;
    const uint32_t slot = TakeSlot(data);
    for (int z = r.minZ; z <= r.maxZ; ++z)
        for (int x = r.minX; x <= r.maxX; ++x) {
            const uint32_t at = Append(channel, CellIndex(x, z), Listing(box, slot, CellIndex(x, z)));
            if (z == r.minZ && x == r.minX)
                data->m_ListingAt = int32_t(at);
        }
    CountRange(r, channel, +1);
    data->m_CellMinX = r.minX;
    data->m_CellMaxX = r.maxX;
    data->m_CellMinZ = r.minZ;
    data->m_CellMaxZ = r.maxZ;
    data->m_Tree = this;
    data->m_Channel = int32_t(channel);
    ++m_EntryCount;
    ++m_Changes;
}

bool QuadTree::AddData(QuadTreeData* data, unsigned channel)
{
    if (!QT_CHECK(data, "data") || !QT_CHECK(IsBuilt(), "m_RootNode") ||
        !QT_CHECK(data->m_Tree == nullptr, "data->m_Tree==NULL") ||
        !QT_CHECK(data->m_WorldAABB, "data->m_WorldAABB") ||
        !QT_CHECK(channel < QT_NODE_DATA_CHANNELS_NUM, "channel<QT_NODE_DATA_CHANNELS_NUM"))
        return false;
    if (!GetRootBox().Intersects(*data->m_WorldAABB))
        return false;
    const CellRange range = RangeOf(*data->m_WorldAABB);
    if (OutsideGrid(range))
        return false;
    Insert(data, Clamp(range), channel);
    return true;
}

void QuadTree::RebuildCounts(unsigned channel)
{
    for (QuadTreeNode& node : m_Nodes)
        node.count[channel] = 0;
    for (int z = 0; z < m_Grid; ++z)
        for (int x = 0; x < m_Grid; ++x) {
            const auto n = m_Cells[channel][CellIndex(x, z)].size();
            if (n)
                for (size_t l = 0; l < m_Levels.size(); ++l)
                    m_Nodes[size_t(m_Levels[l].offset + (z >> l) * m_Levels[l].side + (x >> l))].count[channel] +=
                        uint32_t(n);
        }
    for (size_t node = 0; node < m_Nodes.size(); ++node)
        SetOccupancy(node, channel);
}

void QuadTree::RemoveData(QuadTreeData* data)
{
    if (!QT_CHECK(data, "data") || !QT_CHECK(IsBuilt(), "m_Nodes") ||
        !QT_CHECK(data->m_Tree == this, "data->m_Tree==this"))
        return;
    // The range and channel are public fields: keep to the grid whatever they hold.
    const int slot = SlotOf(data);
    const unsigned channel = unsigned(data->m_Channel);
    bool allFound = slot >= 0 && channel < QT_NODE_DATA_CHANNELS_NUM;
    const CellRange r = Clamp({data->m_CellMinX, data->m_CellMaxX, data->m_CellMinZ, data->m_CellMaxZ});
    if (allFound)
        for (int z = r.minZ; z <= r.maxZ; ++z)
            for (int x = r.minX; x <= r.maxX; ++x)
                allFound = EraseListing(channel, CellIndex(x, z), uint32_t(slot)) && allFound;
    if (allFound) {
        CountRange(r, channel, -1);
    } else if (slot >= 0) {
        // The entry's fields did not say where it was listed: no listing of it may stay behind.
        PurgeSlot(uint32_t(slot));
    }
    if (slot >= 0)
        FreeSlot(uint32_t(slot));
    data->m_Tree = nullptr;
    --m_EntryCount;
    ++m_Changes;
}

bool QuadTree::UpdateData(QuadTreeData* data)
{
    if (!QT_CHECK(data, "data") || !QT_CHECK(data->m_WorldAABB, "data->m_WorldAABB"))
        return false;
    if (!data->m_Tree)
        return AddData(data, unsigned(data->m_Channel));
    if (!QT_CHECK(data->m_Tree == this, "data->m_Tree==this"))
        return false;
    ++m_Changes;   // the box may have moved within its cells
    const Box3 box = *data->m_WorldAABB;
    const CellRange range = RangeOf(box);
    const unsigned channel = unsigned(data->m_Channel);
    if (range == CellRange{data->m_CellMinX, data->m_CellMaxX, data->m_CellMinZ, data->m_CellMaxZ}) {
        if (channel >= QT_NODE_DATA_CHANNELS_NUM)
            return true;   // no list to re-file in
        // The same cells: only the filed box changes.
        const CellRange r = Clamp(range);
        const int slot = SlotOf(data);
        bool allFound = slot >= 0;
        for (int z = r.minZ; z <= r.maxZ && allFound; ++z)
            for (int x = r.minX; x <= r.maxX && allFound; ++x) {
                // The first cell's place is remembered: a dense cell is not searched on every move.
                const bool first = z == r.minZ && x == r.minX;
                QuadTreeCellEntry* e =
                    FindListing(channel, CellIndex(x, z), uint32_t(slot), first ? &data->m_ListingAt : nullptr);
                if (e)
                    *e = Listing(box, uint32_t(slot), size_t(z) * size_t(m_Grid) + size_t(x));
                allFound = e != nullptr;
            }
        if (allFound)
            return true;
    }
    if (OutsideGrid(range) || channel >= QT_NODE_DATA_CHANNELS_NUM) {
        // Wholly outside, or a channel field no list exists for: taken out.
        RemoveData(data);
        return false;
    }
    // Moved within the grid: out of the old cells and onto the end of the new ones, as RemoveData and
    // Insert do, with only the levels whose counts change touched.
    const CellRange from = Clamp({data->m_CellMinX, data->m_CellMaxX, data->m_CellMinZ, data->m_CellMaxZ});
    const CellRange to = Clamp(range);
    const int slot = SlotOf(data);
    bool allFound = slot >= 0;
    if (allFound)
        for (int z = from.minZ; z <= from.maxZ; ++z)
            for (int x = from.minX; x <= from.maxX; ++x)
                allFound = EraseListing(channel, CellIndex(x, z), uint32_t(slot)) && allFound;
    if (!allFound) {
        // The entry's fields did not match where it was listed: every listing of it is taken out and
        // the counts are rebuilt from the lists.
        if (slot >= 0) {
            PurgeSlot(uint32_t(slot));
            FreeSlot(uint32_t(slot));
        } else {
            for (unsigned ch = 0; ch < QT_NODE_DATA_CHANNELS_NUM; ++ch)
                RebuildCounts(ch);
        }
        --m_EntryCount;
        Insert(data, to, channel);
        return true;
    }
    for (int z = to.minZ; z <= to.maxZ; ++z)
        for (int x = to.minX; x <= to.maxX; ++x) {
            const uint32_t at = Append(channel, CellIndex(x, z), Listing(box, uint32_t(slot), CellIndex(x, z)));
            if (z == to.minZ && x == to.minX)
                data->m_ListingAt = int32_t(at);
        }
    const long areaFrom = long(from.maxX - from.minX + 1) * long(from.maxZ - from.minZ + 1);
    const long areaTo = long(to.maxX - to.minX + 1) * long(to.maxZ - to.minZ + 1);
    for (size_t l = 0; l < m_Levels.size(); ++l) {
        const int k = int(l);
        const int nx = from.minX >> k, nz = from.minZ >> k;
        const bool sameNode = (from.maxX >> k) == nx && (to.minX >> k) == nx && (to.maxX >> k) == nx &&
                              (from.maxZ >> k) == nz && (to.minZ >> k) == nz && (to.maxZ >> k) == nz;
        if (sameNode && areaFrom == areaTo)
            continue;   // one node holds both ranges with as many cells each
        CountLevel(from, channel, -1, l);
        CountLevel(to, channel, +1, l);
    }
    data->m_CellMinX = to.minX;
    data->m_CellMaxX = to.maxX;
    data->m_CellMinZ = to.minZ;
    data->m_CellMaxZ = to.maxZ;
    return true;
}

void QuadTree::ResetQueryStamps()
{
    for (unsigned channel = 0; channel < QT_NODE_DATA_CHANNELS_NUM; ++channel)
        for (size_t cell = 0; cell < m_Cells[channel].size(); ++cell)
            for (const QuadTreeCellEntry& entry : Entries(channel, cell)) {
                QuadTreeData* data = m_Slots[entry.slot];
                data->m_QueryStamp = 0;
                if (data->m_Linked)
                    data->m_Linked->m_QueryStamp = 0;
            }
    m_QueryStamp = 1;
}

QuadTree::WalkMark QuadTree::NextWalkMark()
{
    m_WalkMark = WalkMark(uint8_t(uint8_t(m_WalkMark) + 1u));
    if (m_WalkMark == WalkMark::kNone) {
        std::fill(m_SlotMet.begin(), m_SlotMet.end(), WalkMark::kNone);
        m_WalkMark = WalkMark(1);
    }
    return m_WalkMark;
}

int32_t QuadTree::NextStamp()
{
    const uint32_t next = uint32_t(m_QueryStamp) + 1u;
    if (next == 0xFFFFFFFFu) {
        ResetQueryStamps();
        return m_QueryStamp;
    }
    m_QueryStamp = int32_t(next);
    return m_QueryStamp;
}

} // namespace Zint
