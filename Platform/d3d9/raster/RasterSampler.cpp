// Texel fetch from the stored formats, point, linear and mip sampling with the address modes, and the
// formats of render targets and depth buffers.
#include "Platform/d3d9/device/DeviceImpl.h"
#include "Platform/d3d9/device/PixelCodec.h"
#include "Platform/d3d9/raster/RasterInternal.h"

#include <cmath>
#include <cstring>

namespace Zint::D3D9::Raster {

// A texture of this layer gives its chain from m_lod on; a null or foreign one gives at most
// level0. Index 0 of the result is therefore the level at m_lod, and level numbers used later by
// Sample count from there.
TextureLevels LevelsOf(IDirect3DBaseTexture9* texture, const SurfaceView& level0)
{
    TextureLevels out;
    if (auto* t = dynamic_cast<Texture*>(texture)) {
        // The min keeps the start inside the chain: with m_lod 5 and 3 levels the loop starts at
        // 3, adds nothing and leaves count at 0.
        for (size_t i = std::min<size_t>(t->m_lod, t->m_levels.size()); i < t->m_levels.size(); ++i) {
            if (out.count == TextureLevels::kMaxLevels)
                break;
            out.levels[out.count++] = t->m_levels[i]->View();
        }
    } else if (level0.bits) {
        out.levels[out.count++] = level0;
    }
    // Only levels that can be read; a chain stops at the first one that cannot.
    for (int i = 0; i < out.count; ++i)
        if (!out.levels[i].bits || !CanFetch(out.levels[i].format) || !out.levels[i].width || !out.levels[i].height)
            out.count = i;
    // Lowering count to i also ends the loop above, so if level 2 cannot be read, levels 0 and 1
    // remain. Refusing zero widths and heights matters to Address, whose mirror mode divides by
    // twice the size.
    return out;
}

SamplerSetup SetupSampler(const DeviceState& state, int stage, const TextureLevels* texture)
{
    SamplerSetup s;
    // An empty chain becomes null here, so Sample has one test for having no texture. Only the
    // pointer is kept, so the TextureLevels must outlive the setup.
    s.texture = texture && texture->count ? texture : nullptr;
    const DWORD* ss = state.samplerStates[stage];
    s.addressU = ss[D3DSAMP_ADDRESSU];
    s.addressV = ss[D3DSAMP_ADDRESSV];
    s.magFilter = ss[D3DSAMP_MAGFILTER];
    s.minFilter = ss[D3DSAMP_MINFILTER];
    s.mipFilter = ss[D3DSAMP_MIPFILTER];
    s.border = FromArgb(ss[D3DSAMP_BORDERCOLOR]);
    // The state is an unsigned DWORD, so a huge value can turn negative here; Sample clamps it to
    // a level that exists.
    s.maxLevel = int(ss[D3DSAMP_MAXMIPLEVEL]);
    float bias;
    // The state holds the bits of a float. Converting the DWORD by value would turn a bias of 1.0
    // into 1065353216.
    std::memcpy(&bias, &ss[D3DSAMP_MIPMAPLODBIAS], 4);
    // The bias is added to the lod of each sample, so one that is infinite or not a number would
    // spoil all of them; it counts as no bias.
    s.lodBias = std::isfinite(bias) ? bias : 0.0f;
    return s;
}

// Must stay in step with FetchTexel: LevelsOf admits levels by this list, and Texel then ignores
// FetchTexel's result. The depth formats listed here are read in FetchTexel's default branch.
bool CanFetch(D3DFORMAT f)
{
    switch (f) {
    case D3DFMT_A8R8G8B8: case D3DFMT_X8R8G8B8: case D3DFMT_R8G8B8: case D3DFMT_R5G6B5: case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: case D3DFMT_A4R4G4B4: case D3DFMT_A8: case D3DFMT_L8: case D3DFMT_A8L8: case D3DFMT_L16:
    case D3DFMT_DXT1: case D3DFMT_DXT2: case D3DFMT_DXT3: case D3DFMT_DXT4: case D3DFMT_DXT5: case D3DFMT_ATI2:
    case D3DFMT_R16F: case D3DFMT_G16R16F: case D3DFMT_A16B16G16R16F: case D3DFMT_R32F: case D3DFMT_G32R32F:
    case D3DFMT_A32B32G32R32F: case D3DFMT_D16: case D3DFMT_D16_LOCKABLE: case D3DFMT_D24X8: case D3DFMT_D24S8:
    case D3DFMT_D32: case D3DFMT_D32F_LOCKABLE:
        return true;
    default:
        return false;
    }
}

namespace {

using Unaligned::Load;

// Takes a field of `bits` bits at `shift` and scales it so that all ones give exactly 1: a 5-bit
// 16 gives 16/31, about 0.516. Quant goes the other way.
float Bits(uint32_t v, int shift, int bits) { return float((v >> shift) & ((1u << bits) - 1)) / float((1u << bits) - 1); }

} // namespace

// Coordinates are not checked, so x and y must already lie inside the surface, as Address leaves
// them. On false, out keeps what it held.
bool FetchTexel(const SurfaceView& s, UINT x, UINT y, Color& out)
{
    // In the compressed formats one pitch spans a row of 4x4 blocks, so y = 6 lies in block row 1.
    const uint8_t* row = s.bits + size_t(IsCompressed(s.format) ? y / 4 : y) * s.pitch;
    switch (s.format) {
    case D3DFMT_A8R8G8B8: out = FromArgb(Load<uint32_t>(row + x * 4)); return true;
    case D3DFMT_X8R8G8B8: out = FromArgb(Load<uint32_t>(row + x * 4) | 0xFF000000u); return true;
    case D3DFMT_R8G8B8: {
        const uint8_t* p = row + x * 3;
        // The bytes lie in memory as b, g, r; they are put together as an opaque ARGB value to
        // share FromArgb.
        out = FromArgb(0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
        return true;
    }
    case D3DFMT_R5G6B5: {
        uint32_t v = Load<uint16_t>(row + x * 2);
        out = {Bits(v, 11, 5), Bits(v, 5, 6), Bits(v, 0, 5), 1};
        return true;
    }
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: {
        uint32_t v = Load<uint16_t>(row + x * 2);
        out = {Bits(v, 10, 5), Bits(v, 5, 5), Bits(v, 0, 5), s.format == D3DFMT_A1R5G5B5 ? Bits(v, 15, 1) : 1.0f};
        return true;
    }
    case D3DFMT_A4R4G4B4: {
        uint32_t v = Load<uint16_t>(row + x * 2);
        out = {Bits(v, 8, 4), Bits(v, 4, 4), Bits(v, 0, 4), Bits(v, 12, 4)};
        return true;
    }
    case D3DFMT_A8: out = {0, 0, 0, float(row[x]) / 255.0f}; return true;
    case D3DFMT_L8: {
        float l = float(row[x]) / 255.0f;
        out = {l, l, l, 1};
        return true;
    }
    case D3DFMT_A8L8: {
        float l = float(row[x * 2]) / 255.0f;
        out = {l, l, l, float(row[x * 2 + 1]) / 255.0f};
        return true;
    }
    case D3DFMT_L16: {
        float l = float(Load<uint16_t>(row + x * 2)) / 65535.0f;
        out = {l, l, l, 1};
        return true;
    }
    case D3DFMT_DXT1: case D3DFMT_DXT2: case D3DFMT_DXT3: case D3DFMT_DXT4: case D3DFMT_DXT5: case D3DFMT_ATI2: {
        uint32_t block[16];
        // A DXT1 block takes 8 bytes and the others 16, so x = 9, in block 2, starts at byte 16 or
        // byte 32. The whole block is decoded for each texel asked for; nothing is cached between
        // calls.
        const uint8_t* b = row + size_t(x / 4) * (s.format == D3DFMT_DXT1 ? 8 : 16);
        if (s.format == D3DFMT_DXT1)
            DecodeDxt1Block(b, block);
        else if (s.format == D3DFMT_DXT2 || s.format == D3DFMT_DXT3)
            DecodeDxt3Block(b, block);
        else if (s.format == D3DFMT_ATI2)
            DecodeAti2Block(b, block);
        else
            DecodeDxt5Block(b, block);
        // Texels run row by row within the block: x = 9, y = 6 is column 1 of row 2, entry 9.
        out = FromArgb(block[(y & 3) * 4 + (x & 3)]);
        return true;
    }
    // Channels that a one- or two-channel float format lacks read as 1, not 0.
    case D3DFMT_R16F: out = {HalfToFloat(Load<uint16_t>(row + x * 2)), 1, 1, 1}; return true;
    case D3DFMT_G16R16F: {
        const uint8_t* p = row + x * 4;
        out = {HalfToFloat(Load<uint16_t>(p)), HalfToFloat(Load<uint16_t>(p + 2)), 1, 1};
        return true;
    }
    case D3DFMT_A16B16G16R16F: {
        const uint8_t* p = row + x * 8;
        out = {HalfToFloat(Load<uint16_t>(p)), HalfToFloat(Load<uint16_t>(p + 2)), HalfToFloat(Load<uint16_t>(p + 4)),
               HalfToFloat(Load<uint16_t>(p + 6))};
        return true;
    }
    case D3DFMT_R32F: out = {Load<float>(row + x * 4), 1, 1, 1}; return true;
    case D3DFMT_G32R32F: out = {Load<float>(row + x * 8), Load<float>(row + x * 8 + 4), 1, 1}; return true;
    case D3DFMT_A32B32G32R32F: {
        const uint8_t* p = row + x * 16;
        out = {Load<float>(p), Load<float>(p + 4), Load<float>(p + 8), Load<float>(p + 12)};
        return true;
    }
    default:
        // Depth formats read as grey with full alpha, in the same 0 to 1 values the depth test
        // gets from ReadDepth.
        if (IsDepthReadable(s.format)) {
            UINT bpp = s.format == D3DFMT_D16 || s.format == D3DFMT_D16_LOCKABLE ? 2 : 4;
            float z = ReadDepth(s.format, row + x * bpp);
            out = {z, z, z, 1};
            return true;
        }
        return false;
    }
}

namespace {

Color Texel(const SamplerSetup& s, const SurfaceView& level, int x, int y)
{
    // Each axis is resolved on its own, and -1 on either one is enough to give the border colour.
    int ax = Address(x, int(level.width), s.addressU), ay = Address(y, int(level.height), s.addressV);
    if (ax < 0 || ay < 0)
        return s.border;
    if (level.format == D3DFMT_A8R8G8B8)
        return FromArgb(Load<uint32_t>(level.bits + size_t(ay) * level.pitch + size_t(ax) * 4));
    // The result needs no check because LevelsOf keeps only levels whose format CanFetch accepts.
    Color c;
    FetchTexel(level, UINT(ax), UINT(ay), c);
    return c;
}

Color SampleLevel(const SamplerSetup& s, const SurfaceView& level, float u, float v, bool linear)
{
    // The 8-bit ARGB formats take the vector path; the code below does the same steps one channel
    // at a time for the rest.
    if (Is8888(level.format)) {
        V4 c = Sample8888(s, level, u, v, linear);
        return {c[0], c[1], c[2], c[3]};
    }
    float x = Tame(u, s.addressU) * float(level.width), y = Tame(v, s.addressV) * float(level.height);
    if (!linear)
        return Texel(s, level, int(std::floor(x)), int(std::floor(y)));
    // Texel centres lie at halves, so the shift makes the whole part the left or upper texel and
    // the fraction its neighbour's weight. At x = 2.0 it gives 1.5, an even mix of texels 1 and 2.
    x -= 0.5f;
    y -= 0.5f;
    float fx = std::floor(x), fy = std::floor(y);
    float tx = x - fx, ty = y - fy;
    int ix = int(fx), iy = int(fy);
    // The + 1 comes before the address mode is applied, so the neighbour past the last texel
    // wraps, mirrors, clamps or takes the border like any other.
    Color c00 = Texel(s, level, ix, iy), c10 = Texel(s, level, ix + 1, iy);
    Color c01 = Texel(s, level, ix, iy + 1), c11 = Texel(s, level, ix + 1, iy + 1);
    auto mix = [&](float a, float b, float c, float d) {
        return (a * (1 - tx) + b * tx) * (1 - ty) + (c * (1 - tx) + d * tx) * ty;
    };
    return {mix(c00.r, c10.r, c01.r, c11.r), mix(c00.g, c10.g, c01.g, c11.g), mix(c00.b, c10.b, c01.b, c11.b),
            mix(c00.a, c10.a, c01.a, c11.a)};
}

} // namespace

Color Sample(const SamplerSetup& s, float u, float v, float lod)
{
    if (!s.texture)
        return {1, 1, 1, 1}; // a stage without a texture reads white, as the device does
    const TextureLevels& t = *s.texture;
    lod += s.lodBias;
    // Written as a negation so that a lod that is not a number counts as magnification and never
    // reaches the level arithmetic below.
    bool magnify = !(lod > 0.0f);
    // Filters above linear in the enumeration, such as anisotropic, are sampled as linear.
    bool linear = (magnify ? s.magFilter : s.minFilter) >= D3DTEXF_LINEAR;
    int first = std::min(std::max(s.maxLevel, 0), t.count - 1);
    if (magnify || s.mipFilter == D3DTEXF_NONE || t.count == 1)
        return SampleLevel(s, t.levels[first], u, v, linear);
    // The lod counts from the first allowed level, so first = 1 and lod = 1.5 give 2.5, held to
    // the last level. Point mip filtering then rounds to level 3; otherwise levels 2 and 3 are
    // mixed half and half.
    float level = std::min(float(first) + lod, float(t.count - 1));
    if (s.mipFilter == D3DTEXF_POINT)
        return SampleLevel(s, t.levels[std::min(int(level + 0.5f), t.count - 1)], u, v, linear);
    int l0 = int(level), l1 = std::min(l0 + 1, t.count - 1);
    float f = level - float(l0);
    Color a = SampleLevel(s, t.levels[l0], u, v, linear);
    // On a whole level, or at the end of the chain, the second level has no weight and its fetches
    // are saved.
    if (f <= 0.0f || l1 == l0)
        return a;
    Color b = SampleLevel(s, t.levels[l1], u, v, linear);
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a + (b.a - a.a) * f};
}

// Targets.

bool CanWriteTarget(D3DFORMAT f)
{
    // Lists the formats WriteTarget has a case for; it writes nothing for others. CanFetch accepts
    // each of them too, which ReadTarget relies on.
    switch (f) {
    case D3DFMT_A8R8G8B8: case D3DFMT_X8R8G8B8: case D3DFMT_R8G8B8: case D3DFMT_R5G6B5: case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: case D3DFMT_A4R4G4B4: case D3DFMT_A8: case D3DFMT_L8: case D3DFMT_R16F:
    case D3DFMT_G16R16F: case D3DFMT_A16B16G16R16F: case D3DFMT_R32F: case D3DFMT_G32R32F:
    case D3DFMT_A32B32G32R32F:
        return true;
    default:
        return false;
    }
}

Color ReadTarget(D3DFORMAT f, const uint8_t* p)
{
    Color c;
    // A surface of one texel at p lets FetchTexel do the decoding; the pitch can be 0 because only
    // row 0 is read. The const_cast is just to fill the view, which is not written through.
    SurfaceView one{const_cast<uint8_t*>(p), 0, 1, 1, f};
    FetchTexel(one, 0, 0, c);
    return c;
}

namespace {

using Unaligned::Store;
uint32_t Quant(float v, int bits)
{
    // Clamps, then rounds to the nearest step: 0.5 in 5 bits is 15.5 + 0.5, stored as 16.
    v = v < 0 ? 0 : v > 1 ? 1 : v;
    return uint32_t(v * float((1u << bits) - 1) + 0.5f);
}

} // namespace

void WriteTarget(D3DFORMAT f, const Color& c, uint8_t* p)
{
    // The fixed-point formats clamp to 0..1 through ToByte, ToArgb or Quant, while the float
    // formats store values outside that range as they are.
    switch (f) {
    case D3DFMT_A8R8G8B8: Store(p, ToArgb(c)); return;
    case D3DFMT_X8R8G8B8: Store(p, ToArgb(c) | 0xFF000000u); return;
    case D3DFMT_R8G8B8: p[0] = ToByte(c.b), p[1] = ToByte(c.g), p[2] = ToByte(c.r); return;
    case D3DFMT_R5G6B5: Store(p, uint16_t(Quant(c.r, 5) << 11 | Quant(c.g, 6) << 5 | Quant(c.b, 5))); return;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: {
        // The unused top bit of X1R5G5B5 is written as 1, in line with the full alpha FetchTexel
        // gives for it.
        uint32_t a = f == D3DFMT_X1R5G5B5 ? 1 : Quant(c.a, 1);
        Store(p, uint16_t(a << 15 | Quant(c.r, 5) << 10 | Quant(c.g, 5) << 5 | Quant(c.b, 5)));
        return;
    }
    case D3DFMT_A4R4G4B4:
        Store(p, uint16_t(Quant(c.a, 4) << 12 | Quant(c.r, 4) << 8 | Quant(c.g, 4) << 4 | Quant(c.b, 4)));
        return;
    case D3DFMT_A8: p[0] = ToByte(c.a); return;
    // The weights add up to 1, so a grey colour keeps its value.
    case D3DFMT_L8: p[0] = ToByte(c.r * 0.299f + c.g * 0.587f + c.b * 0.114f); return;
    case D3DFMT_R16F: Store(p, FloatToHalf(c.r)); return;
    case D3DFMT_G16R16F: Store(p, FloatToHalf(c.r)), Store(p + 2, FloatToHalf(c.g)); return;
    case D3DFMT_A16B16G16R16F:
        Store(p, FloatToHalf(c.r)), Store(p + 2, FloatToHalf(c.g)), Store(p + 4, FloatToHalf(c.b)),
            Store(p + 6, FloatToHalf(c.a));
        return;
    case D3DFMT_R32F: Store(p, c.r); return;
    case D3DFMT_G32R32F: Store(p, c.r), Store(p + 4, c.g); return;
    case D3DFMT_A32B32G32R32F: Store(p, c.r), Store(p + 4, c.g), Store(p + 8, c.b), Store(p + 12, c.a); return;
    default: return;
    }
}

bool IsDepthReadable(D3DFORMAT f)
{
    // ReadDepth treats any format it does not name as 24 bits above a low byte, so a format has to
    // pass here before it is read as depth.
    return f == D3DFMT_D16 || f == D3DFMT_D16_LOCKABLE || f == D3DFMT_D24X8 || f == D3DFMT_D24S8 ||
           f == D3DFMT_D32 || f == D3DFMT_D32F_LOCKABLE;
}

} // namespace Zint::D3D9::Raster
