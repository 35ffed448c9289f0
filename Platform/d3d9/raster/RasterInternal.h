// Inside the rasteriser: colours in float, texture sampling and the pixel stages it shares between files.
#pragma once

#include "Platform/d3d9/device/DeviceState.h"
#include "Platform/d3d9/device/SoftD3D.h"
#include "Platform/win32/Unaligned.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The 16- and 24-bit reads give exactly the float quotient v / (2^n - 1) (checked for every value) by a
// multiplication in double, which is quicker than the division.
inline float ReadDepth(D3DFORMAT f, const uint8_t* p)
{
    switch (f) {
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE: return float(double(Unaligned::Load<uint16_t>(p)) * (1.0 / 65535.0));
    case D3DFMT_D32: return float(double(Unaligned::Load<uint32_t>(p)) / 4294967295.0);
    case D3DFMT_D32F_LOCKABLE: return Unaligned::Load<float>(p);
    default: return float(double(Unaligned::Load<uint32_t>(p) >> 8) * (1.0 / 16777215.0));
    }
}

// The stored integer of a 16- or 24-bit depth (z not a NaN).
inline uint32_t QuantizeDepth16(float z)
{
    z = z < 0 ? 0 : z > 1 ? 1 : z;
    return uint32_t(z * 65535.0f + 0.5f);
}
inline uint32_t QuantizeDepth24(float z)
{
    z = z < 0 ? 0 : z > 1 ? 1 : z;
    return uint32_t(double(z) * 16777215.0 + 0.5);
}

inline void WriteDepth(D3DFORMAT f, float z, uint8_t* p)
{
    switch (f) {
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE: Unaligned::Store(p, uint16_t(QuantizeDepth16(z))); return;
    case D3DFMT_D32: z = z < 0 ? 0 : z > 1 ? 1 : z; Unaligned::Store(p, uint32_t(double(z) * 4294967295.0 + 0.5)); return;
    case D3DFMT_D32F_LOCKABLE: z = z < 0 ? 0 : z > 1 ? 1 : z; Unaligned::Store(p, z); return;
    default: Unaligned::Store(p, QuantizeDepth24(z) << 8 | (Unaligned::Load<uint32_t>(p) & 0xFF)); return;
    }
}

// A depth as the buffer holds it once written: the depth test compares in the buffer's precision, so a
// second pass over the same geometry meets exactly the value the first one stored.
inline float RoundDepth(D3DFORMAT f, float z)
{
    if (std::isnan(z))
        return z; // fails every comparison, as before rounding
    uint8_t stored[4] = {};
    WriteDepth(f, z, stored);
    return ReadDepth(f, stored);
}

// Sampling helpers the pixel stages share.
// The four channels of a colour side by side; each lane is computed as the scalar code would.
using V4 = float __attribute__((vector_size(16)));

// A texel coordinate by the address mode; -1 for the border.
inline int Address(int i, int n, DWORD mode)
{
    switch (mode) {
    case D3DTADDRESS_CLAMP: return i < 0 ? 0 : i >= n ? n - 1 : i;
    case D3DTADDRESS_BORDER: return i < 0 || i >= n ? -1 : i;
    case D3DTADDRESS_MIRROR: {
        int period = 2 * n;
        int m = i % period;
        if (m < 0)
            m += period;
        return m < n ? m : period - 1 - m;
    }
    case D3DTADDRESS_MIRRORONCE: {
        int m = i < 0 ? -i - 1 : i;
        return m >= n ? n - 1 : m;
    }
    default: {
        if ((n & (n - 1)) == 0)
            return i & (n - 1); // two's complement wraps negative coordinates too
        int m = i % n;
        return m < 0 ? m + n : m;
    }
    }
}

// Large coordinates lose nothing that matters: wrapping modes repeat them near zero (period 2 suits wrap
// and mirror alike), the others hold them at a bound past the edge so they still clamp or hit the border.
inline float Tame(float t, DWORD mode)
{
    if (std::isnan(t))
        return 0;
    if (!(std::fabs(t) > 4096.0f))
        return t;
    if (mode == D3DTADDRESS_CLAMP || mode == D3DTADDRESS_BORDER || mode == D3DTADDRESS_MIRRORONCE)
        return t < 0 ? -4096.0f : 4096.0f;
    if (std::isinf(t))
        return 0;
    return t - std::floor(t / 2.0f) * 2.0f;
}

// An 8-bit ARGB texel as r, g, b, a in 0..1, exactly as FromArgb gives it.
inline V4 Unpack(uint32_t c)
{
#if defined(__SSE2__)
    __m128i b = _mm_cvtsi32_si128(int(c));
    __m128i w = _mm_unpacklo_epi16(_mm_unpacklo_epi8(b, _mm_setzero_si128()), _mm_setzero_si128()); // b g r a
    w = _mm_shuffle_epi32(w, _MM_SHUFFLE(3, 0, 1, 2));
    return V4(_mm_cvtepi32_ps(w)) * (1.0f / 255.0f);
#else
    Color k = FromArgb(c);
    return V4{k.r, k.g, k.b, k.a};
#endif
}

// Linear filtering of an 8-bit ARGB level: the four texel addresses once, the channels side by side.
inline __attribute__((always_inline)) V4 Bilinear8888(const SamplerSetup& s, const SurfaceView& level, float x, float y)
{
    float fx = std::floor(x), fy = std::floor(y);
    float tx = x - fx, ty = y - fy;
    int ix = int(fx), iy = int(fy);
    const int w = int(level.width), h = int(level.height);
    int x0, x1, y0, y1;
    if (s.addressU == D3DTADDRESS_WRAP && s.addressV == D3DTADDRESS_WRAP && (w & (w - 1)) == 0 && (h & (h - 1)) == 0) {
        x0 = ix & (w - 1), x1 = (ix + 1) & (w - 1), y0 = iy & (h - 1), y1 = (iy + 1) & (h - 1);
    } else {
        x0 = Address(ix, w, s.addressU), x1 = Address(ix + 1, w, s.addressU);
        y0 = Address(iy, h, s.addressV), y1 = Address(iy + 1, h, s.addressV);
    }
    const uint32_t opaque = level.format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0;
    const V4 border{s.border.r, s.border.g, s.border.b, s.border.a};
    auto texel = [&](int ax, int ay) {
        if (ax < 0 || ay < 0)
            return border;
        return Unpack(Unaligned::Load<uint32_t>(level.bits + size_t(ay) * level.pitch + size_t(ax) * 4) | opaque);
    };
    V4 c00 = texel(x0, y0), c10 = texel(x1, y0), c01 = texel(x0, y1), c11 = texel(x1, y1);
    return (c00 * (1 - tx) + c10 * tx) * (1 - ty) + (c01 * (1 - tx) + c11 * tx) * ty;
}

// Clamps into 0..1; not-a-number passes through.
inline V4 Saturate(V4 v)
{
#if defined(__SSE2__)
    return _mm_min_ps(_mm_set1_ps(1.0f), _mm_max_ps(_mm_setzero_ps(), v));
#else
    for (int i = 0; i < 4; ++i)
        v[i] = v[i] < 0 ? 0 : v[i] > 1 ? 1 : v[i];
    return v;
#endif
}

inline bool Is8888(D3DFORMAT f) { return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8; }

// One level of an 8-bit ARGB texture at (u, v), point or linear, as the general sampler gives it.
inline __attribute__((always_inline)) V4 Sample8888(const SamplerSetup& s, const SurfaceView& level, float u, float v, bool linear)
{
    float x = Tame(u, s.addressU) * float(level.width), y = Tame(v, s.addressV) * float(level.height);
    if (linear)
        return Bilinear8888(s, level, x - 0.5f, y - 0.5f);
    int ax = Address(int(std::floor(x)), int(level.width), s.addressU);
    int ay = Address(int(std::floor(y)), int(level.height), s.addressV);
    if (ax < 0 || ay < 0)
        return V4{s.border.r, s.border.g, s.border.b, s.border.a};
    const uint32_t opaque = level.format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0;
    return Unpack(Unaligned::Load<uint32_t>(level.bits + size_t(ay) * level.pitch + size_t(ax) * 4) | opaque);
}

// Linear filtering of an 8-bit ARGB level at four points (u[l], v[l]) side by side, each lane exactly as
// Sample8888 gives it: out[channel][lane], channels r, g, b, a. False, with nothing written, unless both
// address modes wrap on power-of-two sides and every coordinate lies within +-4096 (then Tame keeps it).
inline bool Linear8888Lanes(const SamplerSetup& s, const SurfaceView& level, const float* u, const float* v,
                            float (*out)[4])
{
#if defined(__SSE2__)
    const UINT w = level.width, h = level.height;
    if (s.addressU != D3DTADDRESS_WRAP || s.addressV != D3DTADDRESS_WRAP || w == 0 || h == 0 || (w & (w - 1)) ||
        (h & (h - 1)) || w > 65536 || h > 65536)
        return false;
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)), limit = _mm_set1_ps(4096.0f);
    const __m128 U = _mm_loadu_ps(u), V = _mm_loadu_ps(v);
    const __m128 inRange = _mm_and_ps(_mm_cmple_ps(_mm_and_ps(U, absMask), limit), _mm_cmple_ps(_mm_and_ps(V, absMask), limit));
    if (_mm_movemask_ps(inRange) != 0xF)
        return false; // NaN fails the comparison too
    const __m128 half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f);
    const __m128 x = _mm_sub_ps(_mm_mul_ps(U, _mm_set1_ps(float(w))), half);
    const __m128 y = _mm_sub_ps(_mm_mul_ps(V, _mm_set1_ps(float(h))), half);
    // floor: truncation, one less where it went up (the values are far inside the int range).
    auto floorLanes = [&](__m128 a, __m128i& i) {
        i = _mm_cvttps_epi32(a);
        const __m128 f = _mm_cvtepi32_ps(i), up = _mm_cmpgt_ps(f, a);
        i = _mm_add_epi32(i, _mm_castps_si128(up));
        return _mm_sub_ps(f, _mm_and_ps(up, one));
    };
    __m128i ix, iy;
    const __m128 tx = _mm_sub_ps(x, floorLanes(x, ix)), ty = _mm_sub_ps(y, floorLanes(y, iy));
    const __m128i wm = _mm_set1_epi32(int(w - 1)), hm = _mm_set1_epi32(int(h - 1)), inc = _mm_set1_epi32(1);
    alignas(16) int32_t x0[4], x1[4], y0[4], y1[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(x0), _mm_and_si128(ix, wm));
    _mm_store_si128(reinterpret_cast<__m128i*>(x1), _mm_and_si128(_mm_add_epi32(ix, inc), wm));
    _mm_store_si128(reinterpret_cast<__m128i*>(y0), _mm_and_si128(iy, hm));
    _mm_store_si128(reinterpret_cast<__m128i*>(y1), _mm_and_si128(_mm_add_epi32(iy, inc), hm));
    const uint32_t opaque = level.format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0;
    // The texels gathered straight into registers (stores of lanes read back whole would wait); rows
    // side by side in memory give every texel's offset from its coordinates by shifts.
    auto gather = [&](const int32_t* offsets) {
        auto at = [&](int l) { return int(Unaligned::Load<uint32_t>(level.bits + size_t(uint32_t(offsets[l])))); };
        return _mm_or_si128(_mm_setr_epi32(at(0), at(1), at(2), at(3)), _mm_set1_epi32(int(opaque)));
    };
    __m128i q00, q10, q01, q11;
    if (level.pitch == w * 4 && w * h <= (1u << 28)) {
        const __m128i rowShift = _mm_cvtsi32_si128(std::countr_zero(w) + 2), two = _mm_cvtsi32_si128(2);
        const __m128i r0 = _mm_sll_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(y0)), rowShift);
        const __m128i r1 = _mm_sll_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(y1)), rowShift);
        const __m128i c0 = _mm_sll_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(x0)), two);
        const __m128i c1 = _mm_sll_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(x1)), two);
        alignas(16) int32_t o00[4], o10[4], o01[4], o11[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(o00), _mm_add_epi32(r0, c0));
        _mm_store_si128(reinterpret_cast<__m128i*>(o10), _mm_add_epi32(r0, c1));
        _mm_store_si128(reinterpret_cast<__m128i*>(o01), _mm_add_epi32(r1, c0));
        _mm_store_si128(reinterpret_cast<__m128i*>(o11), _mm_add_epi32(r1, c1));
        q00 = gather(o00), q10 = gather(o10), q01 = gather(o01), q11 = gather(o11);
    } else {
        auto pointers = [&](const int32_t* ys, const int32_t* xs) {
            auto at = [&](int l) {
                return int(Unaligned::Load<uint32_t>(level.bits + size_t(ys[l]) * level.pitch + size_t(xs[l]) * 4));
            };
            return _mm_or_si128(_mm_setr_epi32(at(0), at(1), at(2), at(3)), _mm_set1_epi32(int(opaque)));
        };
        q00 = pointers(y0, x0), q10 = pointers(y0, x1), q01 = pointers(y1, x0), q11 = pointers(y1, x1);
    }
    const __m128i byteMask = _mm_set1_epi32(0xFF);
    const __m128 k = _mm_set1_ps(1.0f / 255.0f);
    const __m128 itx = _mm_sub_ps(one, tx), ity = _mm_sub_ps(one, ty);
    const int shifts[4] = {16, 8, 0, 24}; // r g b a
    for (int c = 0; c < 4; ++c) {
        const __m128i sh = _mm_cvtsi32_si128(shifts[c]);
        auto channel = [&](__m128i q) {
            return _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srl_epi32(q, sh), byteMask)), k);
        };
        const __m128 top = _mm_add_ps(_mm_mul_ps(channel(q00), itx), _mm_mul_ps(channel(q10), tx));
        const __m128 bottom = _mm_add_ps(_mm_mul_ps(channel(q01), itx), _mm_mul_ps(channel(q11), tx));
        _mm_storeu_ps(out[c], _mm_add_ps(_mm_mul_ps(top, ity), _mm_mul_ps(bottom, ty)));
    }
    return true;
#else
    (void)s, (void)level, (void)u, (void)v, (void)out;
    return false;
#endif
}

// The run of a row inside all three edges, as offsets from its first pixel within 0..span: the edge
// values there are e0, e1, e2 and grow by step[k] a pixel. A row's inside is one run (the triangle is
// convex). False when the row has none.
inline bool RowRun(int64_t e0, int64_t e1, int64_t e2, const int64_t step[3], int span, int& first, int& last)
{
    int64_t lo = 0, hi = span;
    const int64_t e[3] = {e0, e1, e2};
    for (int k = 0; k < 3; ++k) {
        const int64_t s = step[k];
        if (s > 0) {
            if (e[k] < 0)
                lo = std::max(lo, (-e[k] + s - 1) / s); // the first offset where e + s d >= 0
        } else if (s < 0) {
            if (e[k] < 0)
                return false;
            hi = std::min(hi, e[k] / -s); // the last offset where e + s d >= 0
        } else if (e[k] < 0) {
            return false;
        }
    }
    if (lo > hi)
        return false;
    first = int(lo), last = int(hi);
    return true;
}

} // namespace Zint::D3D9::Raster
