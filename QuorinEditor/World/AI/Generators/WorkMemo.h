// Values found during one piece of work, by key (open addressing over a fixed table): Restart forgets
// them all at once, by starting a new generation. Half full, it stops remembering and makes each new
// value anew, so it never grows.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace Zint {

template <class Key, class Value, uint32_t kSlots> class WorkMemo {
    static_assert((kSlots & (kSlots - 1)) == 0, "a power of two");

public:
    void Restart()
    {
        if (++m_Generation == 0) {
            for (Slot& s : m_Slots)
                s.generation = 0;
            m_Generation = 1;
        }
        m_Used = 0;
    }

    // The value remembered for the key, else make() (remembered while there is room).
    template <class Make> Value Get(const Key& key, uint32_t hash, Make&& make)
    {
        for (uint32_t i = 0; i < kSlots; ++i) {
            Slot& s = m_Slots[(hash + i) & (kSlots - 1)];
            if (s.generation != m_Generation) {
                const Value value = make();
                if (m_Used < kSlots / 2) {
                    s.key = key;
                    s.value = value;
                    s.generation = m_Generation;
                    ++m_Used;
                }
                return value;
            }
            if (s.key == key)
                return s.value;
        }
        return make();
    }

private:
    struct Slot {
        Key key{};
        Value value{};
        uint32_t generation = 0;
    };
    std::array<Slot, kSlots> m_Slots{};
    uint32_t m_Generation = 0;
    uint32_t m_Used = 0;
};

// The bits of an object of n floats (a vector, a box) as a key, and their hash.
template <int N, class T> std::array<uint32_t, N> FloatBits(const T* values)
{
    static_assert(sizeof(T) == N * sizeof(float));
    std::array<uint32_t, N> key;
    std::memcpy(key.data(), values, sizeof(key));
    return key;
}
template <size_t N> uint32_t HashBits(const std::array<uint32_t, N>& key)
{
    uint32_t h = 0;
    for (uint32_t k : key)
        h = (h ^ k) * 0x9E3779B1u;
    return h ^ (h >> 15);
}
inline uint32_t HashAddress(const void* p)
{
    const auto x = uint64_t(reinterpret_cast<uintptr_t>(p));
    const uint32_t h = uint32_t(x ^ (x >> 32)) * 0x9E3779B1u;
    return h ^ (h >> 16);
}

} // namespace Zint
