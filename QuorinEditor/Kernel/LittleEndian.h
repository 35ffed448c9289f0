// Little-endian values read from stored bytes at any alignment.
#pragma once

#include <cstdint>

#include "Platform/win32/Unaligned.h"

namespace Zint {

inline uint16_t ReadLE16(const uint8_t* p) { return Unaligned::Load<uint16_t>(p); }
inline uint32_t ReadLE32(const uint8_t* p) { return Unaligned::Load<uint32_t>(p); }

} // namespace Zint
