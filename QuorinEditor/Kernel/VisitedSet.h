// The objects one query has already taken. Queries that walk cells listing an object in several of
// them use it instead of marking the objects, so that queries on several threads never write to
// shared data. Clear is constant time (a new generation).
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace Zint {

class VisitedSet {
public:
    void Clear()
    {
        m_Count = 0;
        if (++m_Generation == 0) {   // wrapped: old marks could read as current
            std::fill(m_Marks.begin(), m_Marks.end(), 0u);
            m_Generation = 1;
        }
    }

    bool Contains(const void* object) const
    {
        if (m_Keys.empty())
            return false;
        const size_t mask = m_Keys.size() - 1;
        for (size_t i = Hash(object) & mask;; i = (i + 1) & mask) {
            if (m_Marks[i] != m_Generation)
                return false;
            if (m_Keys[i] == object)
                return true;
        }
    }

    // True when the object was not in the set yet.
    bool Insert(const void* object)
    {
        if ((m_Count + 1) * 2 > m_Keys.size())
            Grow();
        const size_t mask = m_Keys.size() - 1;
        for (size_t i = Hash(object) & mask;; i = (i + 1) & mask) {
            if (m_Marks[i] != m_Generation) {
                m_Marks[i] = m_Generation;
                m_Keys[i] = object;
                ++m_Count;
                return true;
            }
            if (m_Keys[i] == object)
                return false;
        }
    }

private:
    static size_t Hash(const void* p)
    {
        uint64_t x = uint64_t(reinterpret_cast<uintptr_t>(p));
        x ^= x >> 33;
        x *= 0xFF51AFD7ED558CCDull;
        x ^= x >> 33;
        return size_t(x);
    }

    void Grow()
    {
        std::vector<const void*> keys;
        keys.swap(m_Keys);
        std::vector<uint32_t> marks;
        marks.swap(m_Marks);
        const size_t size = keys.empty() ? 64 : keys.size() * 2;
        m_Keys.assign(size, nullptr);
        m_Marks.assign(size, 0u);
        const uint32_t generation = m_Generation;
        m_Count = 0;
        for (size_t i = 0; i < keys.size(); ++i)
            if (marks[i] == generation)
                Insert(keys[i]);
    }

    std::vector<const void*> m_Keys;
    std::vector<uint32_t> m_Marks;
    uint32_t m_Generation = 1;
    size_t m_Count = 0;
};

} // namespace Zint
