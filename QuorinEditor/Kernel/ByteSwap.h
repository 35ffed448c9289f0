// Byte order of stored values: the tools' files are little-endian like their hosts, the console's
// are big-endian. These reverse the bytes of one value.
#pragma once

#include <cstdint>

namespace Zint {

constexpr uint16_t ReverseBytes16(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }
constexpr uint32_t ReverseBytes32(uint32_t v) { return __builtin_bswap32(v); }
constexpr uint64_t ReverseBytes64(uint64_t v) { return __builtin_bswap64(v); }

// Returned unchanged when keepOrder is set, byte-reversed otherwise.
constexpr uint16_t ByteSwap16(uint16_t value, bool keepOrder) { return keepOrder ? value : ReverseBytes16(value); }
constexpr uint32_t ByteSwap32(uint32_t value, bool keepOrder) { return keepOrder ? value : ReverseBytes32(value); }
constexpr uint32_t ByteSwapFloat(uint32_t floatBits, bool keepOrder) { return ByteSwap32(floatBits, keepOrder); }

} // namespace Zint
