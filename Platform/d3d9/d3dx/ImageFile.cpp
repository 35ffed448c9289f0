// Image file readers.
#include "Platform/d3d9/d3dx/ImageFile.h"

#include "Platform/d3d9/device/Formats.h"

#include <algorithm>
#include <cstring>

#include <stb_image.h>

namespace Zint::D3D9 {
namespace {

// Recognises an image file by its content and fills an ImageFile with its description and levels.
// ReadImageFile sends DDS data to ReadDds, which maps the pixel format and lays levels over the
// file bytes without copying, so the caller's data must outlive them. Everything else goes to
// ReadDecoded, which names the stored format from the header and, when pixels are wanted, lets
// stb_image decode into memory held by the ImageFile.
uint32_t U32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
// Built from single bytes, so odd offsets, such as 5 in a TGA header, and the host's byte order do
// not matter.
uint16_t U16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

constexpr uint32_t kDdsMagic = 0x20534444; // "DDS "
constexpr uint32_t DDSD_MIPMAPCOUNT = 0x20000;
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1;
constexpr uint32_t DDPF_ALPHA = 0x2;
constexpr uint32_t DDPF_FOURCC = 0x4;
constexpr uint32_t DDPF_RGB = 0x40;
constexpr uint32_t DDPF_LUMINANCE = 0x20000;
constexpr uint32_t DDPF_BUMPDUDV = 0x80000;
constexpr uint32_t DDSCAPS2_CUBEMAP = 0x200;
// Six bits, 0x400 through 0x8000, one for each face.
constexpr uint32_t DDSCAPS2_CUBEMAP_ALLFACES = 0xFC00;
constexpr uint32_t DDSCAPS2_VOLUME = 0x200000;

// The stored format of a DDS pixel format block.
D3DFORMAT DdsFormat(const uint8_t* pf)
{
    // The block opens with its own size, so the flags start at byte 4.
    uint32_t flags = U32(pf + 4), fourcc = U32(pf + 8), bits = U32(pf + 12);
    uint32_t r = U32(pf + 16), g = U32(pf + 20), b = U32(pf + 24), a = U32(pf + 28);
    if (flags & DDPF_FOURCC) {
        switch (fourcc) {
        case D3DFMT_DXT1:
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
        case D3DFMT_DXT4:
        case D3DFMT_DXT5:
        case D3DFMT_ATI2:
        case D3DFMT_A16B16G16R16:
        case D3DFMT_Q16W16V16U16:
        case D3DFMT_R16F:
        case D3DFMT_G16R16F:
        case D3DFMT_A16B16G16R16F:
        case D3DFMT_R32F:
        case D3DFMT_G32R32F:
        case D3DFMT_A32B32G32R32F:
            // These D3DFORMAT values are the very numbers stored in the field, so a cast is
            // enough.
            return D3DFORMAT(fourcc);
        default:
            return D3DFMT_UNKNOWN;
        }
    }
    // The alpha mask counts only when its flag is set; clearing it lets a file with a leftover
    // mask match the X formats.
    if (!(flags & DDPF_ALPHAPIXELS))
        a = 0;
    struct Mask {
        uint32_t bits, r, g, b, a;
        D3DFORMAT format;
    };
    // A row matches only if the bit count and all four masks agree: 16 bits with 0xF800, 0x7E0,
    // 0x1F and no alpha is R5G6B5.
    static const Mask rgb[] = {
        {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, D3DFMT_A8R8G8B8},
        {32, 0xFF0000, 0xFF00, 0xFF, 0, D3DFMT_X8R8G8B8},
        {32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, D3DFMT_A8B8G8R8},
        {32, 0xFF, 0xFF00, 0xFF0000, 0, D3DFMT_X8B8G8R8},
        {32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000, D3DFMT_A2R10G10B10},
        {32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000, D3DFMT_A2B10G10R10},
        {32, 0xFFFF, 0xFFFF0000, 0, 0, D3DFMT_G16R16},
        {24, 0xFF0000, 0xFF00, 0xFF, 0, D3DFMT_R8G8B8},
        {16, 0xF800, 0x7E0, 0x1F, 0, D3DFMT_R5G6B5},
        {16, 0x7C00, 0x3E0, 0x1F, 0x8000, D3DFMT_A1R5G5B5},
        {16, 0x7C00, 0x3E0, 0x1F, 0, D3DFMT_X1R5G5B5},
        {16, 0xF00, 0xF0, 0xF, 0xF000, D3DFMT_A4R4G4B4},
        {16, 0xF00, 0xF0, 0xF, 0, D3DFMT_X4R4G4B4},
        {16, 0xE0, 0x1C, 0x3, 0xFF00, D3DFMT_A8R3G3B2},
        {8, 0xE0, 0x1C, 0x3, 0, D3DFMT_R3G3B2},
    };
    if (flags & DDPF_RGB) {
        for (const Mask& m : rgb)
            if (m.bits == bits && m.r == r && m.g == g && m.b == b && m.a == a)
                return m.format;
        return D3DFMT_UNKNOWN;
    }
    if (flags & DDPF_LUMINANCE) {
        // Luminance files keep the grey mask in the red field.
        if (bits == 8 && r == 0xFF && !a)
            return D3DFMT_L8;
        if (bits == 16 && r == 0xFFFF && !a)
            return D3DFMT_L16;
        if (bits == 16 && r == 0xFF && a == 0xFF00)
            return D3DFMT_A8L8;
        if (bits == 8 && r == 0xF && a == 0xF0)
            return D3DFMT_A4L4;
        return D3DFMT_UNKNOWN;
    }
    if ((flags & DDPF_ALPHA) && bits == 8)
        return D3DFMT_A8;
    if ((flags & DDPF_BUMPDUDV) && bits == 16 && r == 0xFF && g == 0xFF00)
        return D3DFMT_V8U8;
    if ((flags & DDPF_BUMPDUDV) && bits == 32 && r == 0xFF && g == 0xFF00 && b == 0xFF0000)
        return D3DFMT_Q8W8V8U8;
    return D3DFMT_UNKNOWN;
}

HRESULT ReadDds(const uint8_t* p, size_t size, ImageFile& out)
{
    // 4 bytes of magic and a 124-byte header come before the pixels, and all header reads below
    // rely on these 128 bytes.
    if (size < 128 || U32(p + 4) != 124)
        return D3DXERR_INVALIDDATA;
    const uint8_t* h = p + 4;
    uint32_t flags = U32(h + 4), height = U32(h + 8), width = U32(h + 12), depth = U32(h + 20);
    uint32_t mips = U32(h + 24), caps2 = U32(h + 108);
    D3DFORMAT format = DdsFormat(h + 72);
    if (format == D3DFMT_UNKNOWN || width == 0 || height == 0 || width > kMaxImageExtent ||
        height > kMaxImageExtent)
        return D3DXERR_INVALIDDATA;
    // A volume flag with a depth of 0 or 1 is treated as a plain texture.
    bool volume = (caps2 & DDSCAPS2_VOLUME) && depth > 1;
    bool cube = (caps2 & DDSCAPS2_CUBEMAP) != 0;
    if (cube && ((caps2 & DDSCAPS2_CUBEMAP_ALLFACES) != DDSCAPS2_CUBEMAP_ALLFACES || width != height))
        return D3DXERR_INVALIDDATA; // partial cube maps are not read
    if (!volume)
        depth = 1;
    // The product is taken in 64 bits so that large extents cannot wrap below the limit.
    if (depth > 2048 || uint64_t(width) * height * depth > kMaxImagePixels)
        return D3DXERR_INVALIDDATA;
    UINT levels = (flags & DDSD_MIPMAPCOUNT) && mips > 0 ? mips : 1;
    // A header may declare more levels than the extents allow; the surplus is ignored.
    levels = std::min(levels, FullMipCount(width, height, depth));
    FormatInfo info;
    DescribeFormat(format, info);
    out.faces = cube ? 6 : 1;

    // Each face holds its whole declared chain; levels a short file lacks drop from every face.
    std::vector<ImageLevel> chain(levels);
    // This is the distance between faces. With two levels of 16384 and 4096 bytes it is 20480, so
    // the second face starts at 128 + 20480 = 20608.
    size_t chainBytes = 0;
    for (UINT l = 0; l < levels; ++l) {
        ImageLevel& lv = chain[l];
        lv.width = MipExtent(width, l);
        lv.height = MipExtent(height, l);
        lv.depth = MipExtent(depth, l);
        lv.rowPitch = RowPitch(info, lv.width);
        lv.slicePitch = lv.rowPitch * RowCount(info, lv.height);
        chainBytes += size_t(lv.slicePitch) * lv.depth;
    }
    // Shrinks to the shortest run of levels found in any face, so that all faces end with the same
    // count.
    UINT complete = levels;
    for (UINT face = 0; face < out.faces; ++face) {
        size_t offset = 128 + face * chainBytes;
        for (UINT l = 0; l < complete; ++l) {
            size_t bytes = size_t(chain[l].slicePitch) * chain[l].depth;
            // The offset is compared first, because size - offset would wrap if the offset were
            // already past the end.
            if (offset > size || bytes > size - offset) {
                complete = l;
                break;
            }
            offset += bytes;
        }
    }
    // Some face lacks even its top level.
    if (complete == 0)
        return D3DXERR_INVALIDDATA;
    // Levels are stored face after face, so level l of face f lands at index f * complete + l.
    out.levels.clear();
    for (UINT face = 0; face < out.faces; ++face) {
        // Faces are still spaced by the whole declared chain, even when some of its levels were
        // dropped.
        size_t offset = 128 + face * chainBytes;
        for (UINT l = 0; l < complete; ++l) {
            ImageLevel lv = chain[l];
            // Points into the caller's buffer; nothing is copied.
            lv.bits = p + offset;
            offset += size_t(lv.slicePitch) * lv.depth;
            out.levels.push_back(lv);
        }
    }
    out.info = D3DXIMAGE_INFO{width, height, depth, complete, format,
                              cube ? D3DRTYPE_CUBETEXTURE : volume ? D3DRTYPE_VOLUMETEXTURE : D3DRTYPE_TEXTURE,
                              D3DXIFF_DDS};
    return D3D_OK;
}

// The stored format a TGA or BMP header names, for the image information.
bool TgaFormat(const uint8_t* p, size_t size, D3DFORMAT& format, UINT& w, UINT& h)
{
    if (size < 18)
        return false;
    // TGA has no signature at its start, so the checks here only test whether the bytes make a
    // plausible header.
    uint8_t mapType = p[1], type = p[2], bpp = p[16], alphaBits = p[17] & 15;
    w = U16(p + 12);
    h = U16(p + 14);
    if (mapType > 1 || w == 0 || h == 0)
        return false;
    // Uncompressed images must hold all their pixels.
    size_t mapBytes = mapType ? size_t(U16(p + 5)) * ((p[7] + 7) / 8) : 0;
    // Bits round up to whole bytes, so 15-bit pixels take 2.
    size_t pixelBytes = size_t(w) * h * ((bpp + 7) / 8);
    // Only types 1 to 3 have a size known from the header; 9 to 11 are run-length packed and may
    // be shorter. A 4 by 4 image at 24 bits with no identifier or colour map needs 18 + 48 = 66
    // bytes.
    if (type >= 1 && type <= 3 && size < 18 + size_t(p[0]) + mapBytes + pixelBytes)
        return false;
    switch (type) {
    case 1:
    case 9:
        format = D3DFMT_P8;
        // The format is written even when the answer is false, so callers must look at the result
        // first.
        return bpp == 8 && mapType == 1;
    case 2:
    case 10:
        if (bpp == 32)
            format = D3DFMT_A8R8G8B8; // the fourth byte is kept as alpha
        else if (bpp == 24)
            format = D3DFMT_R8G8B8;
        else if (bpp == 16 || bpp == 15)
            format = alphaBits ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5;
        else
            return false;
        return true;
    case 3:
    case 11:
        format = D3DFMT_L8;
        return bpp == 8;
    default:
        return false;
    }
}

bool BmpFormat(const uint8_t* p, size_t size, D3DFORMAT& format, UINT& w, UINT& h)
{
    // The last field read, the bit count, ends at byte 30.
    if (size < 30 || p[0] != 'B' || p[1] != 'M')
        return false;
    int32_t width = int32_t(U32(p + 18));
    int32_t height = int32_t(U32(p + 22));
    uint16_t bpp = U16(p + 28);
    // A negative height marks rows stored top-down and is valid, but INT32_MIN has no positive
    // counterpart to negate to.
    if (width <= 0 || height == 0 || height == INT32_MIN)
        return false;
    w = UINT(width);
    h = UINT(height < 0 ? -height : height);
    switch (bpp) {
    case 32: format = D3DFMT_X8R8G8B8; return true;
    case 24: format = D3DFMT_R8G8B8; return true;
    case 16: format = D3DFMT_X1R5G5B5; return true;
    case 8:
    case 4:
    case 1: format = D3DFMT_P8; return true;
    default: return false;
    }
}

HRESULT ReadDecoded(const uint8_t* p, size_t size, bool pixels, ImageFile& out)
{
    // stb_image takes the length as an int.
    if (size > size_t(INT32_MAX))
        return D3DXERR_INVALIDDATA;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    UINT w = 0, h = 0;
    D3DXIMAGE_FILEFORMAT kind;
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    int sw = 0, sh = 0, comp = 0;
    // The outcome is checked only after the kind is settled; the channel count in comp already
    // serves the PNG and JPEG branches.
    bool known = stbi_info_from_memory(p, int(size), &sw, &sh, &comp) != 0;
    if (size >= 8 && std::memcmp(p, kPng, 8) == 0) {
        kind = D3DXIFF_PNG;
        // Four channels are colour with alpha and two are grey with alpha; both are reported as
        // A8R8G8B8, since grey alone is the only case given L8.
        format = comp == 4 || comp == 2 ? D3DFMT_A8R8G8B8 : comp == 1 ? D3DFMT_L8 : D3DFMT_X8R8G8B8;
    } else if (size >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) {
        kind = D3DXIFF_JPG;
        format = comp == 1 ? D3DFMT_L8 : D3DFMT_X8R8G8B8;
    } else if (BmpFormat(p, size, format, w, h)) {
        kind = D3DXIFF_BMP;
    } else if (TgaFormat(p, size, format, w, h)) {
        // Tried last because the looser TGA test could otherwise claim files that carry a real
        // signature.
        kind = D3DXIFF_TGA;
    } else {
        return D3DXERR_INVALIDDATA;
    }
    if (!known || sw <= 0 || sh <= 0)
        return D3DXERR_INVALIDDATA;
    // The extents from stb_image replace those from the BMP or TGA header, so the checks below
    // cover what will be decoded.
    w = UINT(sw);
    h = UINT(sh);
    // Checked before decoding, so an oversized image is refused before its pixels are allocated.
    if (w > kMaxImageExtent || h > kMaxImageExtent || uint64_t(w) * h > kMaxImagePixels)
        return D3DXERR_INVALIDDATA;
    // Run-length TGA packets expand at most 128 pixels a byte pair; a header promising more is a lie.
    if (kind == D3DXIFF_TGA && uint64_t(w) * h > uint64_t(size) * 128)
        return D3DXERR_INVALIDDATA;
    out.faces = 1;
    out.info = D3DXIMAGE_INFO{w, h, 1, 1, format, D3DRTYPE_TEXTURE, kind};
    ImageLevel lv;
    lv.width = w;
    lv.height = h;
    // Decoded pixels take 4 bytes whatever info.format says, so an L8 file also gets this pitch.
    lv.rowPitch = w * 4;
    lv.slicePitch = lv.rowPitch * h;
    // Without pixels the level still carries its extents and pitches, but its bits are not set.
    if (pixels) {
        int x = 0, y = 0, n = 0;
        // The final 4 asks for RGBA output regardless of the channels stored.
        unsigned char* rgba = stbi_load_from_memory(p, int(size), &x, &y, &n, 4);
        if (!rgba || UINT(x) != w || UINT(y) != h) {
            if (rgba)
                stbi_image_free(rgba);
            return D3DXERR_INVALIDDATA;
        }
        out.decoded.width = w;
        out.decoded.height = h;
        out.decoded.pixels.resize(size_t(w) * h);
        for (size_t i = 0; i < out.decoded.pixels.size(); ++i) {
            const unsigned char* c = rgba + i * 4;
            // Reorders R, G, B, A bytes into 0xAARRGGBB: 0x10, 0x20, 0x30, 0xFF becomes
            // 0xFF102030.
            out.decoded.pixels[i] = (uint32_t(c[3]) << 24) | (uint32_t(c[0]) << 16) | (uint32_t(c[1]) << 8) | c[2];
        }
        stbi_image_free(rgba);
        // Points into the vector inside out, so it is taken after the resize and holds only while
        // that vector is not reallocated.
        lv.bits = reinterpret_cast<const uint8_t*>(out.decoded.pixels.data());
    }
    out.levels.assign(1, lv);
    return D3D_OK;
}

} // namespace

HRESULT ReadImageFile(const void* data, size_t size, bool pixels, ImageFile& out)
{
    // Cleared first, so nothing from an earlier read survives, even on failure.
    out = ImageFile{};
    // A missing buffer is a caller error and gets a different code from unreadable content.
    if (!data || size == 0)
        return D3DERR_INVALIDCALL;
    const auto* p = static_cast<const uint8_t*>(data);
    // The size test guards the four-byte read; shorter data goes on to ReadDecoded.
    if (size >= 4 && U32(p) == kDdsMagic)
        return ReadDds(p, size, out);
    return ReadDecoded(p, size, pixels, out);
}

} // namespace Zint::D3D9
