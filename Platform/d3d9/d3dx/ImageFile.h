// Image files in memory: DDS read in place (every face, slice and level in its stored format), and
// TGA, BMP, PNG and JPEG decoded to ARGB. Refuses truncated or oversized files before allocating.
#pragma once

#include "Platform/d3d9/d3dx/D3DX9.h"
#include "Platform/d3d9/device/PixelCodec.h"

#include <vector>

namespace Zint::D3D9 {

// Largest extent and pixel count of an image file accepted.
inline constexpr UINT kMaxImageExtent = 16384;
inline constexpr uint64_t kMaxImagePixels = uint64_t(8192) * 8192;

struct ImageLevel {
    const uint8_t* bits = nullptr; // into the file (DDS), or into `decoded`
    UINT width = 0, height = 0, depth = 1;
    UINT rowPitch = 0;   // bytes per row, or per row of blocks
    UINT slicePitch = 0; // bytes per depth slice
};

struct ImageFile {
    D3DXIMAGE_INFO info{};
    UINT faces = 1; // 6 for a cube
    // faces x levels, face-major.
    std::vector<ImageLevel> levels;
    ArgbImage decoded; // TGA, BMP, PNG and JPEG: level 0 in A8R8G8B8
    const ImageLevel& Level(UINT face, UINT level) const { return levels[size_t(face) * info.MipLevels + level]; }
};

// Reads the header (and with `pixels`, the pixels). D3DXERR_INVALIDDATA for anything it cannot read.
HRESULT ReadImageFile(const void* data, size_t size, bool pixels, ImageFile& out);

} // namespace Zint::D3D9
