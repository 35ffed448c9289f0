// Format layouts.
#include "Platform/d3d9/device/Formats.h"

namespace Zint::D3D9 {

// Maps a format to its block layout and derives pitches, row counts, level sizes and mip counts
// from it. DescribeFormat is the single table; RowPitch and RowCount work on the FormatInfo it
// fills, so it must have succeeded first, and LevelBytes chains all three. Uncompressed formats
// are treated as 1 x 1 blocks, which lets the same arithmetic serve both kinds.
bool DescribeFormat(D3DFORMAT format, FormatInfo& info)
{
    // Resets what an earlier call left in the struct. The pixel and depth cases rely on this for
    // their 1 x 1 block size, and an unknown format ends with blockBytes 0.
    info = FormatInfo{};
    auto pixel = [&](UINT bytes, bool alpha) {
        info.blockBytes = bytes;
        info.alpha = alpha;
        return true;
    };
    switch (format) {
    case D3DFMT_DXT1:
        // Field order is block width, block height, bytes, compressed, depth, alpha.
        info = FormatInfo{4, 4, 8, true, false, true};
        return true;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
    case D3DFMT_ATI2:
        info = FormatInfo{4, 4, 16, true, false, format != D3DFMT_ATI2};
        return true;
    case D3DFMT_R8G8B8: return pixel(3, false);
    case D3DFMT_A8R8G8B8: return pixel(4, true);
    case D3DFMT_X8R8G8B8: return pixel(4, false);
    case D3DFMT_A8B8G8R8: return pixel(4, true);
    case D3DFMT_X8B8G8R8: return pixel(4, false);
    case D3DFMT_A2R10G10B10: return pixel(4, true);
    case D3DFMT_A2B10G10R10: return pixel(4, true);
    case D3DFMT_G16R16: return pixel(4, false);
    case D3DFMT_R5G6B5: return pixel(2, false);
    case D3DFMT_X1R5G5B5: return pixel(2, false);
    case D3DFMT_A1R5G5B5: return pixel(2, true);
    case D3DFMT_A4R4G4B4: return pixel(2, true);
    case D3DFMT_X4R4G4B4: return pixel(2, false);
    case D3DFMT_A8R3G3B2: return pixel(2, true);
    case D3DFMT_R3G3B2: return pixel(1, false);
    case D3DFMT_A8: return pixel(1, true);
    case D3DFMT_P8: return pixel(1, false);
    case D3DFMT_A8P8: return pixel(2, true);
    case D3DFMT_L8: return pixel(1, false);
    case D3DFMT_A8L8: return pixel(2, true);
    case D3DFMT_A4L4: return pixel(1, true);
    case D3DFMT_L16: return pixel(2, false);
    case D3DFMT_V8U8: return pixel(2, false);
    case D3DFMT_L6V5U5: return pixel(2, false);
    case D3DFMT_X8L8V8U8: return pixel(4, false);
    case D3DFMT_Q8W8V8U8: return pixel(4, false);
    case D3DFMT_V16U16: return pixel(4, false);
    case D3DFMT_A2W10V10U10: return pixel(4, true);
    case D3DFMT_A16B16G16R16: return pixel(8, true);
    case D3DFMT_Q16W16V16U16: return pixel(8, false);
    case D3DFMT_R16F: return pixel(2, false);
    case D3DFMT_G16R16F: return pixel(4, false);
    case D3DFMT_A16B16G16R16F: return pixel(8, true);
    case D3DFMT_R32F: return pixel(4, false);
    case D3DFMT_G32R32F: return pixel(8, false);
    case D3DFMT_A32B32G32R32F: return pixel(16, true);
    // The depth cases must name the same formats as IsDepthFormat in the header, or the two would
    // disagree about a surface.
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D16:
    case D3DFMT_D15S1:
        info.blockBytes = 2;
        info.depth = true;
        return true;
    case D3DFMT_D32:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
    case D3DFMT_D32F_LOCKABLE:
    case D3DFMT_D24FS8:
        info.blockBytes = 4;
        info.depth = true;
        return true;
    default:
        return false;
    }
}

// Rounds up to whole blocks: DXT1 at width 10 needs (10 + 3) / 4 = 3 blocks of 8 bytes, so 24.
// Rows are not padded, so R8G8B8 at width 5 gives 15 bytes. Width 0 counts as one block.
UINT RowPitch(const FormatInfo& info, UINT width)
{
    UINT blocks = (width + info.blockWidth - 1) / info.blockWidth;
    return (blocks ? blocks : 1) * info.blockBytes;
}

// Counts rows of blocks, not of pixels, for compressed formats: height 10 gives 3, and a 1-pixel
// mip level still takes a full row.
UINT RowCount(const FormatInfo& info, UINT height)
{
    UINT rows = (height + info.blockHeight - 1) / info.blockHeight;
    return rows ? rows : 1;
}

size_t LevelBytes(D3DFORMAT format, UINT width, UINT height)
{
    FormatInfo info;
    if (!DescribeFormat(format, info))
        return 0;
    // The cast makes the product a size_t instead of a UINT. DXT5 at 10 x 10 gives 48 bytes x 3
    // rows = 144.
    return size_t(RowPitch(info, width)) * RowCount(info, height);
}

// The largest side alone decides the length, since MipExtent holds the shorter sides at 1. For 640
// x 480, 640 halves nine times to reach 1 (5 becomes 2), giving 10 levels. An extent of all zeros
// still yields 1.
UINT FullMipCount(UINT width, UINT height, UINT depth)
{
    UINT largest = width > height ? width : height;
    if (depth > largest)
        largest = depth;
    UINT levels = 1;
    while (largest > 1) {
        largest >>= 1;
        ++levels;
    }
    return levels;
}

} // namespace Zint::D3D9
