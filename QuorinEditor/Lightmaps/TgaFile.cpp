#include "Lightmaps/TgaFile.h"

#include "Platform/win32/SafeSave.h"

#include <cstring>

namespace Zint {

bool TgaImage::Begin(int width, int height, int bits)
{
    m_Bytes.reset();
    m_Size = 0;
    if (width < 0 || height < 0 || width > kTgaMaxExtent || height > kTgaMaxExtent || (bits != 24 && bits != 32))
        return false;
    m_Size = kTgaHeaderSize + size_t(width) * size_t(height) * size_t(bits / 8);
    m_Bytes = std::make_unique_for_overwrite<uint8_t[]>(m_Size);
    uint8_t* h = m_Bytes.get();
    std::memset(h, 0, kTgaHeaderSize);
    h[2] = 2;   // uncompressed true colour
    h[12] = uint8_t(width), h[13] = uint8_t(width >> 8);
    h[14] = uint8_t(height), h[15] = uint8_t(height >> 8);
    h[16] = uint8_t(bits);
    h[17] = 0x20;   // origin top-left
    return true;
}

bool TgaImage::Save(const char* path) const
{
    return m_Bytes && path && *path && SafeSaveBytes(path, m_Bytes.get(), m_Size);
}

} // namespace Zint
