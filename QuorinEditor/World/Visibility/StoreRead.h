// Reading helpers of the visibility kinds' level records: counts are checked against what the file
// still holds before anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace Zint {

// The bytes left in the file from the current position.
size_t BytesLeft(FILE* file);
// A u32 count followed by count elements of elementSize bytes that must all be in the file.
bool ReadCount(FILE* file, uint32_t& count, size_t elementSize);
bool SkipBytes(FILE* file, size_t bytes);

}  // namespace Zint
