// Little-endian fields appended to a byte vector, as the PC's RIFF files store them.
#pragma once

#include <cstdint>
#include <vector>

namespace Zint::ConsoleKit {

inline void PutLe16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

inline void PutLe32(std::vector<uint8_t>& out, uint32_t v)
{
    PutLe16(out, uint16_t(v));
    PutLe16(out, uint16_t(v >> 16));
}

} // namespace Zint::ConsoleKit
