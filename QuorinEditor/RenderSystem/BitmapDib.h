// The image record of texture previews: row pitch, size, an owned pixel buffer and its D3DFORMAT code.
// A type of its own: the shell's CBitmapDib (the dialogs' image) is another one in the same program.
#pragma once

#include <cstdint>

namespace Zint {

struct PreviewBitmap {
    uint32_t m_dwPitch = 0;
    uint32_t m_dwWidth = 0;
    uint32_t m_dwHeight = 0;
    uint8_t* m_pBits = nullptr;
    uint32_t m_dwFormat = 0; // 20 = R8G8B8

    PreviewBitmap() = default;
    ~PreviewBitmap() { delete[] m_pBits; }
    PreviewBitmap(const PreviewBitmap&) = delete;
    PreviewBitmap& operator=(const PreviewBitmap&) = delete;
};

} // namespace Zint
