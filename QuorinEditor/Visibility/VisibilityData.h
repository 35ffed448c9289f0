// The result lists of the quadtree's visibility queries: one list of entries per key.
#pragma once

#include "Visibility/QuadTree.h"

#include <cstdint>
#include <memory>

namespace Zint {

inline constexpr int MAX_NUM_CHANNELS = 16;

class QuadTreeResultBuffers {
public:
    QuadTreeResultBuffers() = default;
    ~QuadTreeResultBuffers() { Free(); }
    QuadTreeResultBuffers(const QuadTreeResultBuffers&) = delete;
    QuadTreeResultBuffers& operator=(const QuadTreeResultBuffers&) = delete;

    // Nothing when unchanged; else drops the lists and, for capacity > 0, makes sixteen of that size.
    void Resize(int capacity);
    // Drops the lists and zeroes the counts; the capacity stays.
    void Free();
    // Appends data to the list of its key. A full list drops it and logs one line until its count is
    // reset; a key outside 0 to 15 is reported and dropped. True when appended.
    bool Add(QuadTreeData* data);
    // Moves the list's last entry into position and shortens the list.
    void RemoveAt(int key, int position);
    // Zeroes the counts of keys first to last (inclusive), as before each visibility pass.
    void ClearCounts(int first = 0, int last = MAX_NUM_CHANNELS - 1);

    int GetCapacity() const { return m_Capacity; }
    int GetCount(int key) const { return ValidKey(key) ? m_Counts[key] : 0; }
    void SetCount(int key, int count);
    // The list of a key (null while none is allocated or for a key outside 0 to 15).
    QuadTreeData* const* GetList(int key) const { return ValidKey(key) ? m_Lists[key].get() : nullptr; }
    QuadTreeData* Get(int key, int index) const;

private:
    static bool ValidKey(int key) { return key >= 0 && key < MAX_NUM_CHANNELS; }
    // Reports why Add refused the entry.
    bool Refuse(const QuadTreeData* data);

    std::unique_ptr<QuadTreeData*[]> m_Lists[MAX_NUM_CHANNELS];
    int m_Counts[MAX_NUM_CHANNELS] = {};
    bool m_OverflowReported[MAX_NUM_CHANNELS] = {};
    int m_Capacity = 0;
};

// Inline: the visibility queries call it once per entry they report.
inline bool QuadTreeResultBuffers::Add(QuadTreeData* data)
{
    if (data) {
        const int key = data->m_Key;
        if (ValidKey(key) && m_Lists[key] && m_Counts[key] < m_Capacity) {
            m_Lists[key][size_t(m_Counts[key]++)] = data;
            return true;
        }
    }
    return Refuse(data);
}

} // namespace Zint
