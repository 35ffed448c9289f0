/*
 * Loads, combines, adjusts and saves rectangles of float RGB lumels. Create and Load build their
 * lumels first and then hand them to SetSize, which keeps the dimensions, the lumel count, the
 * reciprocals and the alpha arrays in step. The count is 0 whenever there are no lumels, so the
 * per-lumel loops need no null test of their own. Colour steps such as ApplyGamma and AdjustHsv
 * work on 0..255, so a 0..1 image goes through ToByteRange before them. Both save methods pass
 * SaveTgaFile a callback that converts one run of pixels at a time to bytes, blue first.
 */
#include "Lightmaps/LightmapTexture.h"

#include "Lightmaps/TgaFile.h"
#include "Platform/win32/HostMemory.h"
#include "Platform/d3d9/d3dx/D3DX9.h"
#include "RenderSystem/RenderServer.h"
#include "math/Color.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace Zint {

namespace {

// Both sides in 1..kMaxExtent.
bool FitsExtent(int64_t width, int64_t height)
{
    // The sides are 64-bit because image headers give unsigned ones: 3000000000 would turn
    // negative as an int, but here it stays large and is refused. The bound also keeps width x
    // height at 16384 x 16384 = 268435456 or less, which fits the 32-bit lumel count.
    return width > 0 && height > 0 && width <= LightmapTexture::kMaxExtent && height <= LightmapTexture::kMaxExtent;
}

template <class Op>
void ForEachChannel(Vector3* data, int count, Op op)
{
    for (int i = 0; i < count; ++i) {
        data[i].x = op(data[i].x);
        data[i].y = op(data[i].y);
        data[i].z = op(data[i].z);
    }
}

// Into 0..hi; a NaN stays.
float ClampKeepNan(float c, float hi) { return c < 0.0f ? 0.0f : (c > hi ? hi : c); }

// Owns one surface reference, so each early return in ReadRgbFile releases it; a failed creation
// leaves null and nothing to release.
struct SurfaceRef {
    IDirect3DSurface9* surface = nullptr;
    ~SurfaceRef()
    {
        if (surface)
            surface->Release();
    }
};

// The image file in 8-bit RGB through a scratch surface of its size, each channel byte / 255, into
// the lumels given or (when there are none) into lumels allocated once the file has decoded, so a file
// that promises more than it holds costs no lumels. The lumels are untouched when it fails.
bool ReadRgbFile(const char* path, UINT width, UINT height, std::unique_ptr<Vector3[]>& lumels)
{
    IDirect3DDevice9* device = g_pRenderSg ? g_pRenderSg->GetDevice() : nullptr;
    if (!device)
        return false;
    SurfaceRef rgb;
    // Scratch memory is not bound by the device's format limits, so a 24-bit surface can be made
    // even where the device has no such texture format.
    if (FAILED(device->CreateOffscreenPlainSurface(width, height, D3DFMT_R8G8B8, D3DPOOL_SCRATCH, &rgb.surface,
                                                   nullptr)) ||
        !rgb.surface)
        return false;
    // Null rectangles mean the whole image onto the whole surface; colour key 0 turns keying off.
    if (FAILED(D3DXLoadSurfaceFromFile(rgb.surface, nullptr, nullptr, path, nullptr, D3DX_DEFAULT, 0, nullptr)))
        return false;
    D3DLOCKED_RECT locked{};
    if (FAILED(rgb.surface->LockRect(&locked, nullptr, D3DLOCK_NOSYSLOCK)) || !locked.pBits)
        return false;
    if (!lumels)
        lumels = std::make_unique_for_overwrite<Vector3[]>(size_t(width) * height);
    Vector3* out = lumels.get();
    const auto* row = static_cast<const uint8_t*>(locked.pBits);
    // Rows are stepped by the pitch, not by width x 3, because a locked row may be padded: 5
    // pixels take 15 bytes, while the next row may start at byte 16.
    for (UINT y = 0; y < height; ++y, row += locked.Pitch) {
        // D3DFMT_R8G8B8 lies in memory as blue, green, red, so p[2] is the red that goes into x.
        const uint8_t* p = row;
        for (UINT x = 0; x < width; ++x, p += 3)
            *out++ = Vector3{float(p[2]) / 255.0f, float(p[1]) / 255.0f, float(p[0]) / 255.0f};
    }
    rgb.surface->UnlockRect();
    return true;
}

// The lumels as bytes, blue first: each channel times the scale through ChannelByte, over the floats
// in one run (which vectorises), then red and blue swapped.
void StoreBgr(const Vector3* data, size_t pixels, float scale, uint8_t* out)
{
    // Reading the lumels as one float array holds only while Vector3 is three floats without
    // padding.
    static_assert(sizeof(Vector3) == 3 * sizeof(float));
    const float* channels = reinterpret_cast<const float*>(data);
    const size_t n = pixels * 3;
    for (size_t i = 0; i < n; ++i)
        out[i] = ChannelByte(channels[i] * scale);
    // Green is already in the middle: a lumel stored as 10, 20, 30 becomes 30, 20, 10.
    for (size_t i = 0; i < n; i += 3)
        std::swap(out[i], out[i + 2]);
}

bool ImageInfo(const char* path, D3DXIMAGE_INFO& info)
{
    return path && *path && SUCCEEDED(D3DXGetImageInfoFromFile(path, &info));
}

} // namespace

void LightmapTexture::SetSize(int width, int height, std::unique_ptr<Vector3[]> data)
{
    const int32_t pixels = data ? width * height : 0;
    // Compared before m_Pixels is overwritten. Only the count matters, so going from 4 x 2 to 2 x
    // 4 keeps the alpha arrays, whose entries then belong to other positions.
    if (pixels != m_Pixels) {
        m_ByteAlpha.reset();
        m_FloatAlpha.reset();
    }
    m_Data = std::move(data);
    if (!m_Data)
        width = height = 0;
    m_Width = width;
    m_Height = height;
    m_Pixels = pixels;
    m_InvWidth = width ? 1.0f / float(width) : 0.0f;
    m_InvHeight = height ? 1.0f / float(height) : 0.0f;
    // Half a lumel in texture units, used by GetLumelCenter. For width 4 it is 0.125, so lumel 0
    // has its centre at 1 x 0.125 - 0.5 = -0.375.
    m_HalfInvWidth = width ? 1.0f / float(2 * width) : 0.0f;
    m_HalfInvHeight = height ? 1.0f / float(2 * height) : 0.0f;
}

bool LightmapTexture::Create(int width, int height, int tag)
{
    ZINT_ASSERT_TEXT(width > 0, "width>0");
    ZINT_ASSERT_TEXT(height > 0, "height>0");
    // FitsExtent repeats the upper bound and adds the lower one, so a side of 0 or less also ends
    // here. On this path the old lumels go, but m_Tag keeps its value.
    if (!ZINT_CHECK_TEXT(width <= kMaxExtent && height <= kMaxExtent, "width<=kMaxExtent && height<=kMaxExtent") ||
        !FitsExtent(width, height)) {
        SetSize(0, 0, nullptr);
        return false;
    }
    // Large pages where the host has them: a big lightmap's pages are slow to fault in one by one.
    const size_t n = size_t(width) * size_t(height);
    auto data = std::make_unique_for_overwrite<Vector3[]>(n);
    // Must come before the fill: make_unique_for_overwrite does not write to the memory, so fill_n
    // is the first to touch these lumels.
    HostPrepareBulkBuffer(data.get(), n * sizeof(Vector3));
    std::fill_n(data.get(), n, Vector3{});
    SetSize(width, height, std::move(data));
    m_Tag = tag;
    return true;
}

bool LightmapTexture::Load(const char* path, int expectedWidth, int expectedHeight)
{
    ZINT_ASSERT_TEXT(!m_Data, "m_Data==NULL");
    D3DXIMAGE_INFO info{};
    if (!ImageInfo(path, info))
        return false;
    // Widened to 64 bits so that the unsigned file size and the signed expected size compare by
    // value.
    if ((expectedWidth != kAnySize && int64_t(info.Width) != expectedWidth) ||
        (expectedHeight != kAnySize && int64_t(info.Height) != expectedHeight))
        return false;
    if (!FitsExtent(info.Width, info.Height))
        return false;
    // The empty pointer makes ReadRgbFile allocate the lumels itself. They reach the texture only
    // through SetSize below, after the read has succeeded.
    std::unique_ptr<Vector3[]> data;
    if (!ReadRgbFile(path, info.Width, info.Height, data))
        return false;
    SetSize(int(info.Width), int(info.Height), std::move(data));
    return true;
}

bool LightmapTexture::LoadPixels(const char* path)
{
    ZINT_ASSERT_TEXT(m_Width > 0, "m_Width>0");
    ZINT_ASSERT_TEXT(m_Height > 0, "m_Height>0");
    if (!ZINT_CHECK_TEXT(m_Data != nullptr, "m_Data"))
        return false;
    D3DXIMAGE_INFO info{};
    // This size test keeps the read inside m_Data, since ReadRgbFile writes width x height lumels
    // into the array it is given.
    if (!ImageInfo(path, info) || int64_t(info.Width) != m_Width || int64_t(info.Height) != m_Height)
        return false;
    return ReadRgbFile(path, info.Width, info.Height, m_Data);
}

// Copies the fields one by one rather than through SetSize, and gives the copy its own lumel and
// alpha arrays, so changing one texture leaves the other alone.
std::unique_ptr<LightmapTexture> LightmapTexture::Clone() const
{
    auto copy = std::make_unique<LightmapTexture>();
    copy->m_Width = m_Width;
    copy->m_Height = m_Height;
    copy->m_Pixels = m_Pixels;
    copy->m_Tag = m_Tag;
    copy->m_InvWidth = m_InvWidth;
    copy->m_InvHeight = m_InvHeight;
    copy->m_HalfInvWidth = m_HalfInvWidth;
    copy->m_HalfInvHeight = m_HalfInvHeight;
    const size_t n = size_t(m_Pixels);
    if (m_Data) {
        copy->m_Data = std::make_unique_for_overwrite<Vector3[]>(n);
        std::copy_n(m_Data.get(), n, copy->m_Data.get());
    }
    if (m_ByteAlpha && ZINT_CHECK_TEXT(m_Pixels == (m_Width * m_Height), "m_Pixels == (m_Width*m_Height)")) {
        copy->m_ByteAlpha = std::make_unique_for_overwrite<uint8_t[]>(n);
        std::copy_n(m_ByteAlpha.get(), n, copy->m_ByteAlpha.get());
    }
    if (m_FloatAlpha && ZINT_CHECK_TEXT(m_Pixels == (m_Width * m_Height), "m_Pixels == (m_Width*m_Height)")) {
        copy->m_FloatAlpha = std::make_unique_for_overwrite<float[]>(n);
        std::copy_n(m_FloatAlpha.get(), n, copy->m_FloatAlpha.get());
    }
    return copy;
}

// ---- combining

void LightmapTexture::Add(const LightmapTexture& texture)
{
    // The single & evaluates both checks, so a texture wrong in width and height has both
    // reported; && would stop at the first.
    const bool same = ZINT_CHECK_TEXT(texture.GetWidth() == m_Width, "texture->GetWidth() == m_Width") &
                      ZINT_CHECK_TEXT(texture.GetHeight() == m_Height, "texture->GetHeight() == m_Height");
    if (!same || !m_Data || !texture.m_Data)
        return;
    for (int i = 0; i < m_Pixels; ++i)
        m_Data[i] += texture.m_Data[i];
}

void LightmapTexture::Multiply(const LightmapTexture& texture)
{
    const bool same = ZINT_CHECK_TEXT(texture.GetWidth() == m_Width, "texture->GetWidth() == m_Width") &
                      ZINT_CHECK_TEXT(texture.GetHeight() == m_Height, "texture->GetHeight() == m_Height");
    if (!same || !m_Data || !texture.m_Data)
        return;
    for (int i = 0; i < m_Pixels; ++i) {
        Vector3& c = m_Data[i];
        const Vector3& o = texture.m_Data[i];
        c = Vector3{c.x * o.x, c.y * o.y, c.z * o.z};
    }
}

void LightmapTexture::AddLuminance(const LightmapTexture& texture)
{
    // Unlike Add and Multiply, a size mismatch is not reported here.
    if (texture.GetWidth() != m_Width || texture.GetHeight() != m_Height || !m_Data || !texture.m_Data)
        return;
    for (int i = 0; i < m_Pixels; ++i) {
        // A pure red lumel (1, 0, 0) adds 0.299 to each of the three channels, so the hue of the
        // other texture is lost.
        const float l = Luminance(texture.m_Data[i]);
        m_Data[i] += Vector3{l, l, l};
    }
}

// ---- per lumel

void LightmapTexture::Saturate()
{
    ForEachChannel(m_Data.get(), m_Pixels, [](float c) { return ClampKeepNan(c, 1.0f); });
}

void LightmapTexture::ToByteRange()
{
    // Clamping comes before scaling: 1.5 becomes 1 and then 255, while 0.5 gives 127.5 and is cut
    // to 127. A float alpha of 0.5 stays 127.5, and a byte alpha is not touched.
    ForEachChannel(m_Data.get(), m_Pixels, [](float c) { return std::trunc(ClampKeepNan(c, 1.0f) * 255.0f); });
    if (m_FloatAlpha)
        for (int i = 0; i < m_Pixels; ++i)
            m_FloatAlpha[i] = ClampKeepNan(m_FloatAlpha[i], 1.0f) * 255.0f;
}

void LightmapTexture::AddColor(float r, float g, float b)
{
    for (int i = 0; i < m_Pixels; ++i) {
        Vector3& c = m_Data[i];
        // Negative amounts darken, down to 0; 250 + 10 stops at 255.
        c = Vector3{ClampKeepNan(c.x + r, 255.0f), ClampKeepNan(c.y + g, 255.0f), ClampKeepNan(c.z + b, 255.0f)};
    }
}

void LightmapTexture::BlendToColor(float r, float g, float b)
{
    const Vector3 target{r, g, b};
    for (int i = 0; i < m_Pixels; ++i) {
        Vector3& c = m_Data[i];
        // Red alone sets the weight, and it is read before the lumel changes. With red 51 and a
        // target red of 100, w = 1 - 0.2 = 0.8 and red becomes 51 + 49 x 0.8 = 90.2; at red 255
        // the lumel stays as it is.
        const float w = 1.0f - c.x / 255.0f;
        c += (target - c) * w;
    }
}

void LightmapTexture::ApplyGamma(float gamma)
{
    // A gamma above 1 brightens the middle tones and leaves 0 and 255 in place: with gamma 2, 64
    // becomes about 127.7.
    const float power = 1.0f / gamma;
    ForEachChannel(m_Data.get(), m_Pixels, [power](float c) { return 255.0f * std::pow(c / 255.0f, power); });
}

void LightmapTexture::ApplyExposure(float exposure)
{
    // With a positive exposure, values above 255 are compressed instead of cut: at exposure 1, 255
    // becomes about 161 and 510 about 220.
    ForEachChannel(m_Data.get(), m_Pixels,
                   [exposure](float c) { return 255.0f * (1.0f - std::exp(-exposure * c / 255.0f)); });
}

void LightmapTexture::ApplyExposureUnit(float exposure)
{
    ForEachChannel(m_Data.get(), m_Pixels, [exposure](float c) { return 1.0f - std::exp(-exposure * c); });
}

void LightmapTexture::AdjustHsv(float hueShift, float saturationShift, float valueShift)
{
    for (int i = 0; i < m_Pixels; ++i) {
        Vector3& c = m_Data[i];
        float h, s, v;
        RgbToHsv(c.x, c.y, c.z, h, s, v);
        // The shifts are relative, and 0 leaves a component unscaled. A hueShift of 0.5 turns the
        // hue by 180 degrees, a saturationShift of -1 gives grey, and a valueShift of 0.25 takes
        // 200 to 250.
        h += hueShift * 360.0f;
        s = std::min(s * (saturationShift + 1.0f), 1.0f);
        v = std::min(v * (valueShift + 1.0f), 255.0f);
        uint8_t r, g, b;
        HsvToRgb(h, s, v, r, g, b);
        c = Vector3{float(r), float(g), float(b)};
    }
}

// ---- alpha

void LightmapTexture::MakeAlphaFromLuminance()
{
    // Dropped before the tests, so a texture without lumels ends with no byte alpha rather than an
    // old one.
    m_ByteAlpha.reset();
    if (m_Width == 0 || m_Height == 0 || !m_Data)
        return;
    m_ByteAlpha = std::make_unique_for_overwrite<uint8_t[]>(size_t(m_Pixels));
    for (int i = 0; i < m_Pixels; ++i)
        m_ByteAlpha[i] = ChannelByte(Luminance(m_Data[i]));
}

void LightmapTexture::MakeAlphaFromTexture(const LightmapTexture& texture, float wr, float wg, float wb)
{
    m_FloatAlpha.reset();
    if (texture.GetWidth() != m_Width || texture.GetHeight() != m_Height || !texture.m_Data || m_Pixels == 0)
        return;
    m_FloatAlpha = std::make_unique_for_overwrite<float[]>(size_t(m_Pixels));
    for (int i = 0; i < m_Pixels; ++i) {
        const Vector3& o = texture.m_Data[i];
        // The sum is stored unclamped, in the range of the source texture; weights 0, 0, 1 simply
        // pick its blue. For a 0..1 source, a later ToByteRange brings it to 0..255 together with
        // the lumels.
        m_FloatAlpha[i] = wr * o.x + wg * o.y + wb * o.z;
    }
}

// ---- files

bool LightmapTexture::SaveTga(const char* path) const
{
    const bool alpha = m_ByteAlpha || m_FloatAlpha;
    const Vector3* data = m_Data.get();
    // Without lumels the size is passed as 0 x 0. Otherwise the callback gets the index of a run's
    // first pixel, its length and the place for its bytes.
    if (!alpha)
        return SaveTgaFile(path, data ? m_Width : 0, data ? m_Height : 0, 24,
                           [data](size_t first, size_t count, uint8_t* out) { StoreBgr(data + first, count, 1.0f, out); });
    return SaveTgaFile(path, data ? m_Width : 0, data ? m_Height : 0, 32, [this](size_t first, size_t count, uint8_t* out) {
        // i counts from the start of the image, so it indexes lumels and alpha alike, while out
        // starts at the current run.
        for (size_t i = first; i < first + count; ++i, out += 4) {
            const Vector3& c = m_Data[i];
            out[0] = ChannelByte(c.z), out[1] = ChannelByte(c.y), out[2] = ChannelByte(c.x);
            out[3] = m_ByteAlpha ? m_ByteAlpha[i] : ChannelByte(m_FloatAlpha[i]);
        }
    });
}

bool LightmapTexture::SaveTgaClamped(const char* path) const
{
    const Vector3* data = m_Data.get();
    // The scale of 255 does the conversion while writing, so the lumels stay in 0..1 and this
    // const method needs no ToByteRange; alpha arrays are ignored.
    return SaveTgaFile(path, data ? m_Width : 0, data ? m_Height : 0, 24,
                       [data](size_t first, size_t count, uint8_t* out) { StoreBgr(data + first, count, 255.0f, out); });
}

bool WriteTgaFile(const char* path, int width, int height, const uint8_t* pixels, int depth)
{
    if ((depth != 24 && depth != 32) || !pixels)
        return false;
    return SaveTgaFile(path, width, height, depth, [pixels, depth](size_t first, size_t count, uint8_t* out) {
        // The source has 4 bytes a pixel at either depth, so the offset is first x 4 for a 24-bit
        // file too; only the step of out differs.
        const uint8_t* in = pixels + first * 4;
        if (depth == 24) {
            for (size_t i = 0; i < count; ++i, in += 4, out += 3)
                out[0] = in[2], out[1] = in[1], out[2] = in[0];
        } else {
            for (size_t i = 0; i < count; ++i, in += 4, out += 4)
                out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = in[3];
        }
    });
}

} // namespace Zint
