// Primitive assembly, clipping, triangle, line and point set-up, and the per-pixel tests and writes.
#include "Platform/d3d9/raster/Rasterizer.h"

#include "Platform/d3d9/device/Formats.h"
#include "Platform/d3d9/raster/RasterVertex.h"
#include "Platform/d3d9/raster/RasterWorkers.h"
#include "Platform/d3d9/toolchain/ShaderToolchain.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>

namespace Zint::D3D9 {

using namespace Raster;

namespace {

// Screen-space vertex: position, 1/w and the attributes divided by w.
struct ScreenVertex {
    float x, y, z, q;
    float attr[kAttributes];
};

constexpr int kGroups = (kAttributes + 3) / 4;

// A pixel shader run by the interpreter: its constants, samplers and where its inputs come from.
struct PixelShaderSetup {
    const Vm::ShaderProgram* program = nullptr;
    Vm::Constants constants;
    TextureLevels levels[16];
    SamplerSetup samplers[16];
    Vm::Environment env;
    DWORD stageStates[DeviceState::kStages][DeviceState::kStageStates]; // as at the draw (bump matrices)
    struct InputCopy {
        Vm::Reg* (*file)(Vm::State&, int);
        uint8_t reg;
        int8_t slot;   // wide attribute offset
        uint16_t flat; // the register's first slot in a flat program's file
    };
    InputCopy inputs[24];
    int inputCount = 0;
    bool position = false, face = false;
    // The code resolved for the flat file, when it fits (then `flatOn`).
    Vm::FlatProgram flat;
    bool flatOn = false;
};

// Everything a pixel needs, resolved once per draw.
struct PixelContext {
    SurfaceView target, depth;
    bool fastTarget = false; // 32-bit ARGB target
    UINT targetBpp = 4;
    bool zTest = false, zWrite = false;
    DWORD zFunc = D3DCMP_LESSEQUAL;
    bool alphaTest = false;
    DWORD alphaFunc = D3DCMP_ALWAYS;
    float alphaRef = 0;
    bool blend = false;
    DWORD srcBlend = D3DBLEND_ONE, dstBlend = D3DBLEND_ZERO, blendOp = D3DBLENDOP_ADD;
    bool separateAlpha = false;
    DWORD srcBlendAlpha = D3DBLEND_ONE, dstBlendAlpha = D3DBLEND_ZERO, blendOpAlpha = D3DBLENDOP_ADD;
    Color blendFactor;
    DWORD writeMask = 0xF;
    bool fog = false;
    Color fogColor;
    float fogStart = 0, fogEnd = 1;
    FixedFunctionSetup ff;
    bool lodUsed[3] = {};
    float lodSize[3] = {1, 1, 1}; // texels of the largest texture read with each coordinate set
    LONG clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;
    UINT depthBpp = 4;
    bool depthUsed = false; // the depth buffer is tested or written
    // Attribute groups of four the pixel stage reads: diffuse, specular, UV sets 0-1, UV set 2 (the
    // narrow layout); with a pixel shader the groups of the wide layout.
    bool group[kGroups] = {true, false, false, false};
    const PixelShaderSetup* ps = nullptr;
    bool needLod = false;
    bool fastPlain = false; // FastPlain holds and the rasteriser allows it
    bool flat = false;      // the pixel shader runs as its flat program (the rasteriser allows it)
    bool feedback = false; // a bound texture is the target or the depth buffer
    // One texture stage run inline: colour and alpha each a select or product of the texture and the
    // diffuse colour, from an 8-bit ARGB level sampled without a level of detail.
    struct {
        bool on = false;
        DWORD colorOp, alphaOp;
        bool colorTex1, colorTex2, alphaTex1, alphaTex2; // an argument is the texture, else the diffuse
        const SurfaceView* level;
        bool linear;
        int uv;
    } simple;
};

// The per-pixel steps are inlined into the span loops: as calls, the colour went through memory between
// its halves in two registers, and every pixel stalled on it.
#define ZINT_PIXEL_INLINE inline __attribute__((always_inline))

// The fixed-function stage of `simple`, exactly as the general stages and sampler give it.
template <class Simple>
ZINT_PIXEL_INLINE Color SimpleStage(const Simple& st, const SamplerSetup& sampler, const float* attr)
{
    V4 tex = Sample8888(sampler, *st.level, attr[kUv + 2 * st.uv], attr[kUv + 2 * st.uv + 1], st.linear);
    V4 diffuse{attr[kDiffuse], attr[kDiffuse + 1], attr[kDiffuse + 2], attr[kDiffuse + 3]};
    auto op = [&](DWORD o, bool tex1, bool tex2) {
        V4 a1 = tex1 ? tex : diffuse, a2 = tex2 ? tex : diffuse;
        return Saturate(o == D3DTOP_SELECTARG1 ? a1 : o == D3DTOP_SELECTARG2 ? a2 : a1 * a2);
    };
    V4 color = op(st.colorOp, st.colorTex1, st.colorTex2);
    float alpha = st.alphaOp == D3DTOP_DISABLE ? diffuse[3] : op(st.alphaOp, st.alphaTex1, st.alphaTex2)[3];
    return {color[0], color[1], color[2], alpha};
}

// Whether the draw's fixed-function stages fit `simple`; fills it when they do.
void SetupSimpleStage(PixelContext& c)
{
    const FixedFunctionSetup& ff = c.ff;
    if (c.ps || ff.stageCount != 1)
        return;
    const StageSetup& st = ff.stages[0];
    const SamplerSetup& s = st.sampler;
    if (!st.usesTexture || !s.texture || c.lodUsed[st.texCoord])
        return;
    const SurfaceView& level = s.texture->levels[std::min(std::max(s.maxLevel, 0), s.texture->count - 1)];
    if (!Is8888(level.format))
        return;
    auto plainArg = [](DWORD a) {
        return a == D3DTA_TEXTURE || a == D3DTA_DIFFUSE || a == D3DTA_CURRENT; // no modifiers
    };
    auto simpleOp = [&](DWORD op, DWORD a1, DWORD a2, bool mayDisable) {
        if (op == D3DTOP_DISABLE)
            return mayDisable;
        return (op == D3DTOP_SELECTARG1 || op == D3DTOP_SELECTARG2 || op == D3DTOP_MODULATE) && plainArg(a1) &&
               plainArg(a2);
    };
    if (!simpleOp(st.colorOp, st.colorArg1, st.colorArg2, false) || !simpleOp(st.alphaOp, st.alphaArg1, st.alphaArg2, true))
        return;
    auto& out = c.simple;
    out.on = true;
    out.colorOp = st.colorOp, out.alphaOp = st.alphaOp;
    out.colorTex1 = st.colorArg1 == D3DTA_TEXTURE, out.colorTex2 = st.colorArg2 == D3DTA_TEXTURE;
    out.alphaTex1 = st.alphaArg1 == D3DTA_TEXTURE, out.alphaTex2 = st.alphaArg2 == D3DTA_TEXTURE;
    out.level = &level;
    out.linear = s.magFilter >= D3DTEXF_LINEAR; // the same as the minifying filter without a level of detail
    out.uv = int(st.texCoord);
}

template <class T>
inline bool CompareValues(DWORD func, T a, T b);
bool Compare(DWORD func, float a, float b) { return CompareValues(func, a, b); }

float Factor(DWORD f, const Color& src, const Color& dst, float channelK, float channelSrc, float channelDst)
{
    switch (f) {
    case D3DBLEND_ZERO: return 0;
    case D3DBLEND_ONE: return 1;
    case D3DBLEND_SRCCOLOR: return channelSrc;
    case D3DBLEND_INVSRCCOLOR: return 1 - channelSrc;
    case D3DBLEND_SRCALPHA: return src.a;
    case D3DBLEND_INVSRCALPHA: return 1 - src.a;
    case D3DBLEND_DESTALPHA: return dst.a;
    case D3DBLEND_INVDESTALPHA: return 1 - dst.a;
    case D3DBLEND_DESTCOLOR: return channelDst;
    case D3DBLEND_INVDESTCOLOR: return 1 - channelDst;
    case D3DBLEND_SRCALPHASAT: return std::min(src.a, 1 - dst.a);
    case D3DBLEND_BLENDFACTOR: return channelK;
    case D3DBLEND_INVBLENDFACTOR: return 1 - channelK;
    default: return 1;
    }
}

float BlendChannel(DWORD op, DWORD sf, DWORD df, float s, float d, const Color& src, const Color& dst, float ck)
{
    float a = s * Factor(sf, src, dst, ck, s, d), b = d * Factor(df, src, dst, ck, s, d);
    switch (op) {
    case D3DBLENDOP_SUBTRACT: return a - b;
    case D3DBLENDOP_REVSUBTRACT: return b - a;
    case D3DBLENDOP_MIN: return std::min(s, d);
    case D3DBLENDOP_MAX: return std::max(s, d);
    default: return a + b;
    }
}

// ToArgb with the four channels side by side.
inline uint32_t PackArgb(const Color& c)
{
#if defined(__SSE2__)
    __m128 v = _mm_min_ps(_mm_set1_ps(1.0f), _mm_max_ps(_mm_setzero_ps(), _mm_setr_ps(c.r, c.g, c.b, c.a)));
    v = _mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f));
    __m128i i = _mm_shuffle_epi32(_mm_cvttps_epi32(v), _MM_SHUFFLE(3, 0, 1, 2)); // b g r a
    i = _mm_packs_epi32(i, i);
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(i, i)));
#else
    return ToArgb(c);
#endif
}

template <class T>
inline bool CompareValues(DWORD func, T a, T b)
{
    switch (func) {
    case D3DCMP_NEVER: return false;
    case D3DCMP_LESS: return a < b;
    case D3DCMP_EQUAL: return a == b;
    case D3DCMP_LESSEQUAL: return a <= b;
    case D3DCMP_GREATER: return a > b;
    case D3DCMP_NOTEQUAL: return a != b;
    case D3DCMP_GREATEREQUAL: return a >= b;
    default: return true;
    }
}

// The 16- and 24-bit buffers compare their stored integers: the floats they stand for are distinct and in
// the same order, so the answer is the one of the floats, without converting either.
inline bool DepthPasses(const PixelContext& c, const uint8_t* dp, float z)
{
    if (!c.zTest)
        return true;
    if (!std::isnan(z)) {
        switch (c.depth.format) {
        case D3DFMT_D16:
        case D3DFMT_D16_LOCKABLE:
            return CompareValues<uint32_t>(c.zFunc, QuantizeDepth16(z), Unaligned::Load<uint16_t>(dp));
        case D3DFMT_D32:
        case D3DFMT_D32F_LOCKABLE: break;
        default: return CompareValues<uint32_t>(c.zFunc, QuantizeDepth24(z), Unaligned::Load<uint32_t>(dp) >> 8);
        }
    }
    return Compare(c.zFunc, RoundDepth(c.depth.format, z), ReadDepth(c.depth.format, dp));
}

ZINT_PIXEL_INLINE bool WriteShaded(const PixelContext& c, uint8_t* tp, uint8_t* dp, float z, float w, Color color);
void RunPixelShader(const PixelContext& c, Vm::State& st, const float (*attr)[kAttributes], int x, int y, float face);
Color ShaderColor(const PixelContext& c, const Vm::State& st, int lane);

// Shades, alpha tests and writes a pixel whose depth test passed; `dp` is its depth (null without one),
// `tp` its target pixel. `attr` holds the attributes already divided back by 1/w. True when written.
ZINT_PIXEL_INLINE bool ShadeAndWrite(const PixelContext& c, uint8_t* tp, uint8_t* dp, float z, float w,
                                     const float* attr, const float* lod)
{
    PixelInput in;
    auto input = [&] {
        in.diffuse = {attr[kDiffuse], attr[kDiffuse + 1], attr[kDiffuse + 2], attr[kDiffuse + 3]};
        in.specular = {attr[kSpecular], attr[kSpecular + 1], attr[kSpecular + 2], attr[kSpecular + 3]};
        for (int i = 0; i < 3; ++i) {
            in.uv[i][0] = attr[kUv + 2 * i];
            in.uv[i][1] = attr[kUv + 2 * i + 1];
            in.lod[i] = lod[i];
        }
    };
    Color color;
    if (c.simple.on) {
        color = SimpleStage(c.simple, c.ff.stages[0].sampler, attr);
    } else {
        input();
        color = RunFixedFunction(c.ff, in);
    }
    return WriteShaded(c, tp, dp, z, w, color);
}

// A pixel shader's pixel on its own (lines and points): every lane of the quad is that pixel.
bool ShadeOnePixel(const PixelContext& c, uint8_t* tp, uint8_t* dp, float z, float w, const float* attr, int x,
                   int y)
{
    auto st = std::make_unique<Vm::State>();
    float lanes[Vm::kLanes][kAttributes];
    for (auto& l : lanes)
        std::memcpy(l, attr, sizeof(l));
    RunPixelShader(c, *st, lanes, x, y, 1.0f);
    if (st->killed & 1)
        return false;
    if (c.ps->program->writesDepth) {
        z = st->oDepth.v[0][0];
        if (dp && !DepthPasses(c, dp, z))
            return false;
    }
    return WriteShaded(c, tp, dp, z, w, ShaderColor(c, *st, 0));
}

// Fog, alpha test, depth write, blending and the target write of a shaded colour.
ZINT_PIXEL_INLINE bool WriteShaded(const PixelContext& c, uint8_t* tp, uint8_t* dp, float z, float w, Color color)
{
    if (c.fog) {
        float f = c.fogEnd == c.fogStart ? 1.0f : (c.fogEnd - w) / (c.fogEnd - c.fogStart);
        f = std::clamp(f, 0.0f, 1.0f);
        color.r = color.r * f + c.fogColor.r * (1 - f);
        color.g = color.g * f + c.fogColor.g * (1 - f);
        color.b = color.b * f + c.fogColor.b * (1 - f);
    }
    if (c.alphaTest && !Compare(c.alphaFunc, float(ToByte(color.a)), c.alphaRef))
        return false;
    if (dp && c.zWrite)
        WriteDepth(c.depth.format, z, dp);
    if (!tp || !c.writeMask)
        return false;
    if (c.blend || c.writeMask != 0xF) {
        Color dst = ReadTarget(c.target.format, tp);
        Color out = color;
        if (c.blend) {
            const Color& k = c.blendFactor;
            out.r = BlendChannel(c.blendOp, c.srcBlend, c.dstBlend, color.r, dst.r, color, dst, k.r);
            out.g = BlendChannel(c.blendOp, c.srcBlend, c.dstBlend, color.g, dst.g, color, dst, k.g);
            out.b = BlendChannel(c.blendOp, c.srcBlend, c.dstBlend, color.b, dst.b, color, dst, k.b);
            if (c.separateAlpha)
                out.a = BlendChannel(c.blendOpAlpha, c.srcBlendAlpha, c.dstBlendAlpha, color.a, dst.a, color, dst, k.a);
            else
                out.a = BlendChannel(c.blendOp, c.srcBlend, c.dstBlend, color.a, dst.a, color, dst, k.a);
        }
        // Write mask bits: red 1, green 2, blue 4, alpha 8.
        if (!(c.writeMask & 1))
            out.r = dst.r;
        if (!(c.writeMask & 2))
            out.g = dst.g;
        if (!(c.writeMask & 4))
            out.b = dst.b;
        if (!(c.writeMask & 8))
            out.a = dst.a;
        color = out;
    }
    if (c.fastTarget) {
        uint32_t v = PackArgb(color);
        if (c.target.format == D3DFMT_X8R8G8B8)
            v |= 0xFF000000u;
        std::memcpy(tp, &v, 4);
    } else {
        WriteTarget(c.target.format, color, tp);
    }
    return true;
}

// One pixel of a line or point (no derivatives): depth test, then shading and writes.
bool WritePixel(const PixelContext& c, int x, int y, float z, float w, const float* attr, const float* lod)
{
    uint8_t* dp = c.depthUsed ? c.depth.bits + size_t(y) * c.depth.pitch + size_t(x) * c.depthBpp : nullptr;
    const bool lateDepth = c.ps && c.ps->program->writesDepth;
    if (dp && !lateDepth && !DepthPasses(c, dp, z))
        return false;
    uint8_t* tp = c.target.bits ? c.target.bits + size_t(y) * c.target.pitch + size_t(x) * c.targetBpp : nullptr;
    if (c.ps)
        return ShadeOnePixel(c, tp, dp, z, w, attr, x, y);
    return ShadeAndWrite(c, tp, dp, z, w, attr, lod);
}

// Fills the pixel shader's inputs for the four lanes and runs it.
void RunPixelShader(const PixelContext& c, Vm::State& st, const float (*attr)[kAttributes], int x, int y, float face)
{
    const PixelShaderSetup& ps = *c.ps;
    const int temps = ps.program->temps;
    std::memset(st.r, 0, sizeof(Vm::Reg) * size_t(temps));
    std::memset(&st.oC[0], 0, sizeof(Vm::Reg));
    std::memset(&st.oDepth, 0, sizeof(Vm::Reg));
    std::memset(&st.p0, 0, sizeof(Vm::Reg));
    for (int i = 0; i < ps.inputCount; ++i) {
        const auto& in = ps.inputs[i];
        Vm::Reg& r = *in.file(st, in.reg);
        for (int k = 0; k < 4; ++k)
            for (int l = 0; l < Vm::kLanes; ++l)
                r.v[k][l] = in.slot >= 0 ? attr[l][in.slot + k] : 0.0f;
    }
    if (ps.position)
        for (int l = 0; l < Vm::kLanes; ++l) {
            st.misc[0].v[0][l] = float(x + (l & 1)), st.misc[0].v[1][l] = float(y + (l >> 1));
            st.misc[0].v[2][l] = st.misc[0].v[3][l] = 0;
        }
    if (ps.face)
        for (int k = 0; k < 4; ++k)
            for (int l = 0; l < Vm::kLanes; ++l)
                st.misc[1].v[k][l] = face;
    st.killed = 0;
    st.active = Vm::kAllLanes; // helper lanes run too, for the differences within the quad
    Vm::Execute(*ps.program, ps.env, st);
}

Color ShaderColor(const PixelContext& c, const Vm::State& st, int lane)
{
    const Vm::Reg& r = c.ps->program->major == 1 ? st.r[0] : st.oC[0];
    return {r.v[0][lane], r.v[1][lane], r.v[2][lane], r.v[3][lane]};
}

// Clip-space planes: near (z >= 0), far (z <= w), w > epsilon, and a guard band in x and y.
constexpr float kGuard = 8.0f;
constexpr float kEpsilonW = 1e-5f;

// The user clip planes a draw has switched on (D3DRS_CLIPPLANEENABLE), after the seven above.
struct UserPlanes {
    int count = 0;
    float planes[DeviceState::kClipPlanes][4];
};

float PlaneDistance(const ClipVertex& v, int plane, const UserPlanes* user = nullptr)
{
    const float* p = v.pos;
    if (plane >= 7) {
        const float* u = user->planes[plane - 7];
        return u[0] * p[0] + u[1] * p[1] + u[2] * p[2] + u[3] * p[3];
    }
    switch (plane) {
    case 0: return p[2];
    case 1: return p[3] - p[2];
    case 2: return p[3] - kEpsilonW;
    case 3: return kGuard * p[3] - p[0];
    case 4: return kGuard * p[3] + p[0];
    case 5: return kGuard * p[3] - p[1];
    default: return kGuard * p[3] + p[1];
    }
}

ClipVertex Lerp(const ClipVertex& a, const ClipVertex& b, float t)
{
    ClipVertex r;
    for (int i = 0; i < 4; ++i)
        r.pos[i] = a.pos[i] + (b.pos[i] - a.pos[i]) * t;
    for (int i = 0; i < kAttributes; ++i)
        r.attr[i] = a.attr[i] + (b.attr[i] - a.attr[i]) * t;
    return r;
}

constexpr int kMaxPolygon = 3 + 7 + int(DeviceState::kClipPlanes);

// Clips a convex polygon against every plane; returns the vertex count left. `cut` tells whether any
// plane cut it.
int ClipPolygon(ClipVertex* poly, int n, const UserPlanes& user, bool& cut)
{
    ClipVertex tmp[kMaxPolygon];
    cut = false;
    for (int plane = 0; plane < 7 + user.count && n > 0; ++plane) {
        bool all = true;
        for (int i = 0; i < n; ++i)
            all = all && PlaneDistance(poly[i], plane, &user) >= 0;
        if (all)
            continue;
        cut = true;
        int m = 0;
        for (int i = 0; i < n; ++i) {
            const ClipVertex& a = poly[i];
            const ClipVertex& b = poly[(i + 1) % n];
            float da = PlaneDistance(a, plane, &user), db = PlaneDistance(b, plane, &user);
            if (da >= 0 && m < kMaxPolygon)
                tmp[m++] = a;
            if ((da >= 0) != (db >= 0) && m < kMaxPolygon)
                tmp[m++] = Lerp(a, b, da / (da - db));
        }
        n = m;
        std::copy(tmp, tmp + n, poly);
    }
    return n;
}

// A triangle ready to fill: its box of pixel centres, its edge functions at the box's corner and their
// steps, and the planes of z, 1/w and the attributes (in groups of four), based at the pixel (ox, oy).
// A piece of a clipped triangle takes the whole triangle's planes and base, so its pixels get the values
// the whole triangle drawn without the clip gives them (a later pass over the same mesh meets its depth).
struct TriangleSetup {
    int x0, y0, x1, y1;
    int ox, oy;
    int64_t rowStart[3], stepX[3], stepY[3];
    float zX, zY, zB, qX, qY, qB;
    float face; // 1 clockwise on screen, -1 counter-clockwise
    const PixelContext* ctx; // of its draw: batches keep the triangles of several draws
    alignas(16) float aX[4 * kGroups];
    alignas(16) float aY[4 * kGroups];
    alignas(16) float aB[4 * kGroups];
};

uint64_t FillTriangle(const PixelContext& c, const TriangleSetup& t, int rx0, int ry0, int rx1, int ry1);

// Set-up triangles in order; the storage is kept between uses, so a new entry is not cleared (set-up
// writes every field the fill reads) and no page is touched for the first time after the first frame.
struct SetupList {
    std::vector<TriangleSetup> items;
    size_t count = 0;
    TriangleSetup& Next()
    {
        if (count == items.size())
            items.emplace_back();
        return items[count++];
    }
    bool Empty() const { return count == 0; }
    size_t Size() const { return count; }
    TriangleSetup& Back() { return items[count - 1]; }
    void Clear() { count = 0; }
};

class DrawJob;
struct SnappedTriangle;

// Collects a draw's set-up triangles in order and fills them screen tile by screen tile, the tiles on
// several threads. Each tile takes its triangles in draw order, so the pixels do not depend on the
// thread count. Triangles go in batches: while the workers fill one, the calling thread sets up the next
// (and then helps fill); a batch starts filling only once the one before is done. Everything is filled
// before a line or point and at the end of the draw.
class TileRenderer {
public:
    void SetThreads(unsigned threads)
    {
        if (threads == 0)
            threads = DefaultThreadCount();
        threads = std::clamp(threads, 1u, kMaxThreads);
        if (threads != m_threads)
            m_workers.reset();
        m_threads = threads;
    }
    unsigned Threads() const { return m_threads; }
    void SetTileSize(unsigned pixels)
    {
        m_shift = 3;
        while (m_shift < 8 && (1u << m_shift) < pixels)
            ++m_shift;
    }

    void Begin(const PixelContext& c)
    {
        m_ctx = &c;
        // The grid covers the clip rectangle from the origin; big targets get bigger tiles.
        m_gridShift = m_shift;
        auto across = [&](LONG v) { return (size_t(v) + (size_t(1) << m_gridShift) - 1) >> m_gridShift; };
        while (m_gridShift < 16 && across(c.clipRight) * across(c.clipBottom) > kMaxTiles)
            ++m_gridShift;
        m_tilesX = across(c.clipRight);
        m_tilesY = across(c.clipBottom);
    }
    TriangleSetup& Next()
    {
        Batch& b = m_batch[m_current];
        if (b.setups.Size() >= kBatch || b.entries >= kMaxEntries)
            Submit();
        return m_batch[m_current].setups.Next();
    }
    // Takes the triangle last returned by Next.
    void Push()
    {
        Batch& b = m_batch[m_current];
        TriangleSetup& t = b.setups.Back();
        t.ctx = m_ctx;
        b.entries += ((size_t(t.x1) >> m_gridShift) - (size_t(t.x0) >> m_gridShift) + 1) *
                     ((size_t(t.y1) >> m_gridShift) - (size_t(t.y0) >> m_gridShift) + 1);
    }
    // Fills every triangle taken so far.
    void Flush()
    {
        Submit();
        Finish();
    }
    // Pixels written since the start (of triangles filled so far).
    uint64_t Written() const { return m_written; }
    // Whether a draw with this context may join the triangles kept in the batches: the same target and
    // depth, the same grid of tiles.
    bool Joins(const PixelContext& c) const
    {
        return m_ctx && c.target.bits == m_ctx->target.bits && c.depth.bits == m_ctx->depth.bits &&
               c.clipRight == m_ctx->clipRight && c.clipBottom == m_ctx->clipBottom;
    }
    // Whether DrawChunks takes a draw of this many primitives (it keeps no feedback draw).
    bool TakesChunks(const PixelContext& c, UINT primitives) const
    {
        return m_chunked && !c.feedback && primitives >= kChunk;
    }
    void SetChunked(bool on) { m_chunked = on; }
    // work(i) for every i below n on the threads, once a batch with them is filled (the batch being set
    // up stays).
    void RunParallel(size_t n, const std::function<void(size_t)>& work)
    {
        Finish();
        if (m_threads == 1 || n < 2) {
            for (size_t i = 0; i < n; ++i)
                work(i);
            return;
        }
        if (!m_workers)
            m_workers = std::make_unique<Workers>(m_threads);
        // Thread t takes the t-th of m_threads equal blocks first, as it takes the t-th run of tiles in
        // DrawChunks: the rows of a clear are then mostly those the same thread fills after it.
        const size_t blocks = m_threads;
        if (m_blocks.size() < blocks)
            m_blocks = std::vector<TileRun>(blocks);
        for (size_t b = 0; b < blocks; ++b) {
            m_blocks[b].next.store(n * b / blocks, std::memory_order_relaxed);
            m_blocks[b].end = n * (b + 1) / blocks;
        }
        m_workers->Run(blocks, [&](size_t, unsigned thread) {
            for (size_t k = 0; k < blocks; ++k) {
                TileRun& run = m_blocks[(thread + k) % blocks];
                for (size_t i; (i = run.next.fetch_add(1, std::memory_order_relaxed)) < run.end;)
                    work(i);
            }
        });
    }
    // The whole front end on the threads too: the primitives in chunks, each chunk's vertices, clipping
    // and set-up on one thread, then the set-ups sorted into tiles in draw order and the tiles filled.
    // Returns the triangles set up.
    uint64_t DrawChunks(UINT primitives, DrawJob& job);
    Rasterizer::Times m_times; // of DrawChunks

private:
    static constexpr size_t kBatch = 4096;
    static constexpr size_t kMaxTiles = 4096;
    static constexpr size_t kMaxEntries = size_t(1) << 20;
    // Up to this many triangles on one thread go straight through, without tiles.
    static constexpr size_t kDirect = 4;
    // Batches of fewer triangles that reach fewer tiles stay on the calling thread (a few big triangles,
    // such as a screen-filling quad, still go to the workers tile by tile).
    static constexpr size_t kParallel = 16;
    static constexpr size_t kParallelTiles = 2;
    static constexpr size_t kStride = 8; // a cache line per thread's count

    // Primitives per chunk of the front end, and per round of chunks (set up, then filled).
    static constexpr UINT kChunk = 128;
    static constexpr UINT kRound = 32768;
    // Tile entries a chunk may keep (64 tiles a primitive); a round with a chunk past it goes through the
    // batches instead, which bound their entries.
    static constexpr size_t kChunkEntries = 64 * kChunk;

    // A chunk's own line: the threads that set up neighbouring chunks write their headers all along.
    struct alignas(64) Chunk {
        SetupList setups;
        // The entries sorted by tile, each tile's in draw order: tile t's set-ups are
        // order[start[t]] to order[start[t + 1] - 1]; `start` is the chunk's row of m_startRows.
        uint32_t* start = nullptr;
        std::vector<uint32_t> order;
        std::vector<uint32_t> tileOf, triangleOf; // the entries in triangle order, before the sort
        uint64_t triangles = 0;
        bool overflow = false; // more entries than kChunkEntries: none kept
    };
    // Sorts the chunk's set-ups into its tiles (false past kChunkEntries).
    bool SortChunk(Chunk& ch, size_t tiles) const;
    // Splits m_usedTiles (in rows) into one run a thread of about equal entries; returns the runs. A
    // thread that fills neighbouring tiles finds the triangles they share in its cache, and two threads
    // seldom write beside each other.
    size_t SplitRuns();

    struct Batch {
        SetupList setups;
        std::vector<std::vector<uint32_t>> bins;
        std::vector<uint32_t> used; // tiles with triangles
        std::vector<uint64_t> perThread;
        size_t entries = 0;
        std::function<void(size_t, unsigned)> fill;
    };

    void Bin(Batch& b);
    void FillTile(Batch& b, size_t item, unsigned thread);
    // Starts filling the current batch (once the one before is done) and switches to the other.
    void Submit();
    // Waits for the batch being filled, helping, and counts its pixels.
    void Finish();
    void Done(Batch& b);

    const PixelContext* m_ctx = nullptr;
    unsigned m_threads = 1;
    unsigned m_shift = 6;
    unsigned m_gridShift = 6;
    size_t m_tilesX = 0, m_tilesY = 0;
    std::unique_ptr<Workers> m_workers;
    Batch m_batch[2];
    bool m_chunked = true;
    std::vector<Chunk> m_chunks;
    std::vector<uint32_t> m_tileEntries; // per tile, its entries in every chunk of the round
    // The chunks' `start` rows in one block, each on lines of its own.
    std::vector<uint32_t> m_startRows;
    struct Span {
        uint32_t begin, end;
    };
    std::vector<Span> m_spans; // tile t's entries in chunk c at t * chunks + c
    std::vector<uint32_t> m_usedTiles; // tiles with entries, in rows
    std::vector<uint64_t> m_perThread;
    // A run of items (neighbouring tiles of m_usedTiles, or a block of RunParallel's), next to end - 1,
    // on a line of its own.
    struct alignas(64) TileRun {
        std::atomic<size_t> next{0};
        size_t end = 0;
    };
    std::vector<TileRun> m_runs;
    std::vector<TileRun> m_blocks;
    int m_current = 0;
    bool m_filling = false; // the other batch is with the workers
    uint64_t m_written = 0;
};

void TileRenderer::Bin(Batch& b)
{
    if (b.bins.size() < m_tilesX * m_tilesY)
        b.bins.resize(m_tilesX * m_tilesY);
    b.used.clear();
    for (uint32_t i = 0; i < b.setups.Size(); ++i) {
        const TriangleSetup& t = b.setups.items[i];
        for (size_t ty = size_t(t.y0) >> m_gridShift; ty <= size_t(t.y1) >> m_gridShift; ++ty)
            for (size_t tx = size_t(t.x0) >> m_gridShift; tx <= size_t(t.x1) >> m_gridShift; ++tx) {
                std::vector<uint32_t>& bin = b.bins[ty * m_tilesX + tx];
                if (bin.empty())
                    b.used.push_back(uint32_t(ty * m_tilesX + tx));
                bin.push_back(i);
            }
    }
}

void TileRenderer::FillTile(Batch& b, size_t item, unsigned thread)
{
    const uint32_t tile = b.used[item];
    const int left = int((tile % m_tilesX) << m_gridShift), top = int((tile / m_tilesX) << m_gridShift);
    const int right = left + (1 << m_gridShift) - 1, bottom = top + (1 << m_gridShift) - 1;
    uint64_t written = 0;
    for (uint32_t i : b.bins[tile]) {
        const TriangleSetup& t = b.setups.items[i];
        written += FillTriangle(*t.ctx, t, std::max(t.x0, left), std::max(t.y0, top), std::min(t.x1, right),
                                std::min(t.y1, bottom));
    }
    b.perThread[thread * kStride] += written;
}

void TileRenderer::Done(Batch& b)
{
    for (size_t i = 0; i < b.perThread.size(); i += kStride)
        m_written += b.perThread[i];
    for (uint32_t tile : b.used)
        b.bins[tile].clear();
    b.used.clear();
    b.perThread.clear();
    b.setups.Clear();
    b.entries = 0;
}

void TileRenderer::Submit()
{
    Batch& b = m_batch[m_current];
    if (b.setups.Empty())
        return;
    const unsigned threads = m_ctx->feedback ? 1 : m_threads;
    // Few small triangles are not worth waking the workers for; the calling thread fills them at once.
    if (threads == 1 || (b.setups.Size() < kParallel && b.entries < kParallelTiles)) {
        Finish();
        if (threads == 1 && b.setups.Size() <= kDirect) {
            for (size_t i = 0; i < b.setups.Size(); ++i) {
                const TriangleSetup& t = b.setups.items[i];
                m_written += FillTriangle(*t.ctx, t, t.x0, t.y0, t.x1, t.y1);
            }
        } else {
            Bin(b);
            b.perThread.assign(kStride, 0);
            for (size_t i = 0; i < b.used.size(); ++i)
                FillTile(b, i, 0);
        }
        Done(b);
        return;
    }
    Bin(b);
    b.perThread.assign(size_t(threads) * kStride, 0);
    Finish(); // the batch before must be done: its tiles may share pixels with these
    if (!m_workers)
        m_workers = std::make_unique<Workers>(m_threads);
    b.fill = [this, &b](size_t item, unsigned thread) { FillTile(b, item, thread); };
    m_workers->Start(b.used.size(), b.fill);
    m_filling = true;
    m_current ^= 1;
}

void TileRenderer::Finish()
{
    if (!m_filling)
        return;
    m_workers->Wait();
    m_filling = false;
    Done(m_batch[m_current ^ 1]);
}

class DrawJob {
public:
    DrawJob(const ResolvedDraw& draw, const VertexProgram& program, const PixelContext& ctx, TileRenderer& sink)
        : m_draw(draw), m_program(program), m_ctx(ctx), m_sink(sink)
    {
        const DeviceState& s = *draw.state;
        const D3DVIEWPORT9& vp = s.viewport;
        m_vx = float(vp.X), m_vy = float(vp.Y), m_vw = float(vp.Width), m_vh = float(vp.Height);
        m_minZ = vp.MinZ, m_maxZ = vp.MaxZ;
        m_cull = s.RenderState(D3DRS_CULLMODE);
        m_fill = s.RenderState(D3DRS_FILLMODE);
        const DWORD enabled = s.RenderState(D3DRS_CLIPPLANEENABLE);
        for (UINT i = 0; i < DeviceState::kClipPlanes; ++i)
            if (enabled & (1u << i))
                std::copy(s.clipPlanes[i], s.clipPlanes[i] + 4, m_user.planes[m_user.count++]);
    }

    void Run();
    // Whether every primitive is a filled triangle, so that chunks of them can be set up apart.
    bool FillsTrianglesOnly() const
    {
        return m_fill != D3DFILL_POINT && m_fill != D3DFILL_WIREFRAME &&
               (m_draw.type == D3DPT_TRIANGLELIST || m_draw.type == D3DPT_TRIANGLESTRIP ||
                m_draw.type == D3DPT_TRIANGLEFAN);
    }
    // Sets up the triangles of primitives first to last - 1 into `out` in order (FillsTrianglesOnly);
    // returns the triangles set up. Const: chunks run on several threads at once.
    uint64_t SetupTriangles(UINT first, UINT last, SetupList& out) const;

private:
    bool Fetch(UINT index, ClipVertex& out) const;
    // The vertex the draw's index `index` names; false past the index buffer or out of range.
    bool VertexNumber(UINT index, UINT& vertex) const;
    ScreenVertex ToScreen(const ClipVertex& v) const;
    void Triangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c);
    // The primitive `i` of a triangle draw, fetched and turned as Run does; false when it is skipped.
    template <class FetchVertex>
    bool TriangleVertices(UINT i, ClipVertex v[3], bool& flip, const FetchVertex& fetch) const;
    // Clips, culls and sets up one filled triangle into `out` (null: the tile renderer); the
    // triangles it gives.
    int FilledTriangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c, SetupList* out) const;
    // Clips and culls a triangle into the screen polygon `s` (with the whole triangle's screen vertices
    // when a plane cut it in front of the eye); its vertex count, 0 when nothing is left to draw.
    int Prepare(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c, ScreenVertex* s, ScreenVertex* whole,
                bool& hasWhole) const;
    void Line(const ClipVertex& a, const ClipVertex& b);
    void Point(const ClipVertex& a);
    // `whole`: the three screen vertices of the triangle this one is a piece of (null: itself).
    void RasterTriangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                        const ScreenVertex* whole = nullptr, SetupList* out = nullptr) const;
    // The planes of z, 1/w and the attributes of the triangle, based at its box's corner; false for a
    // triangle without area or out of range.
    bool SetupPlanes(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c, TriangleSetup& t) const;
    // The planes from a snapped triangle and its edges.
    void Planes(const SnappedTriangle& s, const int64_t rowStart[3], const int64_t stepX[3],
                const int64_t stepY[3], TriangleSetup& t) const;
    void RasterLine(const ScreenVertex& a, const ScreenVertex& b, bool lastPixel);
    void Emit(int x, int y, const ScreenVertex& v);

    const ResolvedDraw& m_draw;
    const VertexProgram& m_program;
    const PixelContext& m_ctx;
    TileRenderer& m_sink;

public:
    uint64_t m_triangles = 0;
    uint64_t m_pixels = 0; // of lines and points

private:
    float m_vx, m_vy, m_vw, m_vh, m_minZ, m_maxZ;
    DWORD m_cull, m_fill;
    UserPlanes m_user;
};

bool TileRenderer::SortChunk(Chunk& ch, size_t tiles) const
{
    // The entries in triangle order (tile and triangle), then a counting sort: each tile's count at
    // start[tile + 2], the sums, then each entry placed at start[tile + 1], which leaves start[t] where
    // tile t begins. The grid in locals: the stores could otherwise change it, to the compiler.
    const unsigned shift = m_gridShift;
    const size_t across = m_tilesX, n = ch.setups.Size();
    ch.tileOf.clear();
    ch.triangleOf.clear();
    for (size_t i = 0; i < n; ++i) {
        const TriangleSetup& t = ch.setups.items[i];
        const size_t tx0 = size_t(t.x0) >> shift, tx1 = size_t(t.x1) >> shift;
        const size_t ty0 = size_t(t.y0) >> shift, ty1 = size_t(t.y1) >> shift;
        if (ch.tileOf.size() + (tx1 - tx0 + 1) * (ty1 - ty0 + 1) > kChunkEntries)
            return false;
        for (size_t ty = ty0; ty <= ty1; ++ty)
            for (size_t tx = tx0; tx <= tx1; ++tx) {
                ch.tileOf.push_back(uint32_t(ty * across + tx));
                ch.triangleOf.push_back(uint32_t(i));
            }
    }
    uint32_t* start = ch.start;
    std::fill(start, start + tiles + 2, 0u);
    const size_t entries = ch.tileOf.size();
    const uint32_t* tileOf = ch.tileOf.data();
    for (size_t e = 0; e < entries; ++e)
        ++start[tileOf[e] + 2];
    for (size_t t = 2; t < tiles + 2; ++t)
        start[t] += start[t - 1];
    ch.order.resize(entries);
    uint32_t* order = ch.order.data();
    const uint32_t* triangleOf = ch.triangleOf.data();
    for (size_t e = 0; e < entries; ++e)
        order[start[tileOf[e] + 1]++] = triangleOf[e];
    return true;
}

size_t TileRenderer::SplitRuns()
{
    const size_t runs = m_threads, used = m_usedTiles.size();
    if (m_runs.size() < runs)
        m_runs = std::vector<TileRun>(runs);
    uint64_t total = 0;
    for (uint32_t t : m_usedTiles)
        total += m_tileEntries[t];
    // Run r starts at the first tile with r / runs of the entries before it.
    uint64_t before = 0;
    size_t r = 1;
    m_runs[0].next.store(0, std::memory_order_relaxed);
    for (size_t i = 0; i < used && r < runs; ++i) {
        for (; r < runs && before * runs >= total * r; ++r) {
            m_runs[r - 1].end = i;
            m_runs[r].next.store(i, std::memory_order_relaxed);
        }
        before += m_tileEntries[m_usedTiles[i]];
    }
    for (; r < runs; ++r) {
        m_runs[r - 1].end = used;
        m_runs[r].next.store(used, std::memory_order_relaxed);
    }
    m_runs[runs - 1].end = used;
    return runs;
}

uint64_t TileRenderer::DrawChunks(UINT primitives, DrawJob& job)
{
    Flush();
    if (!m_workers)
        m_workers = std::make_unique<Workers>(m_threads);
    Workers& workers = *m_workers;
    const size_t tiles = m_tilesX * m_tilesY;
    uint64_t triangles = 0;
    for (UINT base = 0; base < primitives; base += std::min(kRound, primitives - base)) {
        const UINT end = base + std::min(kRound, primitives - base);
        const size_t chunks = (end - base + kChunk - 1) / kChunk;
        if (m_chunks.size() < chunks)
            m_chunks.resize(chunks);
        auto t0 = std::chrono::steady_clock::now();
        const size_t rowStride = (tiles + 2 + 15) & ~size_t(15); // whole lines
        m_startRows.resize(chunks * rowStride + 16);
        uint32_t* rows = m_startRows.data();
        rows += (16 - (reinterpret_cast<uintptr_t>(rows) / sizeof(uint32_t)) % 16) % 16;
        for (size_t c = 0; c < chunks; ++c)
            m_chunks[c].start = rows + c * rowStride;
        // Each chunk: its triangles set up, then sorted into the tiles each one reaches.
        workers.Run(chunks, [&](size_t c, unsigned) {
            Chunk& ch = m_chunks[c];
            ch.setups.Clear();
            const UINT first = base + UINT(c) * kChunk;
            ch.triangles = job.SetupTriangles(first, std::min(end, first + kChunk), ch.setups);
            ch.overflow = !SortChunk(ch, tiles);
        });
        auto t1 = std::chrono::steady_clock::now();
        bool overflow = false;
        for (size_t c = 0; c < chunks; ++c) {
            triangles += m_chunks[c].triangles;
            overflow = overflow || m_chunks[c].overflow;
        }
        if (overflow) {
            // Triangles reaching many tiles: the batches take them in order.
            for (size_t c = 0; c < chunks; ++c)
                for (size_t i = 0; i < m_chunks[c].setups.Size(); ++i) {
                    Next() = m_chunks[c].setups.items[i];
                    Push();
                }
            Flush();
            m_times.setup += std::chrono::duration<double>(t1 - t0).count();
            m_times.fill += std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
            continue;
        }
        // Each tile's entries in the chunks, side by side for its fill (a walk down the chunks' rows there
        // would take a line of each, from the cache's far end, for every tile).
        m_tileEntries.assign(tiles, 0);
        m_spans.resize(tiles * chunks);
        for (size_t t = 0; t < tiles; ++t) {
            Span* span = &m_spans[t * chunks];
            uint32_t n = 0;
            for (size_t c = 0; c < chunks; ++c) {
                const uint32_t* start = rows + c * rowStride;
                span[c] = {start[t], start[t + 1]};
                n += start[t + 1] - start[t];
            }
            m_tileEntries[t] = n;
        }
        m_usedTiles.clear();
        for (size_t t = 0; t < tiles; ++t)
            if (m_tileEntries[t])
                m_usedTiles.push_back(uint32_t(t));
        const size_t runs = SplitRuns();
        m_perThread.assign(size_t(m_threads) * kStride, 0);
        auto t2 = std::chrono::steady_clock::now();
        // Each tile takes the chunks in order, and each chunk's entries for it in order: draw order.
        auto fill = [&](uint32_t tile, unsigned thread) {
            const int left = int((tile % m_tilesX) << m_gridShift), top = int((tile / m_tilesX) << m_gridShift);
            const int right = left + (1 << m_gridShift) - 1, bottom = top + (1 << m_gridShift) - 1;
            uint64_t written = 0;
            // A chunk's header is read only when it has entries for the tile.
            const Span* span = &m_spans[size_t(tile) * chunks];
            for (size_t c = 0; c < chunks; ++c) {
                const uint32_t b = span[c].begin, e = span[c].end;
                if (b == e)
                    continue;
                const Chunk& ch = m_chunks[c];
                for (uint32_t i = b; i < e; ++i) {
                    const TriangleSetup& t = ch.setups.items[ch.order[i]];
                    written += FillTriangle(*m_ctx, t, std::max(t.x0, left), std::max(t.y0, top),
                                            std::min(t.x1, right), std::min(t.y1, bottom));
                }
            }
            m_perThread[thread * kStride] += written;
        };
        // Thread t fills run t to its end (the same run frame after frame, where the scene stays alike),
        // then helps with the runs after it.
        workers.Run(runs, [&](size_t, unsigned thread) {
            for (size_t k = 0; k < runs; ++k) {
                TileRun& run = m_runs[(thread + k) % runs];
                for (size_t i; (i = run.next.fetch_add(1, std::memory_order_relaxed)) < run.end;)
                    fill(m_usedTiles[i], thread);
            }
        });
        for (size_t i = 0; i < m_perThread.size(); i += kStride)
            m_written += m_perThread[i];
        auto t3 = std::chrono::steady_clock::now();
        m_times.setup += std::chrono::duration<double>(t1 - t0).count();
        m_times.sort += std::chrono::duration<double>(t2 - t1).count();
        m_times.fill += std::chrono::duration<double>(t3 - t2).count();
    }
    return triangles;
}

bool DrawJob::Fetch(UINT i, ClipVertex& out) const
{
    UINT vertex;
    return VertexNumber(i, vertex) && m_program.Run(m_draw, vertex, out);
}

bool DrawJob::VertexNumber(UINT i, UINT& number) const
{
    int64_t vertex;
    if (m_draw.indexed) {
        size_t bytes = m_draw.indexFormat == D3DFMT_INDEX32 ? 4 : 2;
        size_t at = (size_t(m_draw.startIndex) + i) * bytes;
        if (!m_draw.indices || at + bytes > m_draw.indexBytes)
            return false;
        uint32_t idx = 0;
        std::memcpy(&idx, m_draw.indices + at, bytes);
        vertex = int64_t(idx) + m_draw.baseVertex;
    } else {
        vertex = int64_t(m_draw.startVertex) + i;
    }
    if (vertex < 0 || vertex > int64_t(UINT32_MAX))
        return false;
    number = UINT(vertex);
    return true;
}

ScreenVertex DrawJob::ToScreen(const ClipVertex& v) const
{
    ScreenVertex s;
    if (m_program.PreTransformed()) {
        s.x = v.pos[0], s.y = v.pos[1], s.z = v.pos[2];
        s.q = v.pos[3] > 0 && std::isfinite(v.pos[3]) ? v.pos[3] : 1.0f;
    } else {
        float q = 1.0f / v.pos[3];
        s.x = m_vx + (1 + v.pos[0] * q) * m_vw * 0.5f;
        s.y = m_vy + (1 - v.pos[1] * q) * m_vh * 0.5f;
        s.z = m_minZ + v.pos[2] * q * (m_maxZ - m_minZ);
        s.q = q;
    }
    const int n = m_program.AttributeCount();
    for (int i = 0; i < n; ++i)
        s.attr[i] = v.attr[i] * s.q;
    for (int i = n; i < kAttributes; ++i)
        s.attr[i] = 0;
    return s;
}

void DrawJob::Run()
{
    const UINT n = m_draw.primitiveCount;
    ClipVertex v[3];
    switch (m_draw.type) {
    case D3DPT_POINTLIST:
        for (UINT i = 0; i < n; ++i)
            if (Fetch(i, v[0]))
                Point(v[0]);
        return;
    case D3DPT_LINELIST:
    case D3DPT_LINESTRIP:
        for (UINT i = 0; i < n; ++i) {
            UINT first = m_draw.type == D3DPT_LINELIST ? 2 * i : i;
            if (Fetch(first, v[0]) && Fetch(first + 1, v[1]))
                Line(v[0], v[1]);
        }
        return;
    case D3DPT_TRIANGLELIST:
        for (UINT i = 0; i < n; ++i)
            if (Fetch(3 * i, v[0]) && Fetch(3 * i + 1, v[1]) && Fetch(3 * i + 2, v[2]))
                Triangle(v[0], v[1], v[2]);
        return;
    case D3DPT_TRIANGLESTRIP:
        for (UINT i = 0; i < n; ++i) {
            if (!Fetch(i, v[0]) || !Fetch(i + 1, v[1]) || !Fetch(i + 2, v[2]))
                continue;
            if (i & 1)
                Triangle(v[1], v[0], v[2]); // every other triangle keeps the strip's winding
            else
                Triangle(v[0], v[1], v[2]);
        }
        return;
    case D3DPT_TRIANGLEFAN:
        for (UINT i = 0; i < n; ++i)
            if (Fetch(0, v[0]) && Fetch(i + 1, v[1]) && Fetch(i + 2, v[2]))
                Triangle(v[0], v[1], v[2]);
        return;
    default:
        return;
    }
}

float Winding(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c)
{
    // Positive for clockwise on screen (y down).
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

template <class FetchVertex>
bool DrawJob::TriangleVertices(UINT i, ClipVertex v[3], bool& flip, const FetchVertex& fetch) const
{
    flip = false;
    switch (m_draw.type) {
    case D3DPT_TRIANGLELIST: return fetch(3 * i, v[0]) && fetch(3 * i + 1, v[1]) && fetch(3 * i + 2, v[2]);
    case D3DPT_TRIANGLESTRIP:
        flip = (i & 1) != 0; // every other triangle keeps the strip's winding
        return fetch(i, v[0]) && fetch(i + 1, v[1]) && fetch(i + 2, v[2]);
    case D3DPT_TRIANGLEFAN: return fetch(0, v[0]) && fetch(i + 1, v[1]) && fetch(i + 2, v[2]);
    default: return false;
    }
}

uint64_t DrawJob::SetupTriangles(UINT first, UINT last, SetupList& out) const
{
    uint64_t triangles = 0;
    ClipVertex v[3];
    bool flip = false;
    auto triangle = [&] {
        triangles += flip ? FilledTriangle(v[1], v[0], v[2], &out) : FilledTriangle(v[0], v[1], v[2], &out);
    };
    if (!m_program.RunsFourAtOnce()) {
        auto fetch = [&](UINT i, ClipVertex& o) { return Fetch(i, o); };
        for (UINT i = first; i < last; ++i)
            if (TriangleVertices(i, v, flip, fetch))
                triangle();
        return triangles;
    }
    // The chunk's vertices first, four to a run of the shader: indices lo to hi - 1 (and 0 for a fan).
    const UINT lo = m_draw.type == D3DPT_TRIANGLELIST ? 3 * first : m_draw.type == D3DPT_TRIANGLESTRIP ? first : first + 1;
    const UINT hi = m_draw.type == D3DPT_TRIANGLELIST ? 3 * last : last + 2;
    thread_local std::vector<ClipVertex> shaded;
    thread_local std::vector<uint8_t> valid;
    const bool fan = m_draw.type == D3DPT_TRIANGLEFAN;
    const size_t n = size_t(hi - lo) + (fan ? 1 : 0);
    if (shaded.size() < n)
        shaded.resize(n), valid.resize(n);
    auto slot = [&](UINT i) { return fan ? (i == 0 ? 0 : size_t(i - lo) + 1) : size_t(i - lo); };
    UINT numbers[4];
    size_t at[4];
    int count = 0;
    auto run = [&] {
        ClipVertex result[4];
        bool ok[4];
        m_program.RunFour(m_draw, numbers, count, result, ok);
        for (int k = 0; k < count; ++k) {
            valid[at[k]] = ok[k];
            if (ok[k])
                shaded[at[k]] = result[k];
        }
        count = 0;
    };
    auto add = [&](UINT i) {
        UINT number;
        if (!VertexNumber(i, number)) {
            valid[slot(i)] = false;
            return;
        }
        numbers[count] = number, at[count] = slot(i);
        if (++count == 4)
            run();
    };
    if (fan)
        add(0);
    for (UINT i = lo; i < hi; ++i)
        add(i);
    if (count)
        run();
    auto fetch = [&](UINT i, ClipVertex& o) {
        const size_t k = slot(i);
        if (!valid[k])
            return false;
        o = shaded[k];
        return true;
    };
    for (UINT i = first; i < last; ++i)
        if (TriangleVertices(i, v, flip, fetch))
            triangle();
    return triangles;
}

int DrawJob::Prepare(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c, ScreenVertex* s,
                     ScreenVertex* whole, bool& hasWhole) const
{
    hasWhole = false;
    int n = 3;
    if (m_program.PreTransformed()) {
        s[0] = ToScreen(a), s[1] = ToScreen(b), s[2] = ToScreen(c);
        for (int i = 0; i < 3; ++i)
            if (!std::isfinite(s[i].x) || !std::isfinite(s[i].y) || std::fabs(s[i].x) > 1e6f || std::fabs(s[i].y) > 1e6f)
                return 0;
    } else {
        ClipVertex poly[kMaxPolygon];
        poly[0] = a, poly[1] = b, poly[2] = c;
        for (int i = 0; i < 3; ++i)
            for (float f : poly[i].pos)
                if (!std::isfinite(f))
                    return 0;
        bool cut = false;
        n = ClipPolygon(poly, 3, m_user, cut);
        if (n < 3)
            return 0;
        for (int i = 0; i < n; ++i)
            s[i] = ToScreen(poly[i]);
        // A cut triangle in front of the eye keeps its own planes for its pieces.
        if (cut && a.pos[3] > kEpsilonW && b.pos[3] > kEpsilonW && c.pos[3] > kEpsilonW) {
            whole[0] = ToScreen(a), whole[1] = ToScreen(b), whole[2] = ToScreen(c);
            hasWhole = true;
        }
    }
    // Culling by the winding of the whole (clipping keeps it).
    float area = 0;
    for (int i = 1; i + 1 < n; ++i)
        area += Winding(s[0], s[i], s[i + 1]);
    if (area == 0 || (m_cull == D3DCULL_CCW && area < 0) || (m_cull == D3DCULL_CW && area > 0))
        return 0;
    return n;
}

int DrawJob::FilledTriangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c, SetupList* out) const
{
    ScreenVertex s[kMaxPolygon];
    ScreenVertex whole[3];
    bool hasWhole = false;
    const int n = Prepare(a, b, c, s, whole, hasWhole);
    if (n == 0)
        return 0;
    for (int i = 1; i + 1 < n; ++i)
        RasterTriangle(s[0], s[i], s[i + 1], hasWhole ? whole : nullptr, out);
    return 1;
}

void DrawJob::Triangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c)
{
    if (m_fill != D3DFILL_POINT && m_fill != D3DFILL_WIREFRAME) {
        m_triangles += FilledTriangle(a, b, c, nullptr);
        return;
    }
    ScreenVertex s[kMaxPolygon];
    ScreenVertex whole[3];
    bool hasWhole = false;
    const int n = Prepare(a, b, c, s, whole, hasWhole);
    if (n == 0)
        return;
    ++m_triangles;
    if (m_fill == D3DFILL_POINT) {
        for (int i = 0; i < n; ++i) {
            int x = int(std::floor(s[i].x + 0.5f)), y = int(std::floor(s[i].y + 0.5f));
            Emit(x, y, s[i]);
        }
        return;
    }
    for (int i = 0; i < n; ++i)
        RasterLine(s[i], s[(i + 1) % n], false);
}

void DrawJob::Line(const ClipVertex& a, const ClipVertex& b)
{
    if (m_program.PreTransformed()) {
        RasterLine(ToScreen(a), ToScreen(b), false);
        return;
    }
    ClipVertex p = a, q = b;
    for (int plane = 0; plane < 7 + m_user.count; ++plane) {
        float da = PlaneDistance(p, plane, &m_user), db = PlaneDistance(q, plane, &m_user);
        if (!(da >= 0) && !(db >= 0))
            return;
        if (da < 0)
            p = Lerp(p, q, da / (da - db));
        else if (db < 0)
            q = Lerp(p, q, da / (da - db));
    }
    RasterLine(ToScreen(p), ToScreen(q), false);
}

void DrawJob::Point(const ClipVertex& a)
{
    if (!m_program.PreTransformed())
        for (int plane = 0; plane < 7 + m_user.count; ++plane)
            if (!(PlaneDistance(a, plane, &m_user) >= 0))
                return;
    ScreenVertex s = ToScreen(a);
    if (!std::isfinite(s.x) || !std::isfinite(s.y) || std::fabs(s.x) > 1e6f || std::fabs(s.y) > 1e6f)
        return;
    Emit(int(std::floor(s.x + 0.5f)), int(std::floor(s.y + 0.5f)), s);
}

// One pixel of a line or point: attributes at the vertex, no derivatives.
void DrawJob::Emit(int x, int y, const ScreenVertex& v)
{
    if (x < m_ctx.clipLeft || x >= m_ctx.clipRight || y < m_ctx.clipTop || y >= m_ctx.clipBottom)
        return;
    float attr[kAttributes];
    float w = 1.0f / v.q;
    for (int i = 0; i < kAttributes; ++i)
        attr[i] = v.attr[i] * w;
    const float lod[3] = {0, 0, 0};
    m_sink.Flush(); // triangles before this pixel first
    m_pixels += WritePixel(m_ctx, x, y, v.z, w, attr, lod);
}

void DrawJob::RasterLine(const ScreenVertex& a, const ScreenVertex& b, bool lastPixel)
{
    float dx = b.x - a.x, dy = b.y - a.y;
    bool xMajor = std::fabs(dx) >= std::fabs(dy);
    float len = xMajor ? dx : dy;
    if (len == 0) {
        if (lastPixel)
            Emit(int(std::floor(a.x + 0.5f)), int(std::floor(a.y + 0.5f)), a);
        return;
    }
    float start = xMajor ? a.x : a.y, end = xMajor ? b.x : b.y;
    float step = len > 0 ? 1.0f : -1.0f;
    // Pixel centres along the major axis from the start up to (not including) the end.
    int i0 = int(std::floor(start + 0.5f)), i1 = int(std::floor(end + 0.5f));
    if (lastPixel)
        i1 += int(step);
    // Bound the walk to the clip rectangle.
    int lo = xMajor ? int(m_ctx.clipLeft) : int(m_ctx.clipTop), hi = xMajor ? int(m_ctx.clipRight) : int(m_ctx.clipBottom);
    for (int i = i0; i != i1; i += int(step)) {
        if ((step > 0 && i >= hi) || (step < 0 && i < lo))
            break;
        if ((step > 0 && i < lo) || (step < 0 && i >= hi)) {
            i = step > 0 ? lo - 1 : hi;
            if ((step > 0 && i + 1 >= i1) || (step < 0 && i - 1 <= i1))
                break;
            continue;
        }
        float t = (float(i) - start) / len;
        t = std::clamp(t, 0.0f, 1.0f);
        ScreenVertex v;
        v.x = a.x + dx * t, v.y = a.y + dy * t, v.z = a.z + (b.z - a.z) * t, v.q = a.q + (b.q - a.q) * t;
        for (int k = 0; k < kAttributes; ++k)
            v.attr[k] = a.attr[k] + (b.attr[k] - a.attr[k]) * t;
        int x = xMajor ? i : int(std::floor(v.x + 0.5f));
        int y = xMajor ? int(std::floor(v.y + 0.5f)) : i;
        Emit(x, y, v);
    }
}

// Fixed point with 8 bits below the pixel.
constexpr int kSub = 8;
constexpr float kSubScale = float(1 << kSub);

// Fills the pixels of one set-up triangle inside the rectangle (inclusive, within the triangle's box).
// Every value is computed from the triangle's own origin, so any split of the screen gives the same
// pixels. Returns the pixels written.
uint64_t FillTriangleShaded(const PixelContext& c, const TriangleSetup& t, int rx0, int ry0, int rx1, int ry1);

// The common draw: one simple texture stage, a 24-bit depth tested LESS or LESSEQUAL and written, a
// 32-bit ARGB target written whole, no fog, alpha test or blending.
bool FastPlain(const PixelContext& c)
{
    return !c.ps && c.simple.on && !c.needLod && c.depthUsed && c.zTest && c.zWrite &&
           (c.zFunc == D3DCMP_LESSEQUAL || c.zFunc == D3DCMP_LESS) &&
           (c.depth.format == D3DFMT_D24X8 || c.depth.format == D3DFMT_D24S8) && c.depthBpp == 4 && c.target.bits &&
           c.fastTarget && c.targetBpp == 4 && !c.blend && c.writeMask == 0xF && !c.fog && !c.alphaTest;
}

#if !defined(__SSE2__)
// FillTriangle for FastPlain: the same steps as DepthPasses, ShadeAndWrite and WriteShaded take for such a
// draw, with the draw's states in locals (the pixel writes could otherwise change them, to the compiler).
uint64_t FillTriangleFast(const PixelContext& c, const TriangleSetup& t, int rx0, int ry0, int rx1, int ry1)
{
    uint64_t written = 0;
    int64_t row[3];
    for (int k = 0; k < 3; ++k)
        row[k] = t.rowStart[k] + t.stepX[k] * (rx0 - t.x0) + t.stepY[k] * (ry0 - t.y0);
    alignas(16) float attr[16] = {};
    const V4* aX = reinterpret_cast<const V4*>(t.aX);
    const V4* aY = reinterpret_cast<const V4*>(t.aY);
    const V4* aB = reinterpret_cast<const V4*>(t.aB);
    V4* out = reinterpret_cast<V4*>(attr);
    const auto simple = c.simple;
    const SamplerSetup sampler = c.ff.stages[0].sampler;
    const bool group[4] = {c.group[0], c.group[1], c.group[2], c.group[3]};
    const bool less = c.zFunc == D3DCMP_LESS;
    const uint32_t opaque = c.target.format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0;
    uint8_t* const depthBits = c.depth.bits;
    uint8_t* const targetBits = c.target.bits;
    const size_t depthPitch = c.depth.pitch, targetPitch = c.target.pitch;
    const float zB = t.zB, zX = t.zX, zY = t.zY, qB = t.qB, qX = t.qX, qY = t.qY;
    for (int y = ry0; y <= ry1; ++y) {
        int64_t e0 = row[0], e1 = row[1], e2 = row[2];
        row[0] += t.stepY[0], row[1] += t.stepY[1], row[2] += t.stepY[2];
        const float fy = float(y - t.oy);
        uint8_t* depthRow = depthBits + size_t(y) * depthPitch;
        uint8_t* targetRow = targetBits + size_t(y) * targetPitch;
        int first, last;
        if (!RowRun(e0, e1, e2, t.stepX, rx1 - rx0, first, last))
            continue;
        for (int x = rx0 + first; x <= rx0 + last; ++x) {
            const float fx = float(x - t.ox);
            const float z = zB + zX * fx + zY * fy;
            uint8_t* dp = depthRow + size_t(x) * 4;
            if (std::isnan(z))
                continue; // fails LESS and LESSEQUAL
            const uint32_t stored = Unaligned::Load<uint32_t>(dp), qz = QuantizeDepth24(z);
            if (less ? !(qz < (stored >> 8)) : !(qz <= (stored >> 8)))
                continue;
            const float q = qB + qX * fx + qY * fy;
            const float w = q != 0 ? 1.0f / q : 0.0f;
            for (int g = 0; g < 4; ++g)
                if (group[g])
                    out[g] = ((aB[g] + aX[g] * fx) + aY[g] * fy) * w;
            const Color color = SimpleStage(simple, sampler, attr);
            Unaligned::Store(dp, qz << 8 | (stored & 0xFF));
            const uint32_t v = PackArgb(color) | opaque;
            std::memcpy(targetRow + size_t(x) * 4, &v, 4);
            ++written;
        }
    }
    return written;
}
#else
// FillTriangle for FastPlain: the same steps as DepthPasses, ShadeAndWrite and WriteShaded take for such a
// draw, with the lanes side by side, each lane computed exactly as those steps compute its pixel: the
// depth test four pixels of a row at a time (depth written at once), then the pixels that passed, gathered
// four to a run whatever their rows, through 1/w, the attributes, the texture stage and the pack. Memory
// past a row's run is never touched.
uint64_t FillTriangleFast(const PixelContext& c, const TriangleSetup& t, int rx0, int ry0, int rx1, int ry1)
{
    uint64_t written = 0;
    int64_t row[3];
    for (int k = 0; k < 3; ++k)
        row[k] = t.rowStart[k] + t.stepX[k] * (rx0 - t.x0) + t.stepY[k] * (ry0 - t.y0);
    const auto simple = c.simple;
    const SamplerSetup sampler = c.ff.stages[0].sampler;
    const SurfaceView level = *simple.level;
    const bool less = c.zFunc == D3DCMP_LESS;
    const uint32_t opaque = c.target.format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0;
    uint8_t* const depthBits = c.depth.bits;
    uint8_t* const targetBits = c.target.bits;
    const size_t depthPitch = c.depth.pitch, targetPitch = c.target.pitch;
    auto splat = [](float v) { return _mm_set1_ps(v); };
    const __m128 zB = splat(t.zB), zX = splat(t.zX), zY = splat(t.zY), qB = splat(t.qB), qX = splat(t.qX), qY = splat(t.qY);
    // The attributes the stage reads: diffuse r g b a, then u and v of its set (0 where its group is off).
    const int uv = kUv + 2 * simple.uv;
    const int read[6] = {kDiffuse, kDiffuse + 1, kDiffuse + 2, kDiffuse + 3, uv, uv + 1};
    const bool colorDiffuse = !(simple.colorTex1 && simple.colorTex2);
    const bool alphaDiffuse = simple.alphaOp == D3DTOP_DISABLE || !(simple.alphaTex1 && simple.alphaTex2);
    __m128 aB[6], aX[6], aY[6];
    bool on[6];
    for (int i = 0; i < 6; ++i) {
        // A diffuse channel no argument reads stays 0 (as the one-pixel loop computes it, it is unread).
        on[i] = c.group[read[i] / 4] && (i < 3 ? colorDiffuse : i == 3 ? alphaDiffuse : true);
        aB[i] = splat(t.aB[read[i]]), aX[i] = splat(t.aX[read[i]]), aY[i] = splat(t.aY[read[i]]);
    }
    const __m128 zero = _mm_setzero_ps(), one = splat(1.0f);
    const __m128d scale = _mm_set1_pd(16777215.0), halfD = _mm_set1_pd(0.5);
    const __m128i steps = _mm_setr_epi32(0, 1, 2, 3);
    auto op = [&](DWORD o, __m128 a1, __m128 a2) {
        const __m128 v = o == D3DTOP_SELECTARG1 ? a1 : o == D3DTOP_SELECTARG2 ? a2 : _mm_mul_ps(a1, a2);
        return _mm_min_ps(one, _mm_max_ps(zero, v)); // Saturate
    };
    // Pixels that passed, waiting for their colour (the lanes past `count` repeat the first).
    constexpr int kWaiting = 64;
    alignas(16) int32_t waitX[kWaiting + 4], waitY[kWaiting + 4];
    size_t waitAt[kWaiting]; // the target pixel's offset
    int count = 0;
    auto shade = [&] {
        for (int i = count; i < ((count + 3) & ~3); ++i)
            waitX[i] = waitX[0], waitY[i] = waitY[0];
        for (int g = 0; g < count; g += 4) {
            const int lanes = std::min(4, count - g);
            const __m128i xs = _mm_load_si128(reinterpret_cast<const __m128i*>(waitX + g));
            const __m128i ys = _mm_load_si128(reinterpret_cast<const __m128i*>(waitY + g));
            const __m128 fx = _mm_cvtepi32_ps(_mm_sub_epi32(xs, _mm_set1_epi32(t.ox)));
            const __m128 fy = _mm_cvtepi32_ps(_mm_sub_epi32(ys, _mm_set1_epi32(t.oy)));
            const __m128 q = _mm_add_ps(_mm_add_ps(qB, _mm_mul_ps(qX, fx)), _mm_mul_ps(qY, fy));
            const __m128 w = _mm_and_ps(_mm_div_ps(one, q), _mm_cmpneq_ps(q, zero));
            __m128 attr[6];
            for (int i = 0; i < 6; ++i)
                attr[i] = on[i] ? _mm_mul_ps(_mm_add_ps(_mm_add_ps(aB[i], _mm_mul_ps(aX[i], fx)), _mm_mul_ps(aY[i], fy)), w) : zero;
            alignas(16) float u[4], v[4], tex[4][4];
            _mm_store_ps(u, attr[4]);
            _mm_store_ps(v, attr[5]);
            if (!simple.linear || !Linear8888Lanes(sampler, level, u, v, tex)) {
                for (int l = 0; l < lanes; ++l) {
                    const V4 one8888 = Sample8888(sampler, level, u[l], v[l], simple.linear);
                    for (int k = 0; k < 4; ++k)
                        tex[k][l] = one8888[k];
                }
            }
            __m128 color[4];
            for (int k = 0; k < 3; ++k) {
                const __m128 tk = _mm_load_ps(tex[k]);
                color[k] = op(simple.colorOp, simple.colorTex1 ? tk : attr[k], simple.colorTex2 ? tk : attr[k]);
            }
            const __m128 ta = _mm_load_ps(tex[3]);
            color[3] = simple.alphaOp == D3DTOP_DISABLE
                           ? attr[3]
                           : op(simple.alphaOp, simple.alphaTex1 ? ta : attr[3], simple.alphaTex2 ? ta : attr[3]);
            // PackArgb for the four lanes: the same clamp, scale, truncation and saturating packs.
            __m128i ch[4];
            for (int k = 0; k < 4; ++k)
                ch[k] = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_min_ps(one, _mm_max_ps(zero, color[k])), splat(255.0f)),
                                                    splat(0.5f)));
            // Bytes b0-b3 r0-r3 g0-g3 a0-a3, then b g pairs and r a pairs, then b g r a a lane.
            const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(ch[2], ch[0]), _mm_packs_epi32(ch[1], ch[3]));
            const __m128i pairs = _mm_unpacklo_epi8(bytes, _mm_srli_si128(bytes, 8));
            alignas(16) uint32_t argb[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(argb), _mm_unpacklo_epi16(pairs, _mm_srli_si128(pairs, 8)));
            for (int l = 0; l < lanes; ++l) {
                const uint32_t out = argb[l] | opaque;
                std::memcpy(targetBits + waitAt[g + l], &out, 4);
            }
        }
        written += uint64_t(count);
        count = 0;
    };
    for (int y = ry0; y <= ry1; ++y) {
        int64_t e0 = row[0], e1 = row[1], e2 = row[2];
        row[0] += t.stepY[0], row[1] += t.stepY[1], row[2] += t.stepY[2];
        int first, last;
        if (!RowRun(e0, e1, e2, t.stepX, rx1 - rx0, first, last))
            continue;
        const __m128 fy = splat(float(y - t.oy));
        uint8_t* depthRow = depthBits + size_t(y) * depthPitch;
        const size_t targetRow = size_t(y) * targetPitch;
        const int end = rx0 + last;
        for (int x = rx0 + first; x <= end; x += 4) {
            const int n = std::min(4, end - x + 1);
            const __m128 fx = _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(x - t.ox), steps));
            const __m128 z = _mm_add_ps(_mm_add_ps(zB, _mm_mul_ps(zX, fx)), _mm_mul_ps(zY, fy));
            uint8_t* dp = depthRow + size_t(x) * 4;
            alignas(16) uint32_t stored[4] = {};
            if (n == 4)
                _mm_store_si128(reinterpret_cast<__m128i*>(stored), _mm_loadu_si128(reinterpret_cast<const __m128i*>(dp)));
            else
                for (int l = 0; l < n; ++l)
                    stored[l] = Unaligned::Load<uint32_t>(dp + 4 * l);
            // QuantizeDepth24: clamped, then in double.
            const __m128 zc = _mm_min_ps(_mm_max_ps(z, zero), one);
            const __m128i qlo = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(zc), scale), halfD));
            const __m128i qhi = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(zc, zc)), scale), halfD));
            const __m128i qz = _mm_unpacklo_epi64(qlo, qhi);
            const __m128i old = _mm_srli_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(stored)), 8);
            const __m128i fails = less ? _mm_cmpeq_epi32(_mm_cmplt_epi32(qz, old), _mm_setzero_si128()) : _mm_cmpgt_epi32(qz, old);
            int pass = ((1 << n) - 1) & _mm_movemask_ps(_mm_cmpord_ps(z, z)) & ~_mm_movemask_ps(_mm_castsi128_ps(fails));
            if (!pass)
                continue;
            alignas(16) uint32_t depth[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(depth), qz);
            for (; pass; pass &= pass - 1) {
                const int l = std::countr_zero(unsigned(pass));
                Unaligned::Store(dp + 4 * l, depth[l] << 8 | (stored[l] & 0xFF));
                waitX[count] = x + l, waitY[count] = y;
                waitAt[count] = targetRow + size_t(x + l) * 4;
                ++count;
            }
            if (count > kWaiting - 4)
                shade();
        }
    }
    if (count)
        shade();
    return written;
}
#endif

uint64_t FillTriangle(const PixelContext& c, const TriangleSetup& t, int rx0, int ry0, int rx1, int ry1)
{
    if (c.ps)
        return FillTriangleShaded(c, t, rx0, ry0, rx1, ry1);
    if (c.fastPlain)
        return FillTriangleFast(c, t, rx0, ry0, rx1, ry1);
    uint64_t written = 0;
    int64_t row[3];
    for (int k = 0; k < 3; ++k)
        row[k] = t.rowStart[k] + t.stepX[k] * (rx0 - t.x0) + t.stepY[k] * (ry0 - t.y0);
    alignas(16) float attr[16] = {};
    float lod[3] = {0, 0, 0};
    const V4* aX = reinterpret_cast<const V4*>(t.aX);
    const V4* aY = reinterpret_cast<const V4*>(t.aY);
    const V4* aB = reinterpret_cast<const V4*>(t.aB);
    V4* out = reinterpret_cast<V4*>(attr);
    for (int y = ry0; y <= ry1; ++y) {
        int64_t e0 = row[0], e1 = row[1], e2 = row[2];
        row[0] += t.stepY[0], row[1] += t.stepY[1], row[2] += t.stepY[2];
        const float fy = float(y - t.oy);
        uint8_t* depthRow = c.depthUsed ? c.depth.bits + size_t(y) * c.depth.pitch : nullptr;
        uint8_t* targetRow = c.target.bits ? c.target.bits + size_t(y) * c.target.pitch : nullptr;
        int first, last;
        if (!RowRun(e0, e1, e2, t.stepX, rx1 - rx0, first, last))
            continue;
        for (int x = rx0 + first; x <= rx0 + last; ++x) {
            const float fx = float(x - t.ox);
            const float z = t.zB + t.zX * fx + t.zY * fy;
            uint8_t* dp = depthRow ? depthRow + size_t(x) * c.depthBpp : nullptr;
            if (dp && !DepthPasses(c, dp, z))
                continue;
            const float q = t.qB + t.qX * fx + t.qY * fy;
            const float w = q != 0 ? 1.0f / q : 0.0f;
            for (int g = 0; g < 4; ++g)
                if (c.group[g])
                    out[g] = ((aB[g] + aX[g] * fx) + aY[g] * fy) * w;
            if (c.needLod) {
                for (int s = 0; s < 3; ++s) {
                    if (!c.lodUsed[s])
                        continue;
                    int u = kUv + 2 * s;
                    float dudx = (t.aX[u] - attr[u] * t.qX) * w, dvdx = (t.aX[u + 1] - attr[u + 1] * t.qX) * w;
                    float dudy = (t.aY[u] - attr[u] * t.qY) * w, dvdy = (t.aY[u + 1] - attr[u + 1] * t.qY) * w;
                    float rho = std::max(dudx * dudx + dvdx * dvdx, dudy * dudy + dvdy * dvdy) * c.lodSize[s] * c.lodSize[s];
                    lod[s] = rho > 0 ? 0.5f * std::log2(rho) : -16.0f;
                }
            }
            uint8_t* tp = targetRow ? targetRow + size_t(x) * c.targetBpp : nullptr;
            written += ShadeAndWrite(c, tp, dp, z, w, attr, lod);
        }
    }
    return written;
}

// Fills a triangle with a pixel shader, 2x2 quads at even coordinates at a time: the lanes outside the
// triangle or the rectangle run as helpers for the differences and write nothing.
uint64_t FillTriangleShaded(const PixelContext& c, const TriangleSetup& t, int rx0, int ry0, int rx1, int ry1)
{
    uint64_t written = 0;
    // One register file per thread, kept between triangles (a run sets what it reads first).
    thread_local std::unique_ptr<Vm::State> registers;
    if (!registers)
        registers = std::make_unique<Vm::State>();
    Vm::State* st = registers.get();
    alignas(16) float attr[Vm::kLanes][kAttributes];
    const bool lateDepth = c.ps->program->writesDepth;
    const PixelShaderSetup& ps = *c.ps;
    thread_local Vm::FlatFile flatFile;
    Vm::FlatProgram::Slot* const file = c.flat ? flatFile.Load(ps.flat) : nullptr;
    auto splat = [](float v) { return V4{v, v, v, v}; };
    for (int qy = ry0 & ~1; qy <= ry1; qy += 2) {
        // Edge values of the quad's four pixels, stepped two pixels at a time along the row.
        uint8_t rows = 0xF;
        if (qy < ry0)
            rows &= 0xC; // the upper row is outside the rectangle
        if (qy + 1 > ry1)
            rows &= 0x3;
        // The quads from the first to the last inside pixel of the two rows; the ones around have none.
        int from = rx1 - rx0 + 1, to = -1;
        for (int r = 0; r < 2; ++r) {
            if (!(rows & (0x3u << (2 * r))))
                continue;
            int64_t e0[3];
            for (int k = 0; k < 3; ++k)
                e0[k] = t.rowStart[k] + t.stepY[k] * (qy + r - t.y0) + t.stepX[k] * (rx0 - t.x0);
            int first, last;
            if (RowRun(e0[0], e0[1], e0[2], t.stepX, rx1 - rx0, first, last))
                from = std::min(from, first), to = std::max(to, last);
        }
        if (to < 0)
            continue;
        const int qx0 = (rx0 + from) & ~1, qxEnd = rx0 + to;
        int64_t e[Vm::kLanes][3];
        for (int l = 0; l < Vm::kLanes; ++l)
            for (int k = 0; k < 3; ++k)
                e[l][k] = t.rowStart[k] + t.stepX[k] * (qx0 + (l & 1) - t.x0) + t.stepY[k] * (qy + (l >> 1) - t.y0);
        // Each row's inside is one run: 0 before it, 1 in it, 2 past it (rows outside the rectangle are past).
        int run[2] = {(rows & 0x3) ? 0 : 2, (rows & 0xC) ? 0 : 2};
        for (int qx = qx0; qx <= qxEnd; qx += 2) {
            uint8_t cover = 0;
            for (int l = 0; l < Vm::kLanes; ++l) {
                if ((e[l][0] | e[l][1] | e[l][2]) >= 0)
                    cover |= uint8_t(1u << l);
                for (int k = 0; k < 3; ++k)
                    e[l][k] += 2 * t.stepX[k];
            }
            cover &= rows;
            if (qx < rx0)
                cover &= 0xA; // the left column is outside
            if (qx + 1 > rx1)
                cover &= 0x5;
            for (int r = 0; r < 2; ++r) {
                if (cover & (0x3u << (2 * r)))
                    run[r] = 1;
                else if (run[r] == 1)
                    run[r] = 2;
            }
            if (!cover) {
                if (run[0] == 2 && run[1] == 2)
                    break;
                continue;
            }
            // z and 1/w of the four pixels side by side, each as `zB + zX * fx + zY * fy` gives it.
            const float fx0 = float(qx - t.ox), fx1 = float(qx + 1 - t.ox);
            const float fy0 = float(qy - t.oy), fy1 = float(qy + 1 - t.oy);
            const V4 fx{fx0, fx1, fx0, fx1}, fy{fy0, fy0, fy1, fy1};
            const V4 zl = (splat(t.zB) + splat(t.zX) * fx) + splat(t.zY) * fy;
            const V4 ql = (splat(t.qB) + splat(t.qX) * fx) + splat(t.qY) * fy;
            alignas(16) float z[Vm::kLanes], w[Vm::kLanes];
            for (int l = 0; l < Vm::kLanes; ++l)
                z[l] = zl[l], w[l] = ql[l] != 0 ? 1.0f / ql[l] : 0.0f;
            uint8_t* dp[Vm::kLanes] = {};
            uint8_t live = cover;
            for (int l = 0; l < Vm::kLanes; ++l) {
                if (!(cover & (1u << l)))
                    continue;
                if (c.depthUsed)
                    dp[l] = c.depth.bits + size_t(qy + (l >> 1)) * c.depth.pitch + size_t(qx + (l & 1)) * c.depthBpp;
                if (dp[l] && !lateDepth && !DepthPasses(c, dp[l], z[l]))
                    live &= uint8_t(~(1u << l));
            }
            if (!live)
                continue;
            if (file) {
                // The inputs straight into the flat file, the lanes side by side.
                const V4 wl{w[0], w[1], w[2], w[3]};
                for (int i = 0; i < ps.inputCount; ++i) {
                    const auto& in = ps.inputs[i];
                    for (int k = 0; k < 4; ++k)
                        file[in.flat + k].v = in.slot < 0 ? splat(0.0f)
                                                          : ((splat(t.aB[in.slot + k]) + splat(t.aX[in.slot + k]) * fx) +
                                                             splat(t.aY[in.slot + k]) * fy) *
                                                                wl;
                }
                live &= uint8_t(~Vm::RunFlat(ps.flat, file));
            } else {
                for (int l = 0; l < Vm::kLanes; ++l)
                    for (int g = 0; g < kGroups; ++g)
                        if (c.group[g])
                            for (int k = 4 * g; k < std::min(4 * g + 4, kAttributes); ++k)
                                attr[l][k] = ((t.aB[k] + t.aX[k] * fx[l]) + t.aY[k] * fy[l]) * w[l];
                RunPixelShader(c, *st, attr, qx, qy, t.face);
                live &= uint8_t(~st->killed);
            }
            for (int l = 0; l < Vm::kLanes; ++l) {
                if (!(live & (1u << l)))
                    continue;
                const int x = qx + (l & 1), y = qy + (l >> 1);
                float depth = z[l];
                if (lateDepth) {
                    depth = st->oDepth.v[0][l];
                    if (dp[l] && !DepthPasses(c, dp[l], depth))
                        continue;
                }
                uint8_t* tp = c.target.bits ? c.target.bits + size_t(y) * c.target.pitch + size_t(x) * c.targetBpp : nullptr;
                const Color color = file ? Color{file[Vm::FlatProgram::kColors].v[l], file[Vm::FlatProgram::kColors + 1].v[l],
                                                 file[Vm::FlatProgram::kColors + 2].v[l], file[Vm::FlatProgram::kColors + 3].v[l]}
                                         : ShaderColor(c, *st, l);
                written += WriteShaded(c, tp, dp[l], depth, w[l], color);
            }
        }
    }
    return written;
}

// A triangle's vertices in sub-pixel units, turned clockwise on screen, with its doubled area (0: none)
// and its box of pixel centres inside the clip rectangle (empty: x0 > x1 or y0 > y1).
struct SnappedTriangle {
    const ScreenVertex* v[3];
    int64_t X[3], Y[3];
    int64_t area = 0;
    float face = 1.0f;
    int64_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
};

// std::llround for |d| < 2^52, without the library call: the truncation, then the fraction (exact
// below 2^52) decides.
inline int64_t RoundHalfAway(double d)
{
    const int64_t i = int64_t(d);
    const double f = d - double(i);
    return f >= 0.5 ? i + 1 : f <= -0.5 ? i - 1 : i;
}

bool Snap(const ScreenVertex& a0, const ScreenVertex& b0, const ScreenVertex& c0, const PixelContext& ctx,
          SnappedTriangle& t)
{
    t.v[0] = &a0, t.v[1] = &b0, t.v[2] = &c0;
    for (int i = 0; i < 3; ++i) {
        // A shader that leaves its position unwritten or makes it NaN gives no triangle.
        constexpr float kLimit = 1.0e7f;
        if (!(std::fabs(t.v[i]->x) < kLimit) || !(std::fabs(t.v[i]->y) < kLimit))
            return false;
        t.X[i] = RoundHalfAway(double(t.v[i]->x) * kSubScale);
        t.Y[i] = RoundHalfAway(double(t.v[i]->y) * kSubScale);
    }
    t.area = (t.X[1] - t.X[0]) * (t.Y[2] - t.Y[0]) - (t.Y[1] - t.Y[0]) * (t.X[2] - t.X[0]);
    if (t.area == 0)
        return false;
    t.face = t.area > 0 ? 1.0f : -1.0f;
    if (t.area < 0) { // make it clockwise on screen so the inside is where every edge is positive
        std::swap(t.v[1], t.v[2]);
        std::swap(t.X[1], t.X[2]);
        std::swap(t.Y[1], t.Y[2]);
        t.area = -t.area;
    }
    // Bounding box of pixel centres, inside the clip rectangle.
    int64_t minX = std::min({t.X[0], t.X[1], t.X[2]}), maxX = std::max({t.X[0], t.X[1], t.X[2]});
    int64_t minY = std::min({t.Y[0], t.Y[1], t.Y[2]}), maxY = std::max({t.Y[0], t.Y[1], t.Y[2]});
    auto ceilDiv = [](int64_t a) { return a >= 0 ? (a + (1 << kSub) - 1) >> kSub : -((-a) >> kSub); };
    auto floorDiv = [](int64_t a) { return a >= 0 ? a >> kSub : -((-a + (1 << kSub) - 1) >> kSub); };
    t.x0 = std::max<int64_t>(ceilDiv(minX), ctx.clipLeft), t.x1 = std::min<int64_t>(floorDiv(maxX), ctx.clipRight - 1);
    t.y0 = std::max<int64_t>(ceilDiv(minY), ctx.clipTop), t.y1 = std::min<int64_t>(floorDiv(maxY), ctx.clipBottom - 1);
    return true;
}

// Edge k runs from vertex k+1 to k+2 and weighs vertex k. E(p) = (b-a) x (p-a), at the box's corner.
void Edges(const SnappedTriangle& s, int64_t rowStart[3], int64_t stepX[3], int64_t stepY[3])
{
    for (int k = 0; k < 3; ++k) {
        int i = (k + 1) % 3, j = (k + 2) % 3;
        int64_t dx = s.X[j] - s.X[i], dy = s.Y[j] - s.Y[i];
        // Top-left rule: a left edge (going up) or a top edge (going right) owns the pixels on it.
        bool owns = dy < 0 || (dy == 0 && dx > 0);
        int64_t px = s.x0 * (1 << kSub), py = s.y0 * (1 << kSub);
        rowStart[k] = dx * (py - s.Y[i]) - dy * (px - s.X[i]) - (owns ? 0 : 1);
        stepX[k] = -dy * (1 << kSub);
        stepY[k] = dx * (1 << kSub);
    }
}


bool DrawJob::SetupPlanes(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c, TriangleSetup& t) const
{
    SnappedTriangle s;
    if (!Snap(a, b, c, m_ctx, s))
        return false;
    int64_t rowStart[3], stepX[3], stepY[3];
    Edges(s, rowStart, stepX, stepY);
    Planes(s, rowStart, stepX, stepY, t);
    return true;
}

void DrawJob::Planes(const SnappedTriangle& s, const int64_t rowStart[3], const int64_t stepX[3],
                     const int64_t stepY[3], TriangleSetup& t) const
{
    t.ox = int(s.x0), t.oy = int(s.y0);
    // Plane equations of z, 1/w and the attributes over screen pixels:
    // value = base + atX * (x - ox) + atY * (y - oy), from the edge weights.
    const double inv = 1.0 / double(s.area);
    const double e0x = double(stepX[0]), e1x = double(stepX[1]), e2x = double(stepX[2]);
    const double e0y = double(stepY[0]), e1y = double(stepY[1]), e2y = double(stepY[2]);
    const double r0 = double(rowStart[0]), r1 = double(rowStart[1]), r2 = double(rowStart[2]);
    auto plane = [&](float f0, float f1, float f2, float& atX, float& atY, float& base) {
        atX = float((f0 * e0x + f1 * e1x + f2 * e2x) * inv);
        atY = float((f0 * e0y + f1 * e1y + f2 * e2y) * inv);
        base = float((f0 * r0 + f1 * r1 + f2 * r2) * inv);
    };
    const ScreenVertex* const* v = s.v;
    plane(v[0]->z, v[1]->z, v[2]->z, t.zX, t.zY, t.zB);
    plane(v[0]->q, v[1]->q, v[2]->q, t.qX, t.qY, t.qB);
    const int groups = m_ctx.ps ? kGroups : 4;
    for (int g = 0; g < groups; ++g) {
        if (!m_ctx.group[g])
            continue;
        for (int i = 4 * g; i < std::min(4 * g + 4, kAttributes); ++i)
            plane(v[0]->attr[i], v[1]->attr[i], v[2]->attr[i], t.aX[i], t.aY[i], t.aB[i]);
    }
    if (!m_ctx.ps)
        for (int i = kNarrowAttributes; i < 16; ++i)
            t.aX[i] = t.aY[i] = t.aB[i] = 0;
    else
        for (int i = kAttributes; i < 4 * kGroups; ++i)
            t.aX[i] = t.aY[i] = t.aB[i] = 0;
}

void DrawJob::RasterTriangle(const ScreenVertex& a0, const ScreenVertex& b0, const ScreenVertex& c0,
                             const ScreenVertex* whole, SetupList* out) const
{
    SnappedTriangle s;
    if (!Snap(a0, b0, c0, m_ctx, s) || s.x0 > s.x1 || s.y0 > s.y1)
        return;
    TriangleSetup& t = out ? out->Next() : m_sink.Next();
    t.x0 = int(s.x0), t.y0 = int(s.y0), t.x1 = int(s.x1), t.y1 = int(s.y1);
    t.face = s.face;
    Edges(s, t.rowStart, t.stepX, t.stepY);
    // A piece of a clipped triangle takes the whole one's planes, else its own.
    if (!(whole && SetupPlanes(whole[0], whole[1], whole[2], t)))
        Planes(s, t.rowStart, t.stepX, t.stepY, t); // its own: snapped and edged just above
    if (!out)
        m_sink.Push();
}

// The pixel shader's constants, samplers and inputs for a draw; marks the attribute groups it reads.
std::unique_ptr<PixelShaderSetup> SetupPixelShader(const DeviceState& s, const ResolvedDraw& draw,
                                                   const Vm::ShaderProgram& p, const AttributeMap& outputs,
                                                   PixelContext& ctx)
{
    auto ps = std::make_unique<PixelShaderSetup>();
    ps->program = &p;
    ps->constants.Load(p, s.psConstF, DeviceState::kPixelConstants, s.psConstI, s.psConstB);
    for (int i = 0; i < 16; ++i) {
        ps->levels[i] = LevelsOf(s.textures[i], draw.textures[i]);
        ps->samplers[i] = SetupSampler(s, i, &ps->levels[i]);
    }
    ps->env.constants = &ps->constants;
    ps->env.samplers = ps->samplers;
    ps->env.samplerCount = 16;
    std::memcpy(ps->stageStates, s.stageStates, sizeof(ps->stageStates));
    ps->env.stageStates = ps->stageStates;
    auto inputFile = [](Vm::State& st, int r) { return &st.v[r & 15]; };
    auto texFile = [](Vm::State& st, int r) { return &st.t[r & 7]; };
    for (bool& g : ctx.group)
        g = false;
    uint16_t flatInputs = 0;
    uint8_t flatTextures = 0;
    bool flatSlots = true; // every input starts a group of four attributes
    auto add = [&](bool texture, int reg, int slot) {
        if (ps->inputCount == 24)
            return;
        Vm::Reg* (*file)(Vm::State&, int) = texture ? +texFile : +inputFile;
        const uint16_t flat = uint16_t((texture ? Vm::FlatProgram::kTextures + 4 * (reg & 7)
                                                : Vm::FlatProgram::kInputs + 4 * (reg & 15)));
        ps->inputs[ps->inputCount++] = {file, uint8_t(reg), int8_t(slot), flat};
        if (texture)
            flatTextures |= uint8_t(1u << (reg & 7));
        else
            flatInputs |= uint16_t(1u << (reg & 15));
        flatSlots = flatSlots && (slot < 0 || slot % 4 == 0);
        if (slot >= 0)
            ctx.group[slot / 4] = true;
    };
    if (p.major < 3) {
        for (int i = 0; i < 2; ++i)
            if (p.inputsRead & (1u << i))
                add(false, i, 4 * i);
        for (int i = 0; i < 8; ++i)
            if (p.texturesRead & (1u << i))
                add(true, i, kTexCoord + 4 * i);
    } else {
        for (const Vm::Declaration& d : p.declarations) {
            if (d.type == kRegInput)
                add(false, d.index, outputs.Find(d.usage, d.usageIndex));
            else if (d.type == kRegMiscType)
                (d.index == 0 ? ps->position : ps->face) = true;
        }
        // vPos and vFace may be read without a declaration.
        for (const Vm::Instruction& in : p.code)
            for (int k = 0; k < in.sources; ++k)
                if (in.src[k].type == kRegMiscType)
                    (in.src[k].index == 0 ? ps->position : ps->face) = true;
    }
    ps->flatOn = !ps->position && !ps->face && flatSlots &&
                 Vm::BuildFlatProgram(p, ps->env, flatInputs, flatTextures, ps->flat);
    return ps;
}

float StateFloat(const DeviceState& s, D3DRENDERSTATETYPE t)
{
    float f;
    DWORD d = s.RenderState(t);
    std::memcpy(&f, &d, 4);
    return std::isfinite(f) ? f : 0.0f;
}

} // namespace

// What a kept draw's triangles read when they are filled: its pixel context and what that points to,
// with references on the objects whose memory it reads.
struct KeptRasterDraw {
    PixelContext ctx;
    TextureLevels levels[DeviceState::kStages];
    std::unique_ptr<PixelShaderSetup> ps;
    std::vector<IUnknown*> held;
    KeptRasterDraw() = default;
    KeptRasterDraw(const KeptRasterDraw&) = delete;
    KeptRasterDraw& operator=(const KeptRasterDraw&) = delete;
    ~KeptRasterDraw()
    {
        for (IUnknown* o : held)
            o->Release();
    }
    void Hold(IUnknown* o)
    {
        if (o) {
            o->AddRef();
            held.push_back(o);
        }
    }
};

struct Rasterizer::Tiles {
    TileRenderer renderer;
    std::vector<std::unique_ptr<KeptRasterDraw>> kept;
    bool flushing = false;
    // Draws kept before their triangles are filled anyway.
    static constexpr size_t kMaxKept = 1024;

    void Flush()
    {
        if (flushing)
            return;
        flushing = true;
        renderer.Flush();
        kept.clear(); // may release the last reference on an object
        flushing = false;
    }
};

void Rasterizer::Draw(const ResolvedDraw& draw)
{
    const auto start = std::chrono::steady_clock::now();
    struct Clock {
        std::chrono::steady_clock::time_point start;
        double& total;
        ~Clock() { total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); }
    } clock{start, m_drawSeconds};
    if (!draw.state || !draw.elements || !draw.elementCount)
        return; // nothing to read vertices by
    const DeviceState& s = *draw.state;
    const Vm::ShaderProgram* psProgram = s.pixelShader ? InterpretedProgram(s.pixelShader) : nullptr;
    VertexProgram program(draw, psProgram != nullptr);
    if (!program.Valid())
        return;
    auto kept = std::make_unique<KeptRasterDraw>();
    PixelContext& ctx = kept->ctx;
    ctx.target = draw.target;
    if (ctx.target.bits && !CanWriteTarget(ctx.target.format))
        ctx.target = {};
    ctx.fastTarget = ctx.target.format == D3DFMT_A8R8G8B8 || ctx.target.format == D3DFMT_X8R8G8B8;
    if (FormatInfo info; ctx.target.bits && DescribeFormat(ctx.target.format, info))
        ctx.targetBpp = info.blockBytes;
    ctx.depth = draw.depth;
    if (ctx.depth.bits && !IsDepthReadable(ctx.depth.format))
        ctx.depth = {};
    if (ctx.depth.bits)
        ctx.depthBpp = ctx.depth.format == D3DFMT_D16 || ctx.depth.format == D3DFMT_D16_LOCKABLE ? 2 : 4;
    bool zEnable = s.RenderState(D3DRS_ZENABLE) != 0 && ctx.depth.bits;
    ctx.zTest = zEnable;
    ctx.zWrite = zEnable && s.RenderState(D3DRS_ZWRITEENABLE);
    ctx.zFunc = s.RenderState(D3DRS_ZFUNC);
    ctx.depthUsed = ctx.depth.bits && (ctx.zTest || ctx.zWrite);
    ctx.alphaTest = s.RenderState(D3DRS_ALPHATESTENABLE) != 0;
    ctx.alphaFunc = s.RenderState(D3DRS_ALPHAFUNC);
    ctx.alphaRef = float(s.RenderState(D3DRS_ALPHAREF) & 0xFF);
    ctx.blend = s.RenderState(D3DRS_ALPHABLENDENABLE) != 0;
    ctx.srcBlend = s.RenderState(D3DRS_SRCBLEND);
    ctx.dstBlend = s.RenderState(D3DRS_DESTBLEND);
    ctx.blendOp = s.RenderState(D3DRS_BLENDOP);
    ctx.separateAlpha = s.RenderState(D3DRS_SEPARATEALPHABLENDENABLE) != 0;
    ctx.srcBlendAlpha = s.RenderState(D3DRS_SRCBLENDALPHA);
    ctx.dstBlendAlpha = s.RenderState(D3DRS_DESTBLENDALPHA);
    ctx.blendOpAlpha = s.RenderState(D3DRS_BLENDOPALPHA);
    ctx.blendFactor = FromArgb(s.RenderState(D3DRS_BLENDFACTOR));
    ctx.writeMask = s.RenderState(D3DRS_COLORWRITEENABLE) & 0xF;
    ctx.fog = s.RenderState(D3DRS_FOGENABLE) != 0 &&
              (s.RenderState(D3DRS_FOGTABLEMODE) == D3DFOG_LINEAR || s.RenderState(D3DRS_FOGVERTEXMODE) == D3DFOG_LINEAR);
    ctx.fogColor = FromArgb(s.RenderState(D3DRS_FOGCOLOR));
    ctx.fogStart = StateFloat(s, D3DRS_FOGSTART);
    ctx.fogEnd = StateFloat(s, D3DRS_FOGEND);

    // The clip rectangle: viewport, target and scissor.
    const D3DVIEWPORT9& vp = s.viewport;
    UINT tw = ctx.target.bits ? ctx.target.width : ctx.depth.width;
    UINT th = ctx.target.bits ? ctx.target.height : ctx.depth.height;
    ctx.clipLeft = LONG(std::min<UINT>(vp.X, tw));
    ctx.clipTop = LONG(std::min<UINT>(vp.Y, th));
    ctx.clipRight = LONG(std::min<uint64_t>(uint64_t(vp.X) + vp.Width, tw));
    ctx.clipBottom = LONG(std::min<uint64_t>(uint64_t(vp.Y) + vp.Height, th));
    if (ctx.depth.bits) {
        ctx.clipRight = std::min(ctx.clipRight, LONG(ctx.depth.width));
        ctx.clipBottom = std::min(ctx.clipBottom, LONG(ctx.depth.height));
    }
    if (s.RenderState(D3DRS_SCISSORTESTENABLE)) {
        ctx.clipLeft = std::max(ctx.clipLeft, s.scissor.left);
        ctx.clipTop = std::max(ctx.clipTop, s.scissor.top);
        ctx.clipRight = std::min(ctx.clipRight, s.scissor.right);
        ctx.clipBottom = std::min(ctx.clipBottom, s.scissor.bottom);
    }
    if (ctx.clipLeft >= ctx.clipRight || ctx.clipTop >= ctx.clipBottom)
        return;

    // Textures and the pixel stage.
    TextureLevels* levels = kept->levels;
    for (UINT i = 0; i < DeviceState::kStages; ++i)
        levels[i] = LevelsOf(s.textures[i], draw.textures[i]);
    std::unique_ptr<PixelShaderSetup>& ps = kept->ps;
    if (psProgram) {
        ps = SetupPixelShader(s, draw, *psProgram, program.Outputs(), ctx);
        ctx.ps = ps.get();
    }
    auto noteLod = [&](int set, const SamplerSetup& sampler) {
        // The level of detail matters only to a mip chain or to minifying with another filter.
        if (!sampler.texture ||
            ((sampler.mipFilter == D3DTEXF_NONE || sampler.texture->count < 2) && sampler.minFilter == sampler.magFilter))
            return;
        ctx.lodUsed[set] = true;
        const SurfaceView& l0 = sampler.texture->levels[0];
        ctx.lodSize[set] = std::max(ctx.lodSize[set], float(std::max(l0.width, l0.height)));
    };
    if (!ps) {
        SetupFixedFunction(s, levels, ctx.ff);
        for (int i = 0; i < ctx.ff.stageCount; ++i)
            if (ctx.ff.stages[i].usesTexture)
                noteLod(int(ctx.ff.stages[i].texCoord), ctx.ff.stages[i].sampler);
    }
    // What the pixels read: the attribute groups, levels of detail, and whether a texture is the target.
    if (ps) {
        // The groups were chosen with the inputs.
    } else {
        for (int i = 0; i < ctx.ff.stageCount; ++i) {
            const StageSetup& st = ctx.ff.stages[i];
            for (DWORD arg : {st.colorArg1, st.colorArg2, st.alphaArg1, st.alphaArg2})
                ctx.group[1] = ctx.group[1] || (arg & D3DTA_SELECTMASK) == D3DTA_SPECULAR;
            if (st.usesTexture && st.sampler.texture)
                ctx.group[st.texCoord < 2 ? 2 : 3] = true;
        }
    }
    ctx.needLod = ctx.lodUsed[0] || ctx.lodUsed[1] || ctx.lodUsed[2];
    SetupSimpleStage(ctx);
    ctx.fastPlain = m_fastPlain && FastPlain(ctx);
    ctx.flat = m_fastPlain && ps && ps->flatOn;
    auto feedback = [&](const TextureLevels& t) {
        for (int i = 0; i < t.count; ++i)
            ctx.feedback = ctx.feedback || (t.levels[i].bits && (t.levels[i].bits == ctx.target.bits ||
                                                                   t.levels[i].bits == ctx.depth.bits));
    };
    for (const TextureLevels& t : kept->levels)
        feedback(t);
    if (ps)
        for (const TextureLevels& t : ps->levels)
            feedback(t);

    TileRenderer& tiles = m_tiles->renderer;
    DrawJob job(draw, program, ctx, tiles);
    const bool chunks = job.FillsTrianglesOnly() && tiles.TakesChunks(ctx, draw.primitiveCount);
    // Small draws of filled triangles wait for others to fill together; the rest are filled at once,
    // after the ones kept.
    const bool keep = job.FillsTrianglesOnly() && !chunks && !ctx.feedback && tiles.Threads() > 1;
    if (!m_tiles->kept.empty() && !(keep && tiles.Joins(ctx)))
        m_tiles->Flush();
    tiles.Begin(ctx);
    if (chunks)
        job.m_triangles = tiles.DrawChunks(draw.primitiveCount, job);
    else
        job.Run();
    if (keep) {
        for (IDirect3DBaseTexture9* t : s.textures)
            kept->Hold(t);
        kept->Hold(s.renderTargets[0]);
        kept->Hold(s.depthStencil);
        kept->Hold(s.pixelShader);
        m_tiles->kept.push_back(std::move(kept));
        if (m_tiles->kept.size() >= Tiles::kMaxKept)
            m_tiles->Flush();
    } else {
        tiles.Flush();
    }
    m_triangles += job.m_triangles;
    m_pixels += job.m_pixels; // of lines and points; the tiles count their own
}

void Rasterizer::Flush() { m_tiles->Flush(); }

void Rasterizer::Parallel(size_t n, const std::function<void(size_t)>& work) { m_tiles->renderer.RunParallel(n, work); }

uint64_t Rasterizer::PixelsWritten() const
{
    m_tiles->Flush();
    return m_pixels + m_tiles->renderer.Written();
}

Rasterizer::Rasterizer() : m_tiles(std::make_unique<Tiles>())
{
    m_tiles->renderer.SetThreads(0);
    m_tiles->renderer.SetTileSize(m_tileSize);
}

Rasterizer::~Rasterizer() { m_tiles->Flush(); }

Rasterizer::Times Rasterizer::PhaseTimes() const
{
    Times t = m_tiles->renderer.m_times;
    t.draw = m_drawSeconds;
    return t;
}

void Rasterizer::SetThreads(unsigned threads)
{
    m_tiles->Flush();
    m_tiles->renderer.SetThreads(threads);
}

unsigned Rasterizer::Threads() const { return m_tiles->renderer.Threads(); }

void Rasterizer::SetChunkedSetup(bool on) { m_tiles->renderer.SetChunked(on); }

void Rasterizer::SetFastPaths(bool on) { m_fastPlain = on; }

void Rasterizer::SetTileSize(unsigned pixels)
{
    m_tiles->Flush(); // the kept triangles were sorted by the tiles they were kept with
    m_tiles->renderer.SetTileSize(pixels);
    m_tileSize = 1u << std::clamp(int(std::bit_width(std::max(pixels, 1u) - 1)), 3, 8);
}

} // namespace Zint::D3D9
