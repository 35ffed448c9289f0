// Reading effect files: every value is taken whole or not at all, and nothing is read past the end of
// the stream, so a truncated or damaged file fails its load instead of reading what is not there.
// Values are little-endian, as the host's.
#pragma once

#include "Arkive/Arkive.h"

#include <cstdint>
#include <type_traits>

namespace Zint {

// Bytes from the current position to the end (0 when the position is unknown or past the end).
uint32_t StreamBytesLeft(IFileStream* stream);
// The n bytes at the current position; false (nothing read) when fewer are left.
bool ReadStreamBytes(IFileStream* stream, void* dst, uint32_t n);
// Moves to a position inside the stream (its end included); false beyond it.
bool SeekStreamTo(IFileStream* stream, uint64_t position);

template <typename T>
bool ReadStreamValue(IFileStream* stream, T& value)
{
    static_assert(std::is_trivially_copyable_v<T>);
    return ReadStreamBytes(stream, &value, sizeof(T));
}

// A count of items of `itemSize` bytes that the rest of the stream can hold: false for a negative count
// or one larger than what is left, so no count from a file allocates more than the file could fill.
bool StreamCanHold(IFileStream* stream, int32_t count, uint32_t itemSize);

} // namespace Zint
