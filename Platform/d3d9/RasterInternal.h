// Inside the rasteriser: colours in float, texture sampling and the pixel stages it shares between files.
#pragma once

#include "Platform/d3d9/DeviceState.h"
#include "Platform/d3d9/SoftD3D.h"

#include <cstdint>
#include <cstring>

namespace Zint::D3D9::Raster {

struct Color {
    float r = 0, g = 0, b = 0, a = 0;
};

inline Color FromArgb(uint32_t c)
{
    constexpr float k = 1.0f / 255.0f;
    return {float((c >> 16) & 0xFF) * k, float((c >> 8) & 0xFF) * k, float(c & 0xFF) * k, float(c >> 24) * k};
}
inline uint8_t ToByte(float v)
{
    v = v < 0 ? 0 : v > 1 ? 1 : v;
    return uint8_t(v * 255.0f + 0.5f);
}
inline uint32_t ToArgb(const Color& c)
{
    return uint32_t(ToByte(c.a)) << 24 | uint32_t(ToByte(c.r)) << 16 | uint32_t(ToByte(c.g)) << 8 | ToByte(c.b);
}

// The levels of the texture bound on a stage, as the sampler reads them.
struct TextureLevels {
    static constexpr int kMaxLevels = 16;
    SurfaceView levels[kMaxLevels];
    int count = 0;
};

// Level views of a bound texture (level 0 from the draw when the texture is not one of this layer's).
TextureLevels LevelsOf(IDirect3DBaseTexture9* texture, const SurfaceView& level0);

// One sampler's states for a draw.
struct SamplerSetup {
    const TextureLevels* texture = nullptr;
    DWORD addressU = D3DTADDRESS_WRAP, addressV = D3DTADDRESS_WRAP;
    DWORD magFilter = D3DTEXF_POINT, minFilter = D3DTEXF_POINT, mipFilter = D3DTEXF_NONE;
    Color border;
    int maxLevel = 0; // most detailed level used
    float lodBias = 0;
};
SamplerSetup SetupSampler(const DeviceState& state, int stage, const TextureLevels* texture);
// Samples at (u, v) with the level of detail `lod` (log2 of texels per pixel at level 0).
Color Sample(const SamplerSetup& s, float u, float v, float lod);
// Reads one texel of a surface (any readable format; float formats unclamped). False for a format it
// cannot read.
bool FetchTexel(const SurfaceView& s, UINT x, UINT y, Color& out);
bool CanFetch(D3DFORMAT format);

// What a pixel starts with.
struct PixelInput {
    Color diffuse, specular;
    float uv[3][2];
    float lod[3]; // per texture coordinate set
};

// The fixed-function texture stages.
struct StageSetup {
    DWORD colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2, texCoord;
    bool usesTexture;
    SamplerSetup sampler;
};
struct FixedFunctionSetup {
    StageSetup stages[DeviceState::kStages];
    int stageCount = 0; // up to the first disabled colour stage
    Color factor;
};
void SetupFixedFunction(const DeviceState& state, const TextureLevels* textures, FixedFunctionSetup& out);
Color RunFixedFunction(const FixedFunctionSetup& s, const PixelInput& in);

// Reading and writing the render target's and depth buffer's formats.
bool CanWriteTarget(D3DFORMAT format);
Color ReadTarget(D3DFORMAT format, const uint8_t* p);
void WriteTarget(D3DFORMAT format, const Color& c, uint8_t* p);
bool IsDepthReadable(D3DFORMAT format);
// Depth values as floats from 0 to 1; writing keeps a D24S8 buffer's stencil byte.
namespace Detail {
template <class T>
T Load(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
void Store(uint8_t* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}
} // namespace Detail

inline float ReadDepth(D3DFORMAT f, const uint8_t* p)
{
    switch (f) {
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE: return float(Detail::Load<uint16_t>(p)) / 65535.0f;
    case D3DFMT_D32: return float(double(Detail::Load<uint32_t>(p)) / 4294967295.0);
    case D3DFMT_D32F_LOCKABLE: return Detail::Load<float>(p);
    default: return float(Detail::Load<uint32_t>(p) >> 8) / 16777215.0f;
    }
}

inline void WriteDepth(D3DFORMAT f, float z, uint8_t* p)
{
    z = z < 0 ? 0 : z > 1 ? 1 : z;
    switch (f) {
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE: Detail::Store(p, uint16_t(z * 65535.0f + 0.5f)); return;
    case D3DFMT_D32: Detail::Store(p, uint32_t(double(z) * 4294967295.0 + 0.5)); return;
    case D3DFMT_D32F_LOCKABLE: Detail::Store(p, z); return;
    default: Detail::Store(p, uint32_t(double(z) * 16777215.0 + 0.5) << 8 | (Detail::Load<uint32_t>(p) & 0xFF)); return;
    }
}

} // namespace Zint::D3D9::Raster
