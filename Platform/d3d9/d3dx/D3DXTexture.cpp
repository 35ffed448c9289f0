// D3DX texture loading: image information, textures from files in memory, surface loads.
#include "Platform/d3d9/d3dx/D3DX9.h"

#include "Platform/d3d9/device/DeviceImpl.h"
#include "Platform/d3d9/d3dx/BlockCompress.h"
#include "Platform/d3d9/d3dx/ImageFile.h"
#include "Platform/win32/HostFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace Zint::D3D9 {
namespace {

// Turns image files in memory into 2D, cube and volume textures, fills volumes from a callback,
// and loads regions of surfaces. A texture load opens the file, settles size, levels, format and
// filters, creates the texture, then writes level memory from the largest down, because a level
// the file can't supply is shrunk from the one just written. Pixels pass through an ARGB image
// between decoding and storing, except where matching 2D data can be copied as rows. Surface loads
// meet in LoadRegion, which handles a rectangle on either side. The path variants read the file
// and call the in-memory ones.
bool HasAlpha(D3DFORMAT f)
{
    FormatInfo info;
    return DescribeFormat(f, info) && info.alpha;
}

// Rounds up to a power of two: 200 gives 256, 256 stays, and 0 gives 1. The limit on p stops the
// shift at 2^31; one more would make it 0 and the loop would never end.
UINT NextPow2(UINT v)
{
    UINT p = 1;
    while (p < v && p < (1u << 31))
        p <<= 1;
    return p;
}

// Chooses one texture dimension. For a 300-pixel source, the default or 0 gives 512, the
// non-power-of-two default gives 300, and an explicit size is used unchanged. Callers clamp the
// result to their limit.
UINT FitExtent(UINT requested, UINT source)
{
    if (requested == D3DX_DEFAULT_NONPOW2)
        return source;
    if (requested == 0 || requested == D3DX_DEFAULT)
        return NextPow2(source);
    return requested;
}

// Zero counts as unset, the same as D3DX_DEFAULT.
DWORD FilterOr(DWORD filter, DWORD fallback)
{
    return filter == D3DX_DEFAULT || filter == 0 ? fallback : filter;
}

// The format a texture gets: the requested one, or the source's, or the nearest the device makes.
D3DFORMAT FitFormat(IDirect3DDevice9* device, D3DFORMAT requested, D3DFORMAT source, D3DRESOURCETYPE type,
                    DWORD usage)
{
    D3DFORMAT f = (requested == D3DFMT_UNKNOWN || requested == D3DFORMAT(D3DX_DEFAULT) || requested == D3DFMT_FROM_FILE)
                      ? source
                      : requested;
    IDirect3D9* d3d = nullptr;
    D3DDISPLAYMODE mode{};
    device->GetDirect3D(&d3d);
    device->GetDisplayMode(0, &mode);
    D3DCAPS9 caps{};
    device->GetDeviceCaps(&caps);
    // A format must pass two tests: this code can encode it, since the levels are written on the
    // CPU, and the device accepts it for the usage and resource type.
    bool ok = f != D3DFMT_UNKNOWN && CanEncode(f) &&
              SUCCEEDED(d3d->CheckDeviceFormat(caps.AdapterOrdinal, D3DDEVTYPE_HAL, mode.Format, usage, type, f));
    d3d->Release();
    if (ok)
        return f;
    // The fallback keeps an alpha channel if the source has one or is unknown. It isn't checked
    // against the device here, so a device that refuses it shows up when the texture is created.
    return HasAlpha(source) || source == D3DFMT_UNKNOWN ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
}

void ApplyColorKey(ArgbImage& img, D3DCOLOR key)
{
    if (key == 0)
        return;
    // The whole 32-bit value must match, alpha included: key 0xFFFF00FF doesn't hit a pixel
    // 0x00FF00FF. Matches become transparent black. A zero key turns keying off.
    for (uint32_t& c : img.pixels)
        if (c == key)
            c = 0;
}

// Source pixels of one level of an image file as ARGB.
bool DecodeLevel(const ImageFile& file, const ImageLevel& lv, UINT slice, ArgbImage& out)
{
    // Other file types were already decoded to a single picture when the file was read, so level
    // and slice make no difference for them.
    if (file.info.ImageFileFormat != D3DXIFF_DDS) {
        out = file.decoded;
        return true;
    }
    // Slices of a volume level lie slicePitch bytes apart; 2D callers pass slice 0.
    return Decode(file.info.Format, lv.bits + size_t(slice) * lv.slicePitch, lv.rowPitch, lv.width, lv.height, out);
}

// Writes an ARGB image over a whole surface or volume slice of memory in the format; block-compressed
// levels through libsquish.
bool Store(D3DFORMAT format, const ArgbImage& img, uint8_t* bits, UINT pitch, bool dither)
{
    // The dither choice has no effect on formats that go to libsquish.
    if (SquishCompresses(format))
        return SquishCompress(format, img, bits, pitch);
    return Encode(format, img, bits, pitch, dither);
}

// A view of one level's memory that owns nothing, so the surface must outlive it. Level sizes are
// in pixels, the pitch in bytes.
struct LevelTarget {
    uint8_t* bits;
    UINT pitch;
    UINT width, height;
};

// Fills one 2D level: from the file's level of the same size where there is one, else from the level
// above (or, for level 0, from the file's first level resized).
bool FillLevel(const ImageFile& file, UINT face, UINT level, D3DFORMAT format, const LevelTarget& t,
               const LevelTarget* above, DWORD filter, DWORD mipFilter, D3DCOLOR key, bool fitsSource)
{
    // Dithering follows the load filter on every level, including those shrunk with mipFilter.
    bool dither = (filter & D3DX_FILTER_DITHER) != 0;
    // A file level can stand in for the texture level of the same number only if the top sizes
    // agree; a resized texture is built from the file's first level instead.
    if (fitsSource && level < file.info.MipLevels) {
        const ImageLevel& lv = file.Level(face, level);
        if (file.info.ImageFileFormat == D3DXIFF_DDS && lv.width == t.width && lv.height == t.height) {
            // With the same format and no colour key, the stored rows are copied as they are,
            // which avoids decoding and re-encoding losses. Keying needs decoded pixels, so a key
            // rules this out. The length copied is the file's row pitch, so a target row has to be
            // at least that long.
            if (lv.bits && file.info.Format == format && key == 0) {
                FormatInfo info;
                DescribeFormat(format, info);
                // Counted in stored rows, which for a block format are rows of blocks: a DXT1
                // level 64 pixels high has 16.
                UINT rows = RowCount(info, t.height);
                for (UINT r = 0; r < rows; ++r)
                    std::memcpy(t.bits + size_t(r) * t.pitch, lv.bits + size_t(r) * lv.rowPitch, lv.rowPitch);
                return true;
            }
            ArgbImage img;
            if (!DecodeLevel(file, lv, 0, img))
                return false;
            ApplyColorKey(img, key);
            return Store(format, img, t.bits, t.pitch, dither);
        }
    }
    ArgbImage img;
    // The top level always starts from the file's first level of this face, keyed before it is
    // resized so that filtering can't blend the key colour into its neighbours and hide it.
    if (level == 0 || !above) {
        if (!DecodeLevel(file, file.Level(face, 0), 0, img))
            return false;
        ApplyColorKey(img, key);
        img = Resize(img, t.width, t.height, filter);
    } else {
        if (mipFilter == D3DX_FILTER_NONE)
            return true; // levels below stay as created
        // Reads back the level just written, so levels must be filled in ascending order. The
        // colour key isn't applied again, as the level above already has it, or came from the file
        // and was keyed then.
        if (!Decode(format, above->bits, above->pitch, above->width, above->height, img))
            return false;
        img = Resize(img, t.width, t.height, mipFilter);
    }
    return Store(format, img, t.bits, t.pitch, dither);
}

LevelTarget TargetOf(Surface& s)
{
    // Points straight into the surface's storage; writing through it needs no lock call.
    return LevelTarget{s.m_bits.data(), s.m_pitch, s.m_desc.Width, s.m_desc.Height};
}

UINT FitLevels(UINT requested, UINT fileLevels, UINT full)
{
    // With a full chain of 9 levels, 0 or the default gives 9, a request for 20 is cut to 9, and
    // D3DX_FROM_FILE takes the file's own count. The clamp raises a file count of 0 to 1.
    UINT levels = requested == 0 || requested == D3DX_DEFAULT ? full : requested == D3DX_FROM_FILE ? fileLevels
                                                                                                   : requested;
    return std::clamp(levels, 1u, full);
}

// Reads a file of the resource type the loader makes, for a device.
HRESULT OpenImage(IDirect3DDevice9* device, const void* data, UINT size, D3DRESOURCETYPE type, D3DXIMAGE_INFO* info,
                  ImageFile& file)
{
    if (!device || !data || size == 0)
        return D3DERR_INVALIDCALL;
    HRESULT hr = ReadImageFile(data, size, true, file);
    if (FAILED(hr))
        return hr;
    // Non-DDS pictures already hold decoded ARGB pixels, so the test is made on that format rather
    // than on the one the file declares.
    D3DFORMAT stored = file.info.ImageFileFormat == D3DXIFF_DDS ? file.info.Format : D3DFMT_A8R8G8B8;
    // A cube file can't be opened as a 2D texture or the other way round. The caller's info is
    // written only after this test, so a rejected file leaves it unchanged.
    if (file.info.ResourceType != type || !CanDecode(stored))
        return D3DXERR_INVALIDDATA;
    if (info)
        *info = file.info;
    return D3D_OK;
}

} // namespace
} // namespace Zint::D3D9

using namespace Zint::D3D9;

HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, UINT size, D3DXIMAGE_INFO* info)
{
    // Unlike the texture loaders, this call requires info, since it is the only result.
    if (!data || size == 0 || !info)
        return D3DERR_INVALIDCALL;
    ImageFile file;
    HRESULT hr = ReadImageFile(data, size, false, file);
    if (FAILED(hr))
        return hr;
    *info = file.info;
    return D3D_OK;
}

HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT mipLevels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture)
{
    if (!device || !texture)
        return D3DERR_INVALIDCALL;
    D3DCAPS9 caps{};
    device->GetDeviceCaps(&caps);
    // An unset size becomes 256, and a larger request is cut to the device limit. Sizes aren't
    // rounded to powers of two here.
    UINT w = std::min<UINT>(width == 0 || width == D3DX_DEFAULT ? 256 : width, caps.MaxTextureWidth);
    UINT h = std::min<UINT>(height == 0 || height == D3DX_DEFAULT ? 256 : height, caps.MaxTextureHeight);
    if (IsCompressed(format)) {
        // One block covers 4 x 4 pixels, so a 1 x 2 request for a compressed texture becomes 4 x
        // 4.
        w = std::max(w, 4u);
        h = std::max(h, 4u);
    }
    // There is no file, so D3DX_FROM_FILE comes to a single level.
    UINT levels = FitLevels(mipLevels, 1, FullMipCount(w, h));
    // The dynamic flag is left out of the format query but still passed on when the texture is
    // created.
    D3DFORMAT f = FitFormat(device, format, format == D3DFMT_UNKNOWN ? D3DFMT_A8R8G8B8 : format, D3DRTYPE_TEXTURE,
                            usage & ~D3DUSAGE_DYNAMIC);
    return device->CreateTexture(w, h, levels, usage, f, pool, texture, nullptr);
}

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT width,
                                            UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            DWORD filter, DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info,
                                            PALETTEENTRY*, IDirect3DTexture9** texture)
{
    if (!texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    ImageFile file;
    HRESULT hr = OpenImage(device, data, size, D3DRTYPE_TEXTURE, info, file);
    if (FAILED(hr))
        return hr;
    D3DCAPS9 caps{};
    device->GetDeviceCaps(&caps);
    // Fitting comes before the device limit, so a 3000-pixel source rounds to 4096 and is then cut
    // to 2048 on a device with that maximum.
    UINT w = std::min<UINT>(FitExtent(width, file.info.Width), caps.MaxTextureWidth);
    UINT h = std::min<UINT>(FitExtent(height, file.info.Height), caps.MaxTextureHeight);
    UINT levels = FitLevels(mipLevels, file.info.MipLevels, FullMipCount(w, h));
    // DDS data keeps its stored format as the first choice. Other files are already ARGB in
    // memory, so the choice is only whether the texture needs alpha.
    D3DFORMAT source = file.info.ImageFileFormat == D3DXIFF_DDS ? file.info.Format
                       : HasAlpha(file.info.Format)             ? D3DFMT_A8R8G8B8
                                                                : D3DFMT_X8R8G8B8;
    D3DFORMAT f = FitFormat(device, format, source, D3DRTYPE_TEXTURE, usage & ~D3DUSAGE_DYNAMIC);
    // Set before the levels are filled, since FillLevel reads the dither bit from this value.
    filter = FilterOr(filter, D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER);
    mipFilter = FilterOr(mipFilter, D3DX_FILTER_BOX);
    IDirect3DTexture9* t = nullptr;
    hr = device->CreateTexture(w, h, levels, usage, f, pool, &t, nullptr);
    if (FAILED(hr))
        return hr;
    // The levels are reached through the concrete class, so the device must be the one whose
    // textures are of this type.
    auto* tex = dynamic_cast<Texture*>(t);
    // Compared after rounding and clamping: a 300 x 300 file in a 512 x 512 texture doesn't fit,
    // and its stored mip levels go unused.
    bool fitsSource = w == file.info.Width && h == file.info.Height;
    for (UINT l = 0; l < levels; ++l) {
        LevelTarget target = TargetOf(*tex->m_levels[l]);
        // The top level has nothing above it; the copy of target only gives the variable a value,
        // and null is passed instead.
        LevelTarget above = l ? TargetOf(*tex->m_levels[l - 1]) : target;
        if (!FillLevel(file, 0, l, f, target, l ? &above : nullptr, filter, mipFilter, colorKey, fitsSource)) {
            // Dropping the reference here keeps a half-filled texture from leaking; the caller's
            // pointer is still null.
            t->Release();
            return D3DXERR_INVALIDDATA;
        }
    }
    *texture = t;
    return D3D_OK;
}

HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT edge,
                                                UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                                D3DXIMAGE_INFO* info, PALETTEENTRY*, IDirect3DCubeTexture9** texture)
{
    if (!texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    ImageFile file;
    HRESULT hr = OpenImage(device, data, size, D3DRTYPE_CUBETEXTURE, info, file);
    if (FAILED(hr))
        return hr;
    D3DCAPS9 caps{};
    device->GetDeviceCaps(&caps);
    // Cube faces are square, so the file's width alone sets the edge.
    UINT e = std::min<UINT>(FitExtent(edge, file.info.Width), caps.MaxTextureWidth);
    UINT levels = FitLevels(mipLevels, file.info.MipLevels, FullMipCount(e, e));
    D3DFORMAT f = FitFormat(device, format, file.info.Format, D3DRTYPE_CUBETEXTURE, usage & ~D3DUSAGE_DYNAMIC);
    filter = FilterOr(filter, D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER);
    mipFilter = FilterOr(mipFilter, D3DX_FILTER_BOX);
    IDirect3DCubeTexture9* t = nullptr;
    hr = device->CreateCubeTexture(e, levels, usage, f, pool, &t, nullptr);
    if (FAILED(hr))
        return hr;
    auto* cube = dynamic_cast<CubeTexture*>(t);
    // Each face builds its own mip chain from its own file levels; a level is never shrunk from
    // another face.
    for (UINT face = 0; face < 6; ++face)
        for (UINT l = 0; l < levels; ++l) {
            LevelTarget target = TargetOf(*cube->Face(face, l));
            LevelTarget above = l ? TargetOf(*cube->Face(face, l - 1)) : target;
            if (!FillLevel(file, face, l, f, target, l ? &above : nullptr, filter, mipFilter, colorKey,
                           e == file.info.Width)) {
                // One bad level on any face gives up the whole cube.
                t->Release();
                return D3DXERR_INVALIDDATA;
            }
        }
    *texture = t;
    return D3D_OK;
}

HRESULT D3DXCreateVolumeTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT width,
                                                  UINT height, UINT depth, UINT mipLevels, DWORD usage,
                                                  D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                                  D3DCOLOR colorKey, D3DXIMAGE_INFO* info, PALETTEENTRY*,
                                                  IDirect3DVolumeTexture9** texture)
{
    if (!texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    ImageFile file;
    HRESULT hr = OpenImage(device, data, size, D3DRTYPE_VOLUMETEXTURE, info, file);
    if (FAILED(hr))
        return hr;
    // Volumes are held to a fixed limit in each direction instead of the device's texture caps.
    UINT w = std::min<UINT>(FitExtent(width, file.info.Width), kMaxVolumeExtent);
    UINT h = std::min<UINT>(FitExtent(height, file.info.Height), kMaxVolumeExtent);
    UINT d = std::min<UINT>(FitExtent(depth, file.info.Depth), kMaxVolumeExtent);
    // Depth counts toward the chain as well, so a volume deeper than it is wide still goes down to
    // its last level.
    UINT levels = FitLevels(mipLevels, file.info.MipLevels, FullMipCount(w, h, d));
    D3DFORMAT f = FitFormat(device, format, file.info.Format, D3DRTYPE_VOLUMETEXTURE, usage & ~D3DUSAGE_DYNAMIC);
    filter = FilterOr(filter, D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER);
    mipFilter = FilterOr(mipFilter, D3DX_FILTER_BOX);
    bool dither = (filter & D3DX_FILTER_DITHER) != 0;
    IDirect3DVolumeTexture9* t = nullptr;
    hr = device->CreateVolumeTexture(w, h, d, levels, usage, f, pool, &t, nullptr);
    if (FAILED(hr))
        return hr;
    auto* vol = dynamic_cast<VolumeTexture*>(t);
    for (UINT l = 0; l < levels; ++l) {
        Volume& v = *vol->m_levels[l];
        const D3DVOLUME_DESC& vd = v.m_desc;
        // Decided level by level, and only if all three dimensions match. Such slices are decoded
        // and stored again even when the format is the same.
        bool fromFile = l < file.info.MipLevels && file.Level(0, l).width == vd.Width &&
                        file.Level(0, l).height == vd.Height && file.Level(0, l).depth == vd.Depth;
        for (UINT z = 0; z < vd.Depth; ++z) {
            ArgbImage img;
            bool ok;
            if (fromFile) {
                ok = DecodeLevel(file, file.Level(0, l), z, img);
                ApplyColorKey(img, colorKey);
            } else if (l == 0) {
                // Picks the source slice under the centre of this one: from 8 slices to 4, z = 0
                // reads 1 and z = 3 reads 7. The result stays below the file's depth because (2z +
                // 1) / (2 * depth) is below 1.
                UINT sz = UINT(uint64_t(2 * z + 1) * file.info.Depth / (2 * uint64_t(vd.Depth)));
                ok = DecodeLevel(file, file.Level(0, 0), sz, img);
                ApplyColorKey(img, colorKey);
                img = Resize(img, vd.Width, vd.Height, filter);
            } else {
                // a slice of the level above, from the pair of slices it covers
                Volume& up = *vol->m_levels[l - 1];
                // Halving the depth makes slice z cover 2z and 2z + 1, so z = 1 reads 2 and 3.
                // Once the level above is a single slice, the minimum makes both indexes 0 and the
                // average changes nothing.
                UINT z0 = std::min(z * 2, up.m_desc.Depth - 1), z1 = std::min(z * 2 + 1, up.m_desc.Depth - 1);
                ArgbImage a, b;
                // Decoded from the texture's own format, as the level above has already been
                // stored.
                ok = Decode(f, up.m_bits.data() + size_t(z0) * up.m_slicePitch, up.m_rowPitch, up.m_desc.Width,
                            up.m_desc.Height, a) &&
                     Decode(f, up.m_bits.data() + size_t(z1) * up.m_slicePitch, up.m_rowPitch, up.m_desc.Width,
                            up.m_desc.Height, b);
                if (ok) {
                    for (size_t i = 0; i < a.pixels.size(); ++i) {
                        uint32_t p = a.pixels[i], q = b.pixels[i], m = 0;
                        // Averages the four channels separately, rounding up: 0x10 and 0x13 give
                        // (16 + 19 + 1) / 2 = 18. The largest case, (255 + 255 + 1) / 2 = 255,
                        // still fits 8 bits, so nothing spills into the next channel.
                        for (int s = 0; s < 32; s += 8)
                            m |= ((((p >> s) & 0xFF) + ((q >> s) & 0xFF) + 1) / 2) << s;
                        a.pixels[i] = m;
                    }
                    // The pair average has dealt with depth, which leaves only width and height to
                    // shrink.
                    img = Resize(a, vd.Width, vd.Height, mipFilter);
                }
            }
            // A failed decode skips the store, then the texture is released with the caller's
            // pointer still null.
            if (!ok || !Store(f, img, v.m_bits.data() + size_t(z) * v.m_slicePitch, v.m_rowPitch, dither)) {
                t->Release();
                return D3DXERR_INVALIDDATA;
            }
        }
    }
    *texture = t;
    return D3D_OK;
}

HRESULT D3DXFillVolumeTexture(IDirect3DVolumeTexture9* texture, LPD3DXFILL3D function, void* data)
{
    // The cast also gives null for a null texture, so one test covers both.
    auto* vol = dynamic_cast<VolumeTexture*>(texture);
    if (!vol || !function)
        return D3DERR_INVALIDCALL;
    // Maps 0 to 1 onto 0 to 255 with rounding and clamps what lies outside: 0.5 gives 127.5,
    // stored as 128, and 1.7 gives 255.
    auto channel = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    // The callback is run for every texel of every level, so smaller levels are computed afresh
    // rather than filtered from the one above. Its size argument changes with the level.
    for (const auto& level : vol->m_levels) {
        Volume& v = *level;
        const D3DVOLUME_DESC& vd = v.m_desc;
        const D3DXVECTOR3 size{1.0f / float(vd.Width), 1.0f / float(vd.Height), 1.0f / float(vd.Depth)};
        for (UINT z = 0; z < vd.Depth; ++z) {
            ArgbImage img;
            img.width = vd.Width;
            img.height = vd.Height;
            img.pixels.resize(size_t(vd.Width) * vd.Height);
            for (UINT y = 0; y < vd.Height; ++y)
                for (UINT x = 0; x < vd.Width; ++x) {
                    // Coordinates are texel centres: at a width of 4, x runs 0.125, 0.375, 0.625,
                    // 0.875, never reaching 0 or 1.
                    const D3DXVECTOR3 at{(float(x) + 0.5f) * size.x, (float(y) + 0.5f) * size.y, (float(z) + 0.5f) * size.z};
                    // Starts at zero, so a component the callback doesn't set is stored as 0.
                    D3DXVECTOR4 c{0, 0, 0, 0};
                    function(&c, &at, &size, data);
                    img.pixels[size_t(y) * vd.Width + x] = channel(c.w) << 24 | channel(c.x) << 16 | channel(c.y) << 8 | channel(c.z);
                }
            // A format that can't be stored ends the fill here, and slices written before it keep
            // their new contents.
            if (!Store(vd.Format, img, v.m_bits.data() + size_t(z) * v.m_slicePitch, v.m_rowPitch, false))
                return D3DERR_INVALIDCALL;
        }
    }
    return D3D_OK;
}

namespace {

bool ValidRect(const RECT& r, UINT w, UINT h)
{
    // Empty and reversed rectangles fail. The signs are tested first, so right and bottom are
    // known to be positive when they are cast to unsigned.
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && UINT(r.right) <= w &&
           UINT(r.bottom) <= h;
}

// Loads a region of source memory (whole surface `sw` x `sh` in `sf`) into a region of a surface.
HRESULT LoadRegion(Surface* dst, const RECT* destRect, const uint8_t* src, D3DFORMAT sf, UINT pitch, UINT sw, UINT sh,
                   const RECT* sourceRect, DWORD filter, D3DCOLOR key)
{
    // A locked surface is refused, since the caller may be writing to the same memory.
    if (!dst || dst->m_locked || dst->m_bits.empty())
        return D3DERR_INVALIDCALL;
    RECT dr = destRect ? *destRect : RECT{0, 0, LONG(dst->m_desc.Width), LONG(dst->m_desc.Height)};
    RECT sr = sourceRect ? *sourceRect : RECT{0, 0, LONG(sw), LONG(sh)};
    if (!ValidRect(dr, dst->m_desc.Width, dst->m_desc.Height) || !ValidRect(sr, sw, sh) || !CanDecode(sf) ||
        !CanEncode(dst->m_desc.Format))
        return D3DERR_INVALIDCALL;
    const FormatInfo& di = dst->m_info;
    // Encoding writes whole blocks from the region's corner, so the corner must lie on a block
    // boundary.
    if (di.compressed && (dr.left % 4 || dr.top % 4))
        return D3DERR_INVALIDCALL;
    filter = filter == D3DX_DEFAULT || filter == 0 ? (D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER) : filter;
    UINT dw = UINT(dr.right - dr.left), dh = UINT(dr.bottom - dr.top);
    UINT cw = UINT(sr.right - sr.left), ch = UINT(sr.bottom - sr.top);
    // Finds the first byte by whole blocks: in DXT1, left 8 and top 4 is one block row down and 8
    // / 4 * 8 = 16 bytes in. Uncompressed formats work the same way with blocks of one pixel.
    uint8_t* out = dst->m_bits.data() + size_t(UINT(dr.top) / di.blockHeight) * dst->m_pitch +
                   size_t(UINT(dr.left) / di.blockWidth) * di.blockBytes;
    FormatInfo si;
    DescribeFormat(sf, si);
    bool whole = sr.left == 0 && sr.top == 0 && UINT(sr.right) == sw && UINT(sr.bottom) == sh;
    // Rows can be copied directly when format and size match and no key is set. A block-compressed
    // source must be taken whole, as a partial rectangle might start or end inside a block.
    if (sf == dst->m_desc.Format && dw == cw && dh == ch && key == 0 && (!si.compressed || whole)) {
        UINT rows = RowCount(si, ch), bytes = RowPitch(si, cw);
        const uint8_t* in = src + size_t(UINT(sr.top) / si.blockHeight) * pitch +
                            size_t(UINT(sr.left) / si.blockWidth) * si.blockBytes;
        for (UINT r = 0; r < rows; ++r)
            std::memcpy(out + size_t(r) * dst->m_pitch, in + size_t(r) * pitch, bytes);
        return D3D_OK;
    }
    // Decode the blocks under the source region, crop, key, resize, encode.
    UINT bx = UINT(sr.left) / si.blockWidth * si.blockWidth, by = UINT(sr.top) / si.blockHeight * si.blockHeight;
    // Decoding has to start at a block corner, so the source position is rounded down: left 6 in a
    // format of 4-pixel blocks starts at 4.
    const uint8_t* in = src + size_t(by / si.blockHeight) * pitch + size_t(bx / si.blockWidth) * si.blockBytes;
    ArgbImage area;
    if (!Decode(sf, in, pitch, UINT(sr.right) - bx, UINT(sr.bottom) - by, area))
        return D3DERR_INVALIDCALL;
    ArgbImage img;
    img.width = cw;
    img.height = ch;
    img.pixels.resize(size_t(cw) * ch);
    // Cuts off the pixels decoded only because of that rounding: with left 6 and the block at 4,
    // each row starts at column 2 of the decoded area.
    for (UINT y = 0; y < ch; ++y)
        std::memcpy(&img.pixels[size_t(y) * cw], &area.pixels[size_t(y + UINT(sr.top) - by) * area.width + (UINT(sr.left) - bx)],
                    cw * 4);
    // Keyed after cropping and before resizing, so the comparison sees unfiltered colours.
    ApplyColorKey(img, key);
    img = Resize(img, dw, dh, filter);
    // Encodes at the region's first byte using the full surface's pitch, so pixels beside an
    // uncompressed region keep their values.
    return Encode(dst->m_desc.Format, img, out, dst->m_pitch, (filter & D3DX_FILTER_DITHER) != 0) ? D3D_OK
                                                                                                  : D3DERR_INVALIDCALL;
}

} // namespace

HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* dest, const PALETTEENTRY*, const RECT* destRect,
                                   IDirect3DSurface9* source, const PALETTEENTRY*, const RECT* sourceRect,
                                   DWORD filter, D3DCOLOR colorKey)
{
    auto* d = dest ? dynamic_cast<Surface*>(dest) : nullptr;
    auto* s = source ? dynamic_cast<Surface*>(source) : nullptr;
    // The source must hold pixel memory; LoadRegion makes the same check for the destination.
    if (!d || !s || s->m_bits.empty())
        return D3DERR_INVALIDCALL;
    return LoadRegion(d, destRect, s->m_bits.data(), s->m_desc.Format, s->m_pitch, s->m_desc.Width, s->m_desc.Height,
                      sourceRect, filter, colorKey);
}

HRESULT D3DXLoadSurfaceFromMemory(IDirect3DSurface9* dest, const PALETTEENTRY*, const RECT* destRect,
                                  const void* source, D3DFORMAT sourceFormat, UINT sourcePitch, const PALETTEENTRY*,
                                  const RECT* sourceRect, DWORD filter, D3DCOLOR colorKey)
{
    auto* d = dest ? dynamic_cast<Surface*>(dest) : nullptr;
    // The source rectangle is required because it is the only thing that gives the size of the
    // memory.
    if (!d || !source || !sourceRect)
        return D3DERR_INVALIDCALL;
    // The memory holds the source rectangle's rows from its top-left pixel on.
    if (sourceRect->left < 0 || sourceRect->top < 0 || sourceRect->right <= sourceRect->left ||
        sourceRect->bottom <= sourceRect->top)
        return D3DERR_INVALIDCALL;
    // Moved to the origin, as the pointer already stands at the rectangle's corner: 10, 20, 42, 52
    // becomes 0, 0, 32, 32.
    RECT local{0, 0, sourceRect->right - sourceRect->left, sourceRect->bottom - sourceRect->top};
    FormatInfo info;
    // A pitch shorter than one row of pixels would make rows overlap, so it is refused.
    if (!DescribeFormat(sourceFormat, info) || sourcePitch < RowPitch(info, UINT(local.right)))
        return D3DERR_INVALIDCALL;
    return LoadRegion(d, destRect, static_cast<const uint8_t*>(source), sourceFormat, sourcePitch, UINT(local.right),
                      UINT(local.bottom), &local, filter, colorKey);
}

HRESULT D3DXLoadSurfaceFromFileInMemory(IDirect3DSurface9* dest, const PALETTEENTRY*, const RECT* destRect,
                                        const void* data, UINT size, const RECT* sourceRect, DWORD filter,
                                        D3DCOLOR colorKey, D3DXIMAGE_INFO* info)
{
    auto* d = dest ? dynamic_cast<Surface*>(dest) : nullptr;
    if (!d || !data || size == 0)
        return D3DERR_INVALIDCALL;
    ImageFile file;
    HRESULT hr = ReadImageFile(data, size, true, file);
    if (FAILED(hr))
        return hr;
    if (file.levels.empty())
        return D3DXERR_INVALIDDATA;
    // Only the first level of the first face is used, whatever else the file contains.
    const ImageLevel& first = file.Level(0, 0);
    if (file.info.ImageFileFormat == D3DXIFF_DDS) {
        if (!first.bits || !CanDecode(file.info.Format))
            return D3DXERR_INVALIDDATA;
        hr = LoadRegion(d, destRect, first.bits, file.info.Format, first.rowPitch, first.width, first.height, sourceRect,
                        filter, colorKey);
    } else {
        const ArgbImage& img = file.decoded;
        // The pixel count must match the stated size, because LoadRegion gets only a pointer and
        // dimensions and can't check it.
        if (img.pixels.size() != size_t(img.width) * img.height || img.pixels.empty())
            return D3DXERR_INVALIDDATA;
        // The decoded picture is passed as plain A8R8G8B8 memory, 4 bytes a pixel with no padding
        // between rows.
        hr = LoadRegion(d, destRect, reinterpret_cast<const uint8_t*>(img.pixels.data()), D3DFMT_A8R8G8B8,
                        img.width * 4, img.width, img.height, sourceRect, filter, colorKey);
    }
    // Filled in only when the load succeeded, so info is unchanged after a failure.
    if (SUCCEEDED(hr) && info)
        *info = file.info;
    return hr;
}

HRESULT D3DXGetImageInfoFromFile(const char* path, D3DXIMAGE_INFO* info)
{
    if (!path || !info)
        return D3DERR_INVALIDCALL;
    std::vector<uint8_t> bytes;
    // Missing arguments return D3DERR_INVALIDCALL, while a file that can't be read returns
    // D3DXERR_INVALIDDATA.
    if (!Zint::HostReadFile(path, bytes, D3DX_MAX_IMAGE_FILE_SIZE))
        return D3DXERR_INVALIDDATA;
    return D3DXGetImageInfoFromFileInMemory(bytes.data(), UINT(bytes.size()), info);
}

HRESULT D3DXLoadSurfaceFromFile(IDirect3DSurface9* dest, const PALETTEENTRY* destPalette, const RECT* destRect,
                                const char* path, const RECT* sourceRect, DWORD filter, D3DCOLOR colorKey,
                                D3DXIMAGE_INFO* info)
{
    // Checked before reading, so a null destination costs no file access.
    if (!dest || !path)
        return D3DERR_INVALIDCALL;
    std::vector<uint8_t> bytes;
    if (!Zint::HostReadFile(path, bytes, D3DX_MAX_IMAGE_FILE_SIZE))
        return D3DXERR_INVALIDDATA;
    return D3DXLoadSurfaceFromFileInMemory(dest, destPalette, destRect, bytes.data(), UINT(bytes.size()), sourceRect,
                                           filter, colorKey, info);
}
