// A fuzz input read as a stream of choices: bytes past the end read as zero.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zint::Fuzz {

struct Bytes {
    const uint8_t* p;
    size_t n;
    uint8_t Next()
    {
        if (n == 0)
            return 0;
        --n;
        return *p++;
    }
    // Four bytes, little-endian.
    uint32_t Word()
    {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i)
            w |= uint32_t(Next()) << (8 * i);
        return w;
    }
    template <size_t N>
    const char* Pick(const char* const (&names)[N])
    {
        return names[Next() % N];
    }
};

} // namespace Zint::Fuzz
