// Memory by size class (16-byte steps up to Largest bytes): a freed slot goes on its class's list and
// the next take of that class gets it; new slots are cut from 64 KB blocks. The pool keeps its blocks
// for its life, so memory given back is taken again without a trip through the heap (and without the
// heap handing pages back to the system and touching fresh ones). Under the address sanitizer free
// slots are poisoned, so a use after a give is still caught. Not locked: one thread uses a pool.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define ZINT_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define ZINT_POOL_ASAN 1
#endif
#endif

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace Zint {

template <size_t Largest> class SizeClassPool {
public:
    static constexpr size_t kStep = 16;
    static constexpr size_t kLargest = Largest;
    static constexpr size_t kBlockBytes = 64 * 1024;
    static_assert(Largest % kStep == 0 && Largest <= kBlockBytes);

    // A slot of at least size bytes (size at most kLargest), aligned to 16.
    void* Take(size_t size)
    {
        const size_t c = Class(size);
        const size_t bytes = c * kStep;
        void* slot = m_free[c];
        if (slot) {
            Unpoison(slot, bytes);
            m_free[c] = static_cast<FreeSlot*>(slot)->next;
            return slot;
        }
        Cut& cut = m_cut[c];
        if (cut.left < bytes) {
            m_blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(kBlockBytes));
            cut.at = m_blocks.back().get();
            cut.left = kBlockBytes;
            Poison(cut.at, kBlockBytes);
        }
        slot = cut.at;
        cut.at += bytes;
        cut.left -= bytes;
        Unpoison(slot, bytes);
        return slot;
    }

    // Gives back a slot taken with the same size.
    void Give(void* slot, size_t size) noexcept
    {
        const size_t c = Class(size);
        static_cast<FreeSlot*>(slot)->next = m_free[c];
        m_free[c] = static_cast<FreeSlot*>(slot);
        Poison(slot, c * kStep);
    }

private:
    struct FreeSlot {
        FreeSlot* next;
    };
    struct Cut {
        std::byte* at = nullptr;
        size_t left = 0;
    };

    static size_t Class(size_t size) { return (std::max(size, sizeof(FreeSlot)) + kStep - 1) / kStep; }
    static void Poison(void* p, size_t n)
    {
#if defined(ZINT_POOL_ASAN)
        __asan_poison_memory_region(p, n);
#else
        (void)p;
        (void)n;
#endif
    }
    static void Unpoison(void* p, size_t n)
    {
#if defined(ZINT_POOL_ASAN)
        __asan_unpoison_memory_region(p, n);
#else
        (void)p;
        (void)n;
#endif
    }

    FreeSlot* m_free[Largest / kStep + 1] = {};
    Cut m_cut[Largest / kStep + 1];
    std::vector<std::unique_ptr<std::byte[]>> m_blocks;
};

} // namespace Zint
