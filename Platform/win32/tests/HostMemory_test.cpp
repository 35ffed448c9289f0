/*
 * Checks that HostPrepareBulkBuffer leaves the bytes of empty, small and 9 MiB buffers as they
 * were, by comparing them with a known pattern after the call.
 */
#include "Platform/win32/HostMemory.h"

#include <gtest/gtest.h>

#include <memory>

namespace Zint {

TEST(HostMemory, BulkHintKeepsContentsAndIgnoresSmallOrNullBuffers)
{
    for (size_t size : {size_t(0), size_t(100), size_t(9) << 20}) {
        // The extra byte keeps size 0 a real allocation.
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[size + 1]);
        for (size_t i = 0; i < size; ++i)
            buffer[i] = uint8_t(i * 7);
        HostPrepareBulkBuffer(buffer.get(), size);
        size_t changed = 0;
        for (size_t i = 0; i < size; ++i)
            changed += buffer[i] != uint8_t(i * 7);
        EXPECT_EQ(changed, 0u) << size;
    }
    HostPrepareBulkBuffer(nullptr, size_t(64) << 20);
}

}  // namespace Zint
