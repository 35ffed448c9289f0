// The image record of texture previews: row pitch, size, an owned pixel buffer and its D3DFORMAT code.
#pragma once

#include <cstdint>

namespace Zint {

struct CBitmapDib {
    uint32_t m_dwPitch = 0;
    uint32_t m_dwWidth = 0;
    uint32_t m_dwHeight = 0;
    uint8_t* m_pBits = nullptr;
    uint32_t m_dwFormat = 0; // 20 = R8G8B8

    CBitmapDib() = default;
    ~CBitmapDib() { delete[] m_pBits; }
    CBitmapDib(const CBitmapDib&) = delete;
    CBitmapDib& operator=(const CBitmapDib&) = delete;
};

} // namespace Zint
