/*
 * Turns ARGB images into compressed blocks with libsquish. SquishFlags maps the surface format to
 * the library's flag, and its 0 for other formats drives both the support query and the refusal in
 * SquishCompress. The image is reordered to RGBA bytes, compressed in one call, and spread out by
 * rows when the pitch is wider than a row of blocks.
 */
#include "Platform/d3d9/d3dx/BlockCompress.h"

#include <squish.h>

#include <cstring>
#include <vector>

namespace Zint::D3D9 {

namespace {

int SquishFlags(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_DXT1: return squish::kDxt1;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3: return squish::kDxt3;
    case D3DFMT_DXT4:
    case D3DFMT_DXT5: return squish::kDxt5;
    case D3DFMT_ATI2: return squish::kBc5;
    default: return 0;
    }
}

} // namespace

bool SquishCompresses(D3DFORMAT format) { return SquishFlags(format) != 0; }

bool SquishCompress(D3DFORMAT format, const ArgbImage& image, uint8_t* bits, UINT pitch)
{
    const int flags = SquishFlags(format);
    if (!flags || !bits || image.width == 0 || image.height == 0 ||
        image.pixels.size() != size_t(image.width) * image.height)
        return false;
    // Rounded up, so a partial block counts whole: 5 texels take 2 blocks, 1 texel takes 1.
    const UINT blocksWide = (image.width + 3) / 4, blocksHigh = (image.height + 3) / 4;
    const UINT rowBytes = blocksWide * (format == D3DFMT_DXT1 ? 8 : 16);
    if (pitch < rowBytes)
        return false;
    // libsquish reads bytes in the order red, green, blue, alpha: 0x80FF4020 becomes FF 40 20 80.
    std::vector<uint8_t> rgba(image.pixels.size() * 4);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const uint32_t p = image.pixels[i];
        rgba[i * 4 + 0] = uint8_t(p >> 16);
        rgba[i * 4 + 1] = uint8_t(p >> 8);
        rgba[i * 4 + 2] = uint8_t(p);
        rgba[i * 4 + 3] = uint8_t(p >> 24);
    }
    const int squishFlags = flags | squish::kColourClusterFit;
    if (pitch == rowBytes) {
        squish::CompressImage(rgba.data(), int(image.width), int(image.height), bits, squishFlags);
        return true;
    }
    // CompressImage packs its rows without gaps, so a wider pitch needs this buffer; the bytes
    // between rows stay untouched.
    std::vector<uint8_t> blocks(size_t(rowBytes) * blocksHigh);
    squish::CompressImage(rgba.data(), int(image.width), int(image.height), blocks.data(), squishFlags);
    for (UINT y = 0; y < blocksHigh; ++y)
        std::memcpy(bits + size_t(y) * pitch, blocks.data() + size_t(y) * rowBytes, rowBytes);
    return true;
}

} // namespace Zint::D3D9
