// Memory layout of the formats the software device stores: block size and bytes per block.
#pragma once

#include "Platform/d3d9/device/D3D9Types.h"

#include <cstddef>

namespace Zint::D3D9 {

struct FormatInfo {
    UINT blockWidth = 1; // 4 for the block-compressed formats
    UINT blockHeight = 1;
    UINT blockBytes = 0; // bytes per pixel, or per 4 x 4 block
    bool compressed = false;
    bool depth = false;
    bool alpha = false;
};

// False for a format the device does not store.
bool DescribeFormat(D3DFORMAT format, FormatInfo& info);
inline bool IsCompressed(D3DFORMAT f)
{
    return f == D3DFMT_DXT1 || f == D3DFMT_DXT2 || f == D3DFMT_DXT3 || f == D3DFMT_DXT4 || f == D3DFMT_DXT5 ||
           f == D3DFMT_ATI2;
}
inline bool IsDepthFormat(D3DFORMAT f)
{
    return f == D3DFMT_D16_LOCKABLE || f == D3DFMT_D32 || f == D3DFMT_D15S1 || f == D3DFMT_D24S8 ||
           f == D3DFMT_D24X8 || f == D3DFMT_D24X4S4 || f == D3DFMT_D16 || f == D3DFMT_D32F_LOCKABLE ||
           f == D3DFMT_D24FS8;
}

// The display format a back-buffer format shows in (the alpha variants without their alpha).
inline D3DFORMAT WithoutAlpha(D3DFORMAT f)
{
    return f == D3DFMT_A8R8G8B8 ? D3DFMT_X8R8G8B8 : f == D3DFMT_A1R5G5B5 ? D3DFMT_X1R5G5B5 : f;
}

// Row pitch (bytes per row, or per row of blocks) and row count of a level of that size.
UINT RowPitch(const FormatInfo& info, UINT width);
UINT RowCount(const FormatInfo& info, UINT height);
// Bytes of a level; 0 when the format is unknown or the size overflows.
size_t LevelBytes(D3DFORMAT format, UINT width, UINT height);

// Size of mip level `level` of an extent (never below 1).
inline UINT MipExtent(UINT extent, UINT level) { return level >= 32 ? 1 : (extent >> level) ? (extent >> level) : 1; }
// Levels of a full chain down to 1 x 1.
UINT FullMipCount(UINT width, UINT height, UINT depth = 1);

} // namespace Zint::D3D9
