// Texture objects: loading from image files in memory (D3DX formats, and 3Dc DDS read here), format
// choice and size limits, solid colours, reload on file change, the CPU pixel copy and previews.
#include "RenderSystem/Texture.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "Platform/d3d9/d3dx/D3DX9.h"
#include "Platform/d3d9/device/Formats.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/TextureFiles.h"

#include <algorithm>
#include <cstring>

namespace Zint {

namespace {

// The list belongs to whoever passed it to SetPixelCacheList. While it is null, GetPixels makes
// its copies without recording them anywhere.
std::vector<Texture2D*>* g_PixelCacheList = nullptr;

// Builds the value from single bytes, least significant first, so the header fields need no
// alignment and the result doesn't depend on the machine's byte order.
uint32_t Read32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

IDirect3DDevice9* ServerDevice() { return g_pRenderSg ? g_pRenderSg->GetDevice() : nullptr; }

// Size after the maximum-size option (D3DX_DEFAULT when the image is within it).
void FitSize(uint32_t maxSize, UINT w, UINT h, UINT* outW, UINT* outH)
{
    // One factor is used for both sides, so the shape is kept: 2048 x 512 with a limit of 1024
    // gives 0.5 and 1024 x 256. A very thin side could round down to zero, hence the minimum of 1.
    // A limit of 0 means no limit.
    if (maxSize && (w > maxSize || h > maxSize)) {
        const float factor = float(maxSize) / float(std::max(w, h));
        *outW = std::max<UINT>(1, UINT(float(w) * factor));
        *outH = std::max<UINT>(1, UINT(float(h) * factor));
    } else {
        *outW = *outH = D3DX_DEFAULT;
    }
}

// The device and the image's information for a cube or volume load; null (logged) when the image is
// not of that resource type or cannot be read.
IDirect3DDevice9* ReadImageInfo(const void* image, uint32_t size, D3DRESOURCETYPE type, const char* kind,
                                const char* wrongType, D3DXIMAGE_INFO* info)
{
    if (!ZINT_CHECK_TEXT(image, "Buffer") || size == 0)
        return nullptr;
    IDirect3DDevice9* device = ServerDevice();
    if (!ZINT_CHECK_TEXT(device, "pDevice"))
        return nullptr;
    const HRESULT hr = D3DXGetImageInfoFromFileInMemory(image, size, info);
    if (FAILED(hr)) {
        LogPrint("WARNING: Can't load memory %s texture: %s (code 0x%X)", kind, DeviceResultText(hr), unsigned(hr));
        return nullptr;
    }
    // The type is checked before any texture is created, so a cube or volume object given the
    // wrong kind of file keeps what it already holds.
    if (info->ResourceType != type) {
        LogPrint("%s", wrongType);
        return nullptr;
    }
    return device;
}

// Dithering hides the colour steps that appear when 8-bit channels are reduced to 4, 5 or 6 bits.
DWORD LoadFilter(bool reduce16) { return D3DX_FILTER_LINEAR | (reduce16 ? D3DX_FILTER_DITHER : 0); }

} // namespace

// Picks the device format from the image's own format and the two options. When both are set,
// reduce16 wins. A8R8G8B8 becomes A4R4G4B4 with reduce16 and stays as it is with uncompressed;
// DXT1 stays compressed with reduce16 and becomes A1R5G5B5 with uncompressed.
D3DFORMAT ChooseTextureFormat(D3DFORMAT source, bool uncompressed, bool reduce16, const void* image)
{
    struct Row {
        D3DFORMAT source, uncompressed, reduced;
    };
    // The uncompressed column unpacks the DXT formats to 16-bit ones, keeping an alpha channel.
    // The reduced column leaves them alone, since they are already smaller than 16 bits per pixel.
    static constexpr Row kRows[] = {
        {D3DFMT_R8G8B8, D3DFMT_R8G8B8, D3DFMT_R5G6B5},       {D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4},
        {D3DFMT_X8R8G8B8, D3DFMT_R8G8B8, D3DFMT_R5G6B5},     {D3DFMT_R5G6B5, D3DFMT_R5G6B5, D3DFMT_R5G6B5},
        {D3DFMT_X1R5G5B5, D3DFMT_R5G6B5, D3DFMT_R5G6B5},     {D3DFMT_A1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A1R5G5B5},
        {D3DFMT_A4R4G4B4, D3DFMT_A4R4G4B4, D3DFMT_A4R4G4B4}, {D3DFMT_P8, D3DFMT_R5G6B5, D3DFMT_R5G6B5},
        {D3DFMT_DXT1, D3DFMT_A1R5G5B5, D3DFMT_DXT1},         {D3DFMT_DXT2, D3DFMT_A4R4G4B4, D3DFMT_DXT2},
        {D3DFMT_DXT3, D3DFMT_A4R4G4B4, D3DFMT_DXT3},         {D3DFMT_DXT4, D3DFMT_A4R4G4B4, D3DFMT_DXT4},
        {D3DFMT_DXT5, D3DFMT_A4R4G4B4, D3DFMT_DXT5},
    };
    // With neither option the table isn't consulted, so formats it doesn't list pass through
    // without an error.
    if (!uncompressed && !reduce16)
        return source;
    const Row* row = nullptr;
    for (const Row& r : kRows)
        if (r.source == source)
            row = &r;
    // An unlisted format is reported but still returned, so the load goes on with the image's own
    // format.
    D3DFORMAT result = source;
    if (!row)
        ReportError("Unsupported format %d in memory(0x%X)", int(source), unsigned(uintptr_t(image)));
    else if (reduce16)
        result = row->reduced;
    else
        result = row->uncompressed;
    ZINT_ASSERT_TEXT(result != D3DFMT_UNKNOWN, "d3dFormat != D3DFMT_UNKNOWN");
    return result;
}

namespace {
TextureSizeCount g_TextureSizeCount = nullptr;
}

void SetTextureSizeCount(TextureSizeCount count) { g_TextureSizeCount = count; }

// Adds up the bytes of all mip levels. The kind is 0 for a 2D texture, 1 for a cube and 2 for a
// volume, as the three loaders pass it.
uint32_t TextureMemorySize(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, D3DFORMAT format, int kind)
{
    // An installed counter replaces the whole calculation, including the check of the kind below.
    if (g_TextureSizeCount)
        return g_TextureSizeCount(width, height, depth, levels, uint32_t(format), kind);
    if (kind < 0 || kind > 2)
        return 0;
    uint64_t total = 0;
    for (uint32_t i = 0; i < levels; ++i) {
        // Each level halves the sides but not below 1, so a 4 x 1 texture goes on as 2 x 1 and 1 x
        // 1. For a volume the depth shrinks the same way and multiplies the level's bytes.
        total += uint64_t(D3D9::LevelBytes(format, std::max(1u, width >> i), std::max(1u, height >> i))) *
                 (kind == 2 ? std::max(1u, depth >> i) : 1u);
    }
    // The sum so far is for one face. A 4 x 4 cube with three 32-bit levels has 64 + 16 + 4 = 84
    // bytes per face and 504 in all.
    if (kind == 1)
        total *= 6;
    // The sum is kept in 64 bits and limited here, so a huge texture reports the largest 32-bit
    // value instead of wrapping to a small one.
    return uint32_t(std::min<uint64_t>(total, 0xFFFFFFFFu));
}

// ---- Texture

PreviewBitmap* Texture::GetPreview(uint32_t) { return nullptr; }
// Texture kinds that don't override these take nothing over and watch no file.
bool Texture::Attach(const char*, IDirect3DBaseTexture9*) { return false; }
void Texture::ReloadIfChanged() {}

Texture::~Texture()
{
    ZINT_ASSERT_TEXT(m_nRefCount == 0, "m_nRefCount==0");
    // The derived part is already destroyed here, so RemoveTexture gets an object that is only a
    // Texture. The server may also be gone before its last textures, hence the null check.
    if ((m_wFlags & TEXFLAG_REGISTERED) && g_pRenderSg)
        g_pRenderSg->RemoveTexture(this);
}

// The object is deleted by the call that finds the count already at zero, not by the one that
// brings it there. With a count of 1, the first Release returns 0 and the object lives on; the
// second deletes it and also returns 0. The result therefore doesn't tell whether the object still
// exists.
int Texture::Release()
{
    if (m_nRefCount <= 0) {
        // A negative count is set to zero first, because the destructor asserts that it is exactly
        // zero.
        m_nRefCount = 0;
        delete this;
        return 0;
    }
    return --m_nRefCount;
}

// ---- Texture2D

Texture2D::~Texture2D()
{
    // The pixel copy is a surface of its own that may still be locked, so it has to be unlocked
    // and released separately from the texture.
    FreePixels();
    if (m_pTexture)
        m_pTexture->Release();
    m_pTexture = nullptr;
}

void Texture2D::SetPixelCacheList(std::vector<Texture2D*>* list) { g_PixelCacheList = list; }

// LoadTextureFile finds and reads the file and passes its bytes to the lambda, which does the
// decoding. Success is judged by whether a texture exists afterwards.
bool Texture2D::Create(const char* fileName, bool uncompressed, bool reduce16, uint32_t maxSize, uint32_t mipLevels)
{
    if (!ZINT_CHECK_TEXT(fileName, "strFileName"))
        return false;
    m_dwByteSize = 0;
    m_bHasAlpha = false;
    LoadTextureFile(
        fileName, kTexture2DMessages,
        [&](const void* data, uint32_t size) {
            m_dwByteSize = size;
            return LoadFromMemory(data, size, uncompressed, reduce16, maxSize, mipLevels);
        },
        nullptr);
    // The file's time is the starting point for ReloadIfChanged, which does nothing while it is
    // zero.
    GetTextureFileTime(fileName, &m_LastWrite);
    return m_pTexture != nullptr;
}

// Takes the size from the created texture, since D3DX may have scaled the image or changed its
// format. The byte count becomes the memory used by all levels and replaces the size of the file.
// If the level can't be read, the size is set to 1 x 1 so that it is never zero.
void Texture2D::ReadLevelSize()
{
    D3DSURFACE_DESC desc{};
    if (!Get2D() || FAILED(Get2D()->GetLevelDesc(0, &desc))) {
        ZINT_ASSERT(0);
        m_TextureWidth = m_TextureHeight = 1;
        return;
    }
    m_TextureWidth = desc.Width;
    m_TextureHeight = desc.Height;
    m_dwByteSize = TextureMemorySize(desc.Width, desc.Height, 1, Get2D()->GetLevelCount(), desc.Format, 0);
}

bool Texture2D::LoadFromMemory(const void* image, uint32_t size, bool uncompressed, bool reduce16, uint32_t maxSize,
                               uint32_t mipLevels)
{
    if (!ZINT_CHECK_TEXT(image, "Buffer") || size == 0)
        return false;
    // The options are kept so that ReloadIfChanged can load the changed file in the same way.
    m_Options = TextureLoadOptions{uncompressed, reduce16, maxSize, mipLevels};
    m_dwByteSize = 0;
    IDirect3DDevice9* device = ServerDevice();
    if (!ZINT_CHECK_TEXT(device, "pDevice"))
        return false;
    // The old texture goes before the new image is examined, so a failure after this point leaves
    // the object without one. ReloadIfChanged depends on this order: it puts the old pointer aside
    // first and restores it if needed.
    if (m_pTexture) {
        m_pTexture->Release();
        m_pTexture = nullptr;
    }
    // The offsets below count from the end of the 4-byte magic: 76 is the pixel format's flags,
    // where 0x4 says that a FourCC is present, and 80 is the FourCC itself. The size test comes
    // first in the condition and stops shorter images from being read that far.
    const auto* bytes = static_cast<const uint8_t*>(image);
    // 3Dc: "DDS ", a 124-byte header whose pixel format carries the FourCC 'ATI2'.
    if (size >= 4 + 124 && std::memcmp(bytes, "DDS ", 4) == 0 && (Read32(bytes + 4 + 76) & 0x4) &&
        Read32(bytes + 4 + 80) == uint32_t(D3DFMT_ATI2))
        return Load3Dc(bytes + 4, size - 4);

    D3DXIMAGE_INFO info{};
    HRESULT hr = D3DXGetImageInfoFromFileInMemory(image, size, &info);
    if (FAILED(hr)) {
        LogPrint("WARNING: Can't load memory texture: %s (code 0x%X)", DeviceResultText(hr), unsigned(hr));
        return false;
    }
    UINT w, h;
    FitSize(maxSize, info.Width, info.Height, &w, &h);
    const D3DFORMAT format = ChooseTextureFormat(info.Format, uncompressed, reduce16, image);
    // Alpha is judged by the image's own format, not by the one chosen for the device.
    m_bHasAlpha = info.Format == D3DFMT_A8R8G8B8 || info.Format == D3DFMT_DXT3 || info.Format == D3DFMT_DXT5;
    m_dwByteSize = size;
    IDirect3DTexture9* texture = nullptr;
    // Direct3D keeps a system-memory copy of managed textures and restores them after a device
    // reset, so nothing has to be loaded again then.
    hr = D3DXCreateTextureFromFileInMemoryEx(device, image, size, w, h, mipLevels, 0, format, D3DPOOL_MANAGED,
                                             LoadFilter(reduce16), D3DX_DEFAULT, 0, nullptr, nullptr, &texture);
    if (FAILED(hr) || !texture) {
        LogPrint("Failed to load memory texture: %s, code(0x%X)", FAILED(hr) ? DeviceResultText(hr) : "no texture",
                 unsigned(hr));
        return false;
    }
    m_pTexture = texture;
    // This reads through m_pTexture, so the pointer has to be stored first.
    ReadLevelSize();
    return true;
}

// The header pointer is just past the magic, and the size covers the header and the data.
// m_pTexture must be null on entry because it is overwritten without a Release; LoadFromMemory has
// seen to that. Of the load options only the mip count applies here.
bool Texture2D::Load3Dc(const void* header, uint32_t size)
{
    if (!header || size < 124)
        return false;
    const auto* h = static_cast<const uint8_t*>(header);
    const uint32_t dwSize = Read32(h), flags = Read32(h + 4), height = Read32(h + 8), width = Read32(h + 12);
    const uint32_t mipCount = Read32(h + 24), caps = Read32(h + 104);
    // These are the DDS flags for pixel format, width, height and linear size. A file that doesn't
    // declare all four is refused.
    constexpr uint32_t kRequired = 0x1000 | 0x4 | 0x2 | 0x80000;
    if ((flags & kRequired) != kRequired)
        return false;
    uint32_t levels = 1;
    // Mip levels count only if the count flag and both the mipmap and complex caps are set;
    // otherwise just the first level is loaded.
    const bool declaresMips = (flags & 0x20000) && (caps & 0x400000) && (caps & 0x8);
    if (declaresMips) {
        // An option of 0 means every level in the file, and larger requests are cut to what it
        // has. For a file with 10 levels, 3 gives 3, while 0 and 12 both give 10.
        levels = m_Options.mipLevels;
        if (levels == 0 || levels > mipCount)
            levels = mipCount;
        if (levels == 0)
            return false;
    }
    IDirect3DDevice9* device = ServerDevice();
    if (!device)
        return false;
    IDirect3DTexture9* texture = nullptr;
    const HRESULT hr = device->CreateTexture(width, height, levels, 0, D3DFMT_ATI2, D3DPOOL_MANAGED, &texture, nullptr);
    if (FAILED(hr) || !texture) {
        LogPrint("WARNING: Unable to create 3dc texture (%d,%d,%d): %s, code(0x%X)", int(width), int(height),
                 int(levels), FAILED(hr) ? DeviceResultText(hr) : "no texture", unsigned(hr));
        return false;
    }
    // A damaged header is said in words; the texture is still made from what the data holds.
    if (dwSize != 124)
        LogPrint("WARNING: 3dc texture header gives its size as %u bytes (124 expected)", unsigned(dwSize));

    // Each level is whole 4 x 4 blocks of 16 bytes, copied row by row at the lock's pitch.
    m_dwByteSize = 0;
    const uint8_t* data = h + 124;
    size_t remaining = size - 124;
    uint32_t w = width, hh = height;
    for (uint32_t level = 0; level < levels; ++level) {
        // Sides are rounded up to whole blocks: a 10 x 10 level has 3 blocks across and 3 down, so
        // 48 bytes per row, 3 rows and 144 bytes.
        const size_t rowBytes = size_t(std::max(1u, (w + 3) / 4)) * 16;
        const size_t rows = std::max(1u, (hh + 3) / 4);
        const size_t levelBytes = rowBytes * rows;
        // When the data runs out, the levels copied so far are kept and the load still counts as a
        // success. The check comes before the copy, so nothing is read past the end of the image.
        if (levelBytes > remaining) {
            LogPrint("WARNING: 3dc texture data ends before mip level %d", int(level));
            break;
        }
        D3DLOCKED_RECT locked{};
        const HRESULT lr = texture->LockRect(level, &locked, nullptr, level == 0 ? D3DLOCK_DISCARD : 0);
        if (FAILED(lr)) {
            LogPrint("WARNING: Failed to lock mip level %d for 3dc texture: %s, code (0x%X)", int(level),
                     DeviceResultText(lr), unsigned(lr));
            break;
        }
        for (size_t r = 0; r < rows; ++r)
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + r * size_t(locked.Pitch), data + r * rowBytes, rowBytes);
        texture->UnlockRect(level);
        // Only levels really copied are counted, so a file that ends early reports less than its
        // full chain.
        m_dwByteSize += uint32_t(levelBytes);
        data += levelBytes;
        remaining -= levelBytes;
        // Halving rounds down but stops at 1, as Direct3D sizes its levels: 10, 5, 2, 1. The width
        // and height parameters stay unchanged for the members set after the loop.
        w = std::max(1u, w / 2);
        hh = std::max(1u, hh / 2);
    }
    m_TextureWidth = width;
    m_TextureHeight = height;
    m_pTexture = texture;
    return true;
}

// Writes a one-colour TGA image in memory and sends it through LoadFromMemory, so the format, size
// and mip options work as they do for a file.
bool Texture2D::CreateSolid(uint32_t color, uint32_t edge, bool uncompressed, bool reduce16, uint32_t maxSize,
                            uint32_t mipLevels)
{
    // The upper limit keeps the buffer at about 64 MB, well within the 32-bit size passed on.
    if (edge == 0 || edge > 4096)
        return false;
    // The vector starts out zeroed, so only header fields other than zero are set below. Type 2 is
    // uncompressed true colour, and the 18 bytes are the TGA header.
    std::vector<uint8_t> tga(18 + size_t(edge) * edge * 4);
    tga[2] = 2;
    // Width and height are 16-bit values stored low byte first: an edge of 300 is written as 0x2C,
    // 0x01.
    tga[12] = uint8_t(edge);
    tga[13] = uint8_t(edge >> 8);
    tga[14] = uint8_t(edge);
    tga[15] = uint8_t(edge >> 8);
    tga[16] = 32;
    // This bit puts the first row at the top of the image.
    tga[17] = 0x20;
    // TGA pixels are stored as blue, green, red, alpha, which are the bytes of a 0xAARRGGBB colour
    // from the lowest up.
    for (size_t i = 18; i < tga.size(); i += 4) {
        tga[i] = uint8_t(color);
        tga[i + 1] = uint8_t(color >> 8);
        tga[i + 2] = uint8_t(color >> 16);
        tga[i + 3] = uint8_t(color >> 24);
    }
    return LoadFromMemory(tga.data(), uint32_t(tga.size()), uncompressed, reduce16, maxSize, mipLevels);
}

// Makes a 32-bit copy of level 0 on the first call and returns the same one afterwards. The object
// owns the memory; the pointer stays valid until FreePixels runs, which Attach and a successful
// reload also cause.
const uint32_t* Texture2D::GetPixels()
{
    if (m_pPixels)
        return m_pPixels;
    if (!ZINT_CHECK(m_pTexture))
        return nullptr;
    IDirect3DDevice9* device = ServerDevice();
    IDirect3DSurface9* source = nullptr;
    if (!device || FAILED(Get2D()->GetSurfaceLevel(0, &source)))
        return nullptr;
    D3DSURFACE_DESC desc{};
    IDirect3DSurface9* copy = nullptr;
    D3DLOCKED_RECT locked{};
    bool ok = SUCCEEDED(source->GetDesc(&desc));
    if (ok)
        ZINT_ASSERT_TEXT(m_TextureWidth == desc.Width && m_TextureHeight == desc.Height,
                         "m_TextureWidth==surfaceDesc.Width && m_TextureHeight == surfaceDesc.Height");
    // The device's texture may be compressed or 16-bit. D3DX converts it into this A8R8G8B8
    // surface, so callers can always read one uint32_t per pixel.
    ok = ok && SUCCEEDED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_A8R8G8B8,
                                                             D3DPOOL_SYSTEMMEM, &copy, nullptr));
    ok = ok && SUCCEEDED(D3DXLoadSurfaceFromSurface(copy, nullptr, nullptr, source, nullptr, nullptr, D3DX_DEFAULT, 0));
    // The source is needed only for the copy, so it is released before the result is looked at,
    // which covers the failure paths too.
    source->Release();
    if (ok && FAILED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        ZINT_ASSERT(0);
        ok = false;
    }
    if (!ok) {
        if (copy)
            copy->Release();
        return nullptr;
    }
    if (g_PixelCacheList)
        g_PixelCacheList->push_back(this);
    // If the rows lie without gaps, the surface's own memory is handed out and no second copy is
    // made. The surface then has to stay locked until FreePixels, because the pointer is valid
    // only under the lock.
    if (UINT(locked.Pitch) == desc.Width * 4) {
        m_pPixelSurface = copy;
        m_pPixels = static_cast<uint32_t*>(locked.pBits);
    } else {
        // With padded rows the pixels are packed into a heap array, so callers can index y * width
        // + x. For a width of 5, 20 bytes are taken from each row whatever its pitch, and the
        // surface can go at once.
        m_HeapPixels.reset(new uint32_t[size_t(desc.Width) * desc.Height]);
        for (UINT y = 0; y < desc.Height; ++y)
            std::memcpy(&m_HeapPixels[size_t(y) * desc.Width], static_cast<uint8_t*>(locked.pBits) + size_t(y) * UINT(locked.Pitch),
                        size_t(desc.Width) * 4);
        copy->UnlockRect();
        copy->Release();
        m_pPixels = m_HeapPixels.get();
    }
    return m_pPixels;
}

// GetPixels leaves either a locked surface or a heap array behind. Both are cleared here, and a
// call with neither does nothing.
void Texture2D::FreePixels()
{
    if (m_pPixelSurface) {
        m_pPixelSurface->UnlockRect();
        m_pPixelSurface->Release();
        m_pPixelSurface = nullptr;
    }
    m_HeapPixels.reset();
    m_pPixels = nullptr;
}

// Builds a square 24-bit picture of the texture: level 0 is scaled to fit, centred and, if the
// option asks for it, blended over white. The object owns the result and keeps it for later calls.
PreviewBitmap* Texture2D::GetPreview(uint32_t size)
{
    const bool useAlpha = g_texture_preview_use_alpha.GetBool();
    if (m_pPreview && m_bPreviewAlpha == useAlpha)
        return m_pPreview.get();
    IDirect3DDevice9* device = ServerDevice();
    if (!m_pTexture || !device || size == 0 || size > 4096)
        return nullptr;
    IDirect3DSurface9* source = nullptr;
    D3DSURFACE_DESC desc{};
    if (FAILED(Get2D()->GetSurfaceLevel(0, &source)))
        return nullptr;
    if (FAILED(source->GetDesc(&desc)) || desc.Width == 0 || desc.Height == 0) {
        source->Release();
        return nullptr;
    }
    // The longer side fills the square and the other shrinks with it. A 256 x 64 texture in a 128
    // preview gives fh = 0.25, so the image is 128 x 32.
    float fw = 1.0f, fh = 1.0f;
    if (desc.Width >= desc.Height) {
        fh = float(desc.Height) / float(desc.Width);
        ZINT_ASSERT_TEXT(fh <= 1.0f && fh > 0.0f, "factorHeight<=1.0f && factorHeight > 0.0f");
    } else {
        fw = float(desc.Width) / float(desc.Height);
        ZINT_ASSERT_TEXT(fw <= 1.0f && fw > 0.0f, "factorWidth<=1.0f && factorWidth > 0.0f");
    }
    const UINT sw = std::max<UINT>(1, UINT(float(size) * fw)), sh = std::max<UINT>(1, UINT(float(size) * fh));
    IDirect3DSurface9* scaled = nullptr;
    D3DLOCKED_RECT locked{};
    bool ok = SUCCEEDED(device->CreateOffscreenPlainSurface(sw, sh, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &scaled, nullptr));
    // D3DX does both the scaling and the conversion to 32-bit pixels, so the loop below has a
    // single layout to read.
    ok = ok && SUCCEEDED(D3DXLoadSurfaceFromSurface(scaled, nullptr, nullptr, source, nullptr, nullptr, D3DX_DEFAULT, 0));
    source->Release();
    if (ok && FAILED(scaled->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        ZINT_ASSERT(0);
        ok = false;
    }
    if (!ok) {
        if (scaled)
            scaled->Release();
        return nullptr;
    }
    // A rebuild for another size makes the image anew, so the buffer always fits.
    if (!m_pPreview || m_dwPreviewSize != size)
        m_pPreview = std::make_unique<PreviewBitmap>();
    PreviewBitmap& dib = *m_pPreview;
    m_dwPreviewSize = size;
    dib.m_dwPitch = size * 3;
    dib.m_dwWidth = dib.m_dwHeight = size;
    dib.m_dwFormat = D3DFMT_R8G8B8;
    if (!dib.m_pBits)
        dib.m_pBits = new uint8_t[size_t(size) * size * 3];
    // The image leaves bars at its sides and the buffer may hold an earlier picture, so it is
    // blacked out first. An image that covers the whole square overwrites everything anyway.
    if (sw != size || sh != size)
        std::memset(dib.m_pBits, 0, size_t(size) * size * 3);
    // Half of what is left over goes on each side: a 128 x 32 image in a 128 square starts at row
    // 48, column 0.
    const UINT row0 = (size - sh) >> 1, col0 = (size - sw) >> 1;
    for (UINT y = 0; y < sh; ++y) {
        const auto* src = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(locked.pBits) + size_t(y) * UINT(locked.Pitch));
        uint8_t* dst = dib.m_pBits + size_t(row0 + y) * dib.m_dwPitch + size_t(col0) * 3;
        for (UINT x = 0; x < sw; ++x, dst += 3) {
            const uint32_t p = src[x];
            // The pixel is 0xAARRGGBB and is written with red first, so the bytes are in the
            // opposite order to a Windows bitmap.
            uint8_t rgb[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
            const float a = float(p >> 24) / 255.0f;
            // A fully transparent pixel turns white whatever its colour, and an opaque one skips
            // the calculation.
            if (useAlpha && a < 1.0f)
                for (uint8_t& c : rgb)
                    c = uint8_t(a * float(c) + (1.0f - a) * 255.0f);
            dst[0] = rgb[0];
            dst[1] = rgb[1];
            dst[2] = rgb[2];
        }
    }
    scaled->UnlockRect();
    scaled->Release();
    // The setting is remembered so that a later call notices when the option has been switched and
    // builds the picture again.
    m_bPreviewAlpha = useAlpha;
    return m_pPreview.get();
}

// Takes over the caller's reference without an AddRef, so the caller must not release it after
// success. When false is returned, the reference is still the caller's.
bool Texture2D::Attach(const char*, IDirect3DBaseTexture9* texture)
{
    if (!ZINT_CHECK_TEXT(texture, "pTexture"))
        return false;
    if (m_pTexture)
        m_pTexture->Release();
    // The pixel copy and the preview were made from the previous texture and would show the wrong
    // image.
    FreePixels();
    m_pPreview.reset();
    m_pTexture = texture;
    // A zero time makes ReloadIfChanged return at once, so an attached texture isn't replaced from
    // a file.
    m_LastWrite = FILETIME{};
    D3DSURFACE_DESC desc{};
    // The type is checked before Get2D() is used, because the pointer may also be a cube or a
    // volume; those get a size of 1 x 1.
    if (texture->GetType() == D3DRTYPE_TEXTURE && SUCCEEDED(Get2D()->GetLevelDesc(0, &desc))) {
        m_TextureWidth = desc.Width;
        m_TextureHeight = desc.Height;
    } else {
        ZINT_ASSERT(0);
        m_TextureWidth = m_TextureHeight = 1;
    }
    return true;
}

// Loads the file again if it has changed, keeping the current texture when that fails. Textures
// without a name, a device texture or a recorded file time are left alone.
void Texture2D::ReloadIfChanged()
{
    if (!m_Name.GetLength() || !m_pTexture || IsZeroFileTime(m_LastWrite))
        return;
    std::string watched = m_Name.GetText();
    // A texture made from a 3dc file watches that file instead of the one it is named after:
    // "wall.dds" becomes "wall.3dc".
    if (m_wFlags & TEXFLAG_FROM_3DC) {
        const size_t dot = watched.rfind('.');
        if (dot != std::string::npos)
            watched = watched.substr(0, dot + 1) + "3dc";
    }
    if (!TextureFileChanged(watched.c_str(), &m_LastWrite))
        return;
    IDirect3DBaseTexture9* old = m_pTexture;
    // LoadFromMemory releases whatever m_pTexture points to, so the member is emptied first to
    // keep the old texture alive until the new one exists.
    m_pTexture = nullptr;
    const TextureLoadOptions o = m_Options;
    LoadTextureFile(
        watched.c_str(), kTexture2DMessages,
        [&](const void* data, uint32_t size) { return LoadFromMemory(data, size, o.uncompressed, o.reduce16, o.maxSize, o.mipLevels); },
        nullptr);
    LogPrint("Reload texture: %s", GetName());
    if (!m_pTexture) {
        LogPrint("WARNING: Failed to reload changed texture %s", GetName());
        m_pTexture = old;
        return;
    }
    old->Release();
    m_pPreview.reset();
    // The copy is rebuilt only if one had been made before. Pointers that GetPixels returned
    // earlier are no longer valid after this.
    if (m_pPixels) {
        FreePixels();
        GetPixels();
    }
}

// ---- TextureCUBE

TextureCUBE::~TextureCUBE()
{
    // m_pCube and m_pTexture point to the same object and share one reference, so it is released
    // once and both are cleared.
    if (m_pCube)
        m_pCube->Release();
    m_pCube = nullptr;
    m_pTexture = nullptr;
}

bool TextureCUBE::Create(const char* fileName, bool uncompressed, bool reduce16, uint32_t maxSize, uint32_t mipLevels)
{
    if (!ZINT_CHECK_TEXT(fileName, "strFileName"))
        return false;
    m_dwByteSize = 0;
    LoadTextureFile(
        fileName, kTextureCubeMessages,
        [&](const void* data, uint32_t size) { return LoadFromMemory(data, size, uncompressed, reduce16, maxSize, mipLevels); },
        &m_dwByteSize);
    GetTextureFileTime(fileName, &m_LastWrite);
    return m_pCube != nullptr;
}

bool TextureCUBE::LoadFromMemory(const void* image, uint32_t size, bool uncompressed, bool reduce16, uint32_t maxSize,
                                 uint32_t mipLevels)
{
    D3DXIMAGE_INFO info{};
    // The shared checks for cube and volume images run before any member is changed.
    IDirect3DDevice9* device = ReadImageInfo(image, size, D3DRTYPE_CUBETEXTURE, "cube", "WARNING: Texture is not cubemap", &info);
    if (!device)
        return false;
    m_Options = TextureLoadOptions{uncompressed, reduce16, maxSize, mipLevels};
    HRESULT hr;
    UINT edge = D3DX_DEFAULT;
    // A cube has a single edge length, so only the width is scaled: 1024 with a limit of 256 gives
    // a factor of 0.25 and an edge of 256.
    if (maxSize && (info.Width > maxSize || info.Height > maxSize))
        edge = std::max<UINT>(1, UINT(float(info.Width) * (float(maxSize) / float(std::max(info.Width, info.Height)))));
    const D3DFORMAT format = ChooseTextureFormat(info.Format, uncompressed, reduce16, image);
    IDirect3DCubeTexture9* cube = nullptr;
    hr = D3DXCreateCubeTextureFromFileInMemoryEx(device, image, size, edge, mipLevels, 0, format, D3DPOOL_MANAGED,
                                                 LoadFilter(reduce16), D3DX_DEFAULT, 0, nullptr, nullptr, &cube);
    if (FAILED(hr) || !cube) {
        LogPrint("Failed to load memory cube texture: %s, code(0x%X)", FAILED(hr) ? DeviceResultText(hr) : "no texture",
                 unsigned(hr));
        return false;
    }
    // The old cube is released only once the new one exists. A failed load leaves it in place,
    // unlike Texture2D, which lets go of its texture first.
    if (m_pCube)
        m_pCube->Release();
    m_pCube = cube;
    m_pTexture = cube;
    D3DSURFACE_DESC desc{};
    if (SUCCEEDED(cube->GetLevelDesc(0, &desc))) {
        m_TextureWidth = desc.Width;
        m_TextureHeight = desc.Height;
        m_dwByteSize = TextureMemorySize(desc.Width, desc.Height, 1, cube->GetLevelCount(), desc.Format, 1);
    }
    return true;
}

// Adds a reference of its own, so the caller keeps theirs and has to release it; Texture2D::Attach
// takes the caller's instead.
bool TextureCUBE::Attach(IDirect3DCubeTexture9* cube)
{
    if (!cube)
        return false;
    m_Options = TextureLoadOptions{true, false, 4096, cube->GetLevelCount()};
    D3DSURFACE_DESC desc{};
    if (SUCCEEDED(cube->GetLevelDesc(0, &desc))) {
        m_TextureWidth = desc.Width;
        m_TextureHeight = desc.Height;
    } else {
        m_TextureWidth = m_TextureHeight = 1;
    }
    // The new reference is taken before the old one is dropped. If the same cube is attached
    // again, the other order could destroy it in between.
    cube->AddRef();
    if (m_pCube)
        m_pCube->Release();
    m_pCube = cube;
    m_pTexture = cube;
    m_LastWrite = FILETIME{};
    return true;
}

void TextureCUBE::ReloadIfChanged()
{
    if (!m_Name.GetLength() || !m_pCube || IsZeroFileTime(m_LastWrite) || !TextureFileChanged(GetName(), &m_LastWrite))
        return;
    IDirect3DCubeTexture9* old = m_pCube;
    old->AddRef(); // kept aside while the new one loads
    LogPrint("Reload texture: %s", GetName());
    const TextureLoadOptions o = m_Options;
    // The result needs its own flag, because m_pCube still points to the old cube after a failed
    // load and can't tell the two cases apart.
    bool loaded = false;
    LoadTextureFile(
        GetName(), kTextureCubeMessages,
        [&](const void* data, uint32_t size) {
            return loaded = LoadFromMemory(data, size, o.uncompressed, o.reduce16, o.maxSize, o.mipLevels);
        },
        nullptr);
    if (!loaded)
        LogPrint("WARNING: Failed to reload changed texture %s", GetName());
    // After a successful load this drops the reference held here on the replaced cube; after a
    // failure it only undoes the AddRef above, and the member keeps its own.
    old->Release();
}

// ---- TextureVolume

TextureVolume::~TextureVolume()
{
    // As with the cube, the two pointers share a single reference.
    if (m_pVolume)
        m_pVolume->Release();
    m_pVolume = nullptr;
    m_pTexture = nullptr;
}

bool TextureVolume::Create(const char* fileName, bool uncompressed, bool reduce16, uint32_t maxSize, uint32_t mipLevels)
{
    if (!ZINT_CHECK_TEXT(fileName, "strFileName"))
        return false;
    m_dwByteSize = 0;
    LoadTextureFile(
        fileName, kTextureVolumeMessages,
        [&](const void* data, uint32_t size) { return LoadFromMemory(data, size, uncompressed, reduce16, maxSize, mipLevels); },
        &m_dwByteSize);
    GetTextureFileTime(fileName, &m_LastWrite);
    return m_pVolume != nullptr;
}

bool TextureVolume::LoadFromMemory(const void* image, uint32_t size, bool uncompressed, bool reduce16, uint32_t maxSize,
                                   uint32_t mipLevels)
{
    D3DXIMAGE_INFO info{};
    IDirect3DDevice9* device = ReadImageInfo(image, size, D3DRTYPE_VOLUMETEXTURE, "volume", "WARNING: Texture is not volume texture", &info);
    if (!device)
        return false;
    m_Options = TextureLoadOptions{uncompressed, reduce16, maxSize, mipLevels};
    HRESULT hr;
    UINT w = D3DX_DEFAULT, h = D3DX_DEFAULT, d = D3DX_DEFAULT;
    // The largest of the three sides decides, and all are scaled alike: 512 x 512 x 64 with a
    // limit of 256 becomes 256 x 256 x 32.
    const UINT largest = std::max({info.Width, info.Height, info.Depth});
    if (maxSize && largest > maxSize) {
        const float factor = float(maxSize) / float(largest);
        w = std::max<UINT>(1, UINT(float(info.Width) * factor));
        h = std::max<UINT>(1, UINT(float(info.Height) * factor));
        d = std::max<UINT>(1, UINT(float(info.Depth) * factor));
    }
    const D3DFORMAT format = ChooseTextureFormat(info.Format, uncompressed, reduce16, image);
    IDirect3DVolumeTexture9* volume = nullptr;
    hr = D3DXCreateVolumeTextureFromFileInMemoryEx(device, image, size, w, h, d, mipLevels, 0, format, D3DPOOL_MANAGED,
                                                   LoadFilter(reduce16), D3DX_DEFAULT, 0, nullptr, nullptr, &volume);
    if (FAILED(hr) || !volume) {
        LogPrint("Failed to load memory volume texture: %s, code(0x%X)",
                 FAILED(hr) ? DeviceResultText(hr) : "no texture", unsigned(hr));
        return false;
    }
    // The previous volume is replaced only after the new one has been created, which is why
    // ReloadIfChanged needs no copy of the old pointer.
    if (m_pVolume)
        m_pVolume->Release();
    m_pVolume = volume;
    m_pTexture = volume;
    D3DVOLUME_DESC desc{};
    if (SUCCEEDED(volume->GetLevelDesc(0, &desc))) {
        m_TextureWidth = desc.Width;
        m_TextureHeight = desc.Height;
        m_TextureDepth = desc.Depth;
        // The size is recalculated from the created texture, with its depth, and replaces any
        // earlier value.
        m_dwByteSize = TextureMemorySize(desc.Width, desc.Height, desc.Depth, volume->GetLevelCount(), desc.Format, 2);
    }
    return true;
}

void TextureVolume::ReloadIfChanged()
{
    if (!m_Name.GetLength() || !m_pVolume || IsZeroFileTime(m_LastWrite) || !TextureFileChanged(GetName(), &m_LastWrite))
        return;
    LogPrint("Reload volume texture: %s", GetName());
    const TextureLoadOptions o = m_Options;
    // Set by the lambda only, so it also stays false when the file can't be read and the lambda is
    // never called.
    bool loaded = false;
    LoadTextureFile(
        GetName(), kTextureVolumeMessages,
        [&](const void* data, uint32_t size) {
            return loaded = LoadFromMemory(data, size, o.uncompressed, o.reduce16, o.maxSize, o.mipLevels);
        },
        nullptr);
    if (!loaded)
        LogPrint("WARNING: Failed to reload changed texture %s", GetName());
}

// ---- TextureAnim

namespace {
// A frame pattern holds exactly one integer conversion (flags and width allowed) and no other ones
// but "%%", so a name can never make the formatting read arguments that are not there.
bool IsFramePattern(const char* p)
{
    // "fire%02d.dds" passes with one conversion. "fire.dds" and "100%%.dds" have none and "a%d_%d"
    // has two, so all three are refused.
    int conversions = 0;
    for (; *p; ++p) {
        if (*p != '%')
            continue;
        if (p[1] == '%') {
            ++p;
            continue;
        }
        ++p;
        while (*p == '0' || *p == '-' || *p == '+' || *p == ' ' || *p == '#')
            ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        // Anything else ends the check, including %s, a precision or a length modifier. A single %
        // at the end of the text stops here too, on the terminator, before the loop could step
        // past it.
        if (*p != 'd' && *p != 'i' && *p != 'u' && *p != 'x' && *p != 'X')
            return false;
        ++conversions;
    }
    return conversions == 1;
}
} // namespace

TextureAnim::~TextureAnim()
{
    m_pTexture = nullptr; // owned by the frames
    // LoadTexture gave one reference for each frame; they are returned here.
    for (Texture* t : m_TextureFrames)
        if (t)
            t->Release();
}

bool TextureAnim::Load(const char* pattern, int frames)
{
    ZINT_ASSERT_TEXT(m_TextureFrames.empty(), "m_TextureFrames==NULL");
    // The length limit leaves some room in the 512-byte name for the frame number, and snprintf
    // cuts off anything longer.
    if (!pattern || !ZINT_CHECK_TEXT(std::strlen(pattern) < 500, "strlen(strFileName)<500") || !g_pRenderSg)
        return false;
    if (!IsFramePattern(pattern)) {
        LogPrint("WARNING: Invalid animated texture pattern <%s>", pattern);
        return false;
    }
    // Frames that can't be loaded are left out and the rest move up: if only files 0, 1 and 3
    // exist, they become frames 0, 1 and 2. One loaded frame is enough for success.
    for (int i = 0; i < frames; ++i) {
        char name[512];
        std::snprintf(name, sizeof name, pattern, i);
        if (Texture* t = g_pRenderSg->LoadTexture(name))
            m_TextureFrames.push_back(t);
    }
    m_NumFrames = int(m_TextureFrames.size());
    if (m_NumFrames == 0)
        return false;
    // SetFrame checks against m_NumFrames, so the count has to be set before this call.
    SetFrame(0);
    m_TextureWidth = m_TextureFrames[0]->m_TextureWidth;
    m_TextureHeight = m_TextureFrames[0]->m_TextureHeight;
    return true;
}

void TextureAnim::SetFrame(int frame)
{
    if (!ZINT_CHECK_TEXT(frame >= 0 && frame < m_NumFrames, "frame>=0&&frame < m_NumFrames"))
        return;
    m_nFrame = frame;
    // The pointer is borrowed from the frame without an AddRef, which is why the destructor clears
    // it instead of releasing it.
    m_pTexture = m_TextureFrames[size_t(frame)]->m_pTexture;
}

// ---- TextureRT

TextureRT::~TextureRT()
{
    if (m_pTexture)
        m_pTexture->Release();
    m_pTexture = nullptr;
}

// Takes over the caller's reference to the new texture and releases the previous one. The size is
// stored as given and not read from the texture.
void TextureRT::SetTexture(IDirect3DTexture9* texture, uint32_t width, uint32_t height)
{
    if (m_pTexture)
        m_pTexture->Release();
    m_pTexture = texture;
    m_TextureWidth = width;
    m_TextureHeight = height;
}

} // namespace Zint
