// D3DX texture saving (DDS and TGA) and the texture loads from host files.
#include "Platform/d3d9/d3dx/D3DX9.h"

#include "Platform/d3d9/device/DeviceImpl.h"
#include "Platform/d3d9/device/Formats.h"
#include "Platform/d3d9/device/PixelCodec.h"
#include "Platform/win32/HostFile.h"
#include "Platform/win32/SafeSave.h"

#include <cstring>
#include <vector>

namespace Zint::D3D9 {
namespace {

// Encodes textures as DDS or TGA bytes, for a buffer or a host file, and loads textures from host
// files. A save goes through EncodeTexture, which picks the encoder from the resource type and
// file format; the DDS encoders write one shared header and then the pixel rows without pitch
// padding, while TGA decodes the top level to ARGB. Encoding finishes before a buffer or file is
// created, so a failed encode leaves neither behind. The loads read the whole file into a local
// vector and pass it to the in-memory loaders.
constexpr uint32_t kDdsMagic = 0x20534444;
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1, DDPF_ALPHA = 0x2, DDPF_FOURCC = 0x4, DDPF_RGB = 0x40,
                   DDPF_LUMINANCE = 0x20000, DDPF_BUMPDUDV = 0x80000;

// How one format is described in the DDS header: flags tell which of the masks count, and bits is
// the size of a pixel.
struct DdsPixelFormat {
    D3DFORMAT format;
    uint32_t flags, bits, r, g, b, a;
};

// Formats a DDS file names by masks; block and float formats go by their four-character code.
constexpr DdsPixelFormat kMaskFormats[] = {
    {D3DFMT_A8R8G8B8, DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {D3DFMT_X8R8G8B8, DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {D3DFMT_A8B8G8R8, DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
    {D3DFMT_X8B8G8R8, DDPF_RGB, 32, 0xFF, 0xFF00, 0xFF0000, 0},
    {D3DFMT_R8G8B8, DDPF_RGB, 24, 0xFF0000, 0xFF00, 0xFF, 0},
    {D3DFMT_R5G6B5, DDPF_RGB, 16, 0xF800, 0x7E0, 0x1F, 0},
    {D3DFMT_A1R5G5B5, DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
    {D3DFMT_X1R5G5B5, DDPF_RGB, 16, 0x7C00, 0x3E0, 0x1F, 0},
    {D3DFMT_A4R4G4B4, DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0xF00, 0xF0, 0xF, 0xF000},
    {D3DFMT_X4R4G4B4, DDPF_RGB, 16, 0xF00, 0xF0, 0xF, 0},
    {D3DFMT_L8, DDPF_LUMINANCE, 8, 0xFF, 0, 0, 0},
    {D3DFMT_L16, DDPF_LUMINANCE, 16, 0xFFFF, 0, 0, 0},
    {D3DFMT_A8L8, DDPF_LUMINANCE | DDPF_ALPHAPIXELS, 16, 0xFF, 0, 0, 0xFF00},
    {D3DFMT_A8, DDPF_ALPHA, 8, 0, 0, 0, 0xFF},
    {D3DFMT_V8U8, DDPF_BUMPDUDV, 16, 0xFF, 0xFF00, 0, 0},
    {D3DFMT_Q8W8V8U8, DDPF_BUMPDUDV, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
};

// Looks the format up in the mask table first and falls back to a four-character code. False means
// a DDS header can't name the format, and out is then left alone.
bool PixelFormatOf(D3DFORMAT format, DdsPixelFormat& out)
{
    for (const DdsPixelFormat& f : kMaskFormats)
        if (f.format == format)
            return out = f, true;
    FormatInfo info;
    if (!DescribeFormat(format, info) || !(IsCompressed(format) || uint32_t(format) > 0xFF))
        return false;
    // With the four-character flag alone, the format value itself identifies the data, so bit
    // count and masks stay zero.
    out = DdsPixelFormat{format, DDPF_FOURCC, 0, 0, 0, 0, 0};
    return true;
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    // Low byte first, whatever the byte order of the host: 0x20534444 goes out as 44 44 53 20,
    // which reads "DDS " in ASCII.
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

Texture* TextureOf(IDirect3DBaseTexture9* base)
{
    // Null for a null pointer and for cube and volume textures, so callers need just one test.
    return base && base->GetType() == D3DRTYPE_TEXTURE ? dynamic_cast<Texture*>(base) : nullptr;
}

// The header of a DDS file of `levels` levels of the top level's size; depth above 0 for a volume.
bool PutDdsHeader(D3DFORMAT format, const FormatInfo& info, UINT width, UINT height, UINT depth, uint32_t levels,
                  std::vector<uint8_t>& out)
{
    DdsPixelFormat pf;
    if (!PixelFormatOf(format, pf))
        return false;
    const bool compressed = IsCompressed(format);
    // The bytes of pixels in a top-level row, which may be fewer than the pitch the surface keeps
    // in memory.
    const uint32_t topRow = RowPitch(info, width);
    Put32(out, kDdsMagic);
    // The header size, not counting the four magic bytes. The fields below must add up to it: 7
    // values, 11 reserved, 8 for the pixel format and 5 at the end make 31, times 4 is 124.
    Put32(out, 124);
    // The flags have to agree with the fields that follow: 0x20000 announces the level count,
    // 0x800000 the depth, and 0x80000 or 0x8 tells whether the size field covers the whole top
    // level or one row.
    Put32(out, 0x1007 | (levels > 1 ? 0x20000 : 0) | (compressed ? 0x80000 : 0x8) | (depth ? 0x800000 : 0));
    Put32(out, height);
    Put32(out, width);
    // Block formats store the size of the whole top level, others the length of one row. A 256 x
    // 256 DXT1 level has 64 rows of 64 blocks of 8 bytes, so 512 * 64 = 32768.
    Put32(out, compressed ? topRow * RowCount(info, height) : topRow);
    Put32(out, depth);
    Put32(out, levels);
    for (int i = 0; i < 11; ++i)
        Put32(out, 0);
    Put32(out, 32);
    Put32(out, pf.flags);
    // The mask table's formats leave this zero, as their flags never equal the four-character flag
    // alone.
    Put32(out, pf.flags == DDPF_FOURCC ? uint32_t(pf.format) : 0);
    Put32(out, pf.bits);
    Put32(out, pf.r);
    Put32(out, pf.g);
    Put32(out, pf.b);
    Put32(out, pf.a);
    // A mip chain and a volume each need the complex bit 0x8; a mip chain adds 0x400000 as well.
    Put32(out, 0x1000 | (levels > 1 ? 0x400008 : 0) | (depth ? 0x8 : 0));
    Put32(out, depth ? 0x200000 : 0);   // a volume
    for (int i = 0; i < 3; ++i)
        Put32(out, 0);
    return true;
}

// Rows of `row` bytes, `pitch` apart, appended.
bool PutRows(const PixelBytes& bits, size_t first, UINT pitch, uint32_t row, uint32_t rows,
             std::vector<uint8_t>& out)
{
    // The last row needs only its own bytes, not a full pitch: pitch 16, row 12 and 3 rows need 16
    // * 2 + 12 = 44. Testing rows first keeps rows - 1 from wrapping around at zero.
    if (rows && bits.size() < first + size_t(pitch) * (rows - 1) + row)
        return false;
    for (uint32_t y = 0; y < rows; ++y)
        out.insert(out.end(), bits.begin() + long(first + size_t(y) * pitch),
                   bits.begin() + long(first + size_t(y) * pitch + row));
    return true;
}

bool EncodeDds(Texture& t, std::vector<uint8_t>& out)
{
    if (t.m_levels.empty())
        return false;
    const Surface& top = *t.m_levels[0];
    if (!PutDdsHeader(top.m_desc.Format, top.m_info, top.m_desc.Width, top.m_desc.Height, 0,
                      uint32_t(t.m_levels.size()), out))
        return false;
    // Levels follow one another from the largest down with nothing between them. The header
    // describes only the top one, so a reader has to work out the offsets of the rest from its
    // size.
    for (const auto& level : t.m_levels) {
        const Surface& s = *level;
        // On failure out already holds the header and perhaps some levels; callers must drop it
        // when the result is false.
        if (!PutRows(s.m_bits, 0, s.m_pitch, RowPitch(s.m_info, s.m_desc.Width), RowCount(s.m_info, s.m_desc.Height), out))
            return false;
    }
    return true;
}

bool EncodeVolumeDds(VolumeTexture& t, std::vector<uint8_t>& out)
{
    if (t.m_levels.empty())
        return false;
    const Volume& top = *t.m_levels[0];
    if (!PutDdsHeader(top.m_desc.Format, top.m_info, top.m_desc.Width, top.m_desc.Height, top.m_desc.Depth,
                      uint32_t(t.m_levels.size()), out))
        return false;
    for (const auto& level : t.m_levels) {
        const Volume& v = *level;
        const uint32_t row = RowPitch(v.m_info, v.m_desc.Width), rows = RowCount(v.m_info, v.m_desc.Height);
        // All slices of a level come before the next level. Slices are found by the slice pitch in
        // memory but written tightly packed, like the rows.
        for (UINT slice = 0; slice < v.m_desc.Depth; ++slice)
            if (!PutRows(v.m_bits, size_t(slice) * v.m_slicePitch, v.m_rowPitch, row, rows, out))
                return false;
    }
    return true;
}

bool EncodeTga(Texture& t, std::vector<uint8_t>& out)
{
    if (t.m_levels.empty())
        return false;
    const Surface& s = *t.m_levels[0];
    const UINT w = s.m_desc.Width, h = s.m_desc.Height;
    ArgbImage image;
    // TGA keeps width and height in 16 bits each, so a larger level is refused before it is
    // decoded.
    if (w > 0xFFFF || h > 0xFFFF || !Decode(s.m_desc.Format, s.m_bits.data(), s.m_pitch, w, h, image))
        return false;
    // Type 2 is uncompressed true colour with 32 bits a pixel. In 0x28 the low bits give 8 bits of
    // alpha and 0x20 puts the first row at the top, so the rows need no flipping.
    const uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 32, 0x28};
    out.assign(header, header + 18);
    // Pixels are ARGB with blue in the low byte, so taking bytes from the low end gives the blue,
    // green, red, alpha order of TGA. 0xFF102030 becomes 30 20 10 FF.
    for (uint32_t p : image.pixels) {
        out.push_back(uint8_t(p));
        out.push_back(uint8_t(p >> 8));
        out.push_back(uint8_t(p >> 16));
        out.push_back(uint8_t(p >> 24));
    }
    return true;
}

bool EncodeTexture(D3DXIMAGE_FILEFORMAT fileFormat, IDirect3DBaseTexture9* base, std::vector<uint8_t>& out)
{
    // Volumes go out as DDS only, because the TGA encoder writes a single 2D image. Cube textures
    // fail below, where TextureOf gives null.
    if (base && base->GetType() == D3DRTYPE_VOLUMETEXTURE) {
        auto* volume = dynamic_cast<VolumeTexture*>(base);
        return volume && fileFormat == D3DXIFF_DDS && EncodeVolumeDds(*volume, out);
    }
    Texture* t = TextureOf(base);
    if (!t)
        return false;
    if (fileFormat == D3DXIFF_DDS)
        return EncodeDds(*t, out);
    if (fileFormat == D3DXIFF_TGA)
        return EncodeTga(*t, out);
    return false;
}

bool ReadHostImage(const char* path, std::vector<uint8_t>& bytes)
{
    // A null path fails like an unreadable file, so the loaders below report invalid data for
    // both. The size limit is handed to the reader.
    return path && Zint::HostReadFile(path, bytes, D3DX_MAX_IMAGE_FILE_SIZE);
}

} // namespace
} // namespace Zint::D3D9

using namespace Zint::D3D9;

HRESULT D3DXSaveTextureToFileInMemory(ID3DXBuffer** buffer, D3DXIMAGE_FILEFORMAT fileFormat,
                                      IDirect3DBaseTexture9* texture, const PALETTEENTRY*)
{
    if (!buffer)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    // The caller's pointer was cleared first, so it is null after a failed encode rather than
    // stale.
    std::vector<uint8_t> bytes;
    if (!EncodeTexture(fileFormat, texture, bytes))
        return D3DERR_INVALIDCALL;
    HRESULT hr = D3DXCreateBuffer(DWORD(bytes.size()), buffer);
    if (FAILED(hr))
        return hr;
    // The buffer was created with exactly bytes.size() bytes, which makes it large enough for the
    // copy.
    std::memcpy((*buffer)->GetBufferPointer(), bytes.data(), bytes.size());
    return D3D_OK;
}

HRESULT D3DXSaveTextureToFileA(const char* path, D3DXIMAGE_FILEFORMAT fileFormat, IDirect3DBaseTexture9* texture,
                               const PALETTEENTRY*)
{
    std::vector<uint8_t> bytes;
    // The texture is encoded in memory before the path is used, so an unsupported format or
    // texture type can't disturb an existing file. Those cases return D3DERR_INVALIDCALL, and a
    // failed write returns E_FAIL.
    if (!path || !*path || !EncodeTexture(fileFormat, texture, bytes))
        return D3DERR_INVALIDCALL;
    return Zint::SafeSaveBytes(Zint::HostPath(path), bytes.data(), bytes.size()) ? D3D_OK : E_FAIL;
}

HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* device, const char* path, UINT width, UINT height,
                                     UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                     DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                     IDirect3DTexture9** texture)
{
    std::vector<uint8_t> bytes;
    if (texture)
        *texture = nullptr;
    if (!ReadHostImage(path, bytes))
        return D3DXERR_INVALIDDATA;
    // The vector stays alive until the call returns, which matters because the loader reads pixels
    // from these bytes while it fills the levels.
    return D3DXCreateTextureFromFileInMemoryEx(device, bytes.data(), UINT(bytes.size()), width, height, mipLevels, usage,
                                               format, pool, filter, mipFilter, colorKey, info, palette, texture);
}

HRESULT D3DXCreateCubeTextureFromFileExA(IDirect3DDevice9* device, const char* path, UINT edge, UINT mipLevels,
                                         DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                         D3DCOLOR colorKey, D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                         IDirect3DCubeTexture9** texture)
{
    std::vector<uint8_t> bytes;
    if (texture)
        *texture = nullptr;
    // The output was cleared above, so a failed read leaves the caller with null.
    if (!ReadHostImage(path, bytes))
        return D3DXERR_INVALIDDATA;
    return D3DXCreateCubeTextureFromFileInMemoryEx(device, bytes.data(), UINT(bytes.size()), edge, mipLevels, usage,
                                                   format, pool, filter, mipFilter, colorKey, info, palette, texture);
}

HRESULT D3DXCreateVolumeTextureFromFileExA(IDirect3DDevice9* device, const char* path, UINT width, UINT height,
                                           UINT depth, UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                           DWORD filter, DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info,
                                           PALETTEENTRY* palette, IDirect3DVolumeTexture9** texture)
{
    std::vector<uint8_t> bytes;
    if (texture)
        *texture = nullptr;
    // Stops before the device is used, so no texture exists to release when the file can't be
    // read.
    if (!ReadHostImage(path, bytes))
        return D3DXERR_INVALIDDATA;
    return D3DXCreateVolumeTextureFromFileInMemoryEx(device, bytes.data(), UINT(bytes.size()), width, height, depth,
                                                     mipLevels, usage, format, pool, filter, mipFilter, colorKey, info,
                                                     palette, texture);
}
