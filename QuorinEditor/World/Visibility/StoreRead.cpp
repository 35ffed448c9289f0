#include "World/Visibility/StoreRead.h"

#include <algorithm>

#include "World/FileStore.h"

namespace Zint {

// The bytes left in the file from the current position, so that a count never asks for more.
size_t BytesLeft(FILE* file)
{
    const long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return 0;
    const long end = std::ftell(file);
    std::fseek(file, here, SEEK_SET);
    return end > here ? size_t(end - here) : 0;
}

// A u32 count followed by count elements of elementSize bytes that must all be in the file.
bool ReadCount(FILE* file, uint32_t& count, size_t elementSize)
{
    if (!ReadU32(file, count)) return false;
    return uint64_t(count) * elementSize <= BytesLeft(file);
}

bool SkipBytes(FILE* file, size_t bytes)
{
    uint8_t buffer[16];
    while (bytes > 0) {
        const size_t n = std::min(bytes, sizeof(buffer));
        if (!ReadBytes(file, buffer, n)) return false;
        bytes -= n;
    }
    return true;
}

}  // namespace Zint
