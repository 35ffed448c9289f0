/*
 * Keeps an array of QuadTreeData pointers per key, with a count of the entries in use and a flag
 * that limits overflow logging. Resize allocates the arrays, and the counts then bound what Get
 * returns and RemoveAt accepts. The arrays are owned here, the entries they point to are not.
 */
#include "Visibility/VisibilityData.h"

#include "Visibility/QuadTree.h"

#include "Kernel/Report.h"

namespace Zint {

namespace {
constexpr const char* kSource = "Visibility\\VisibilityData";
}

// A change of capacity discards the old contents instead of copying them.
void QuadTreeResultBuffers::Resize(int capacity)
{
    if (capacity == m_Capacity)
        return;
    Free();
    if (capacity > 0)
        for (auto& list : m_Lists)
            list = std::make_unique<QuadTreeData*[]>(size_t(capacity));
    m_Capacity = capacity;
}

void QuadTreeResultBuffers::Free()
{
    for (auto& list : m_Lists)
        list.reset();
    ClearCounts();
}

bool QuadTreeResultBuffers::Refuse(const QuadTreeData* data)
{
    if (!data)
        return false;
    const int key = data->m_Key;
    if (!ValidKey(key)) {
        ReportAssert("channel>=0 && channel<MAX_NUM_CHANNELS", kSource, __LINE__);
        return false;
    }
    // One message per key until ClearCounts or SetCount rearms the flag, so a full list doesn't
    // flood the log.
    if (!m_OverflowReported[key]) {
        m_OverflowReported[key] = true;
        LogPrint("QuadTreeResultBuffers: the list of key %d is full (%d entries); further entries are dropped",
                 key, m_Capacity);
    }
    return false;
}

void QuadTreeResultBuffers::RemoveAt(int key, int position)
{
    if (!ValidKey(key) || position < 0 || position >= m_Counts[key]) {
        ReportAssert("position>=0 && position<numVisible", kSource, __LINE__);
        return;
    }
    // The last entry fills the gap, so order is lost: with 5 entries, removing position 1 moves
    // entry 4 there.
    m_Lists[key][size_t(position)] = m_Lists[key][size_t(m_Counts[key] - 1)];
    --m_Counts[key];
}

void QuadTreeResultBuffers::ClearCounts(int first, int last)
{
    for (int key = first < 0 ? 0 : first; key <= last && key < MAX_NUM_CHANNELS; ++key) {
        m_Counts[key] = 0;
        m_OverflowReported[key] = false;
    }
}

void QuadTreeResultBuffers::SetCount(int key, int count)
{
    if (!ValidKey(key))
        return;
    // With capacity 100, a count of 120 becomes 100 and -3 becomes 0.
    m_Counts[key] = count < 0 ? 0 : (count > m_Capacity ? m_Capacity : count);
    if (m_Counts[key] < m_Capacity)
        m_OverflowReported[key] = false;
}

QuadTreeData* QuadTreeResultBuffers::Get(int key, int index) const
{
    if (!ValidKey(key) || index < 0 || index >= m_Counts[key])
        return nullptr;
    return m_Lists[key][size_t(index)];
}

} // namespace Zint
