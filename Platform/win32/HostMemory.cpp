/*
 * Asks the kernel for huge pages over the aligned middle of a big buffer, ignoring the result.
 */
#include "Platform/win32/HostMemory.h"

#include <sys/mman.h>

#include <cstdint>

namespace Zint {

void HostPrepareBulkBuffer(void* data, size_t size)
{
    constexpr uintptr_t kLargePage = uintptr_t(2) << 20;
    if (!data || size < 2 * kLargePage)
        return;
    // Only the whole large pages inside the buffer.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kLargePage - 1) & ~(kLargePage - 1);
    // With 2 MiB pages, 5 MiB starting at address 1 MiB gives 2 MiB to 6 MiB.
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kLargePage - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace Zint
