// The fixed-function texture stages: colour and alpha operations on diffuse, current, texture, factor.
#include "Platform/d3d9/RasterInternal.h"

namespace Zint::D3D9::Raster {

namespace {

// The mask drops the complement and alpha-replicate flags, so a modified texture argument still
// counts.
bool ReadsTexture(DWORD arg) { return (arg & D3DTA_SELECTMASK) == D3DTA_TEXTURE; }

bool OpUsesArg(DWORD op, int arg)
{
    if (op == D3DTOP_DISABLE)
        return false;
    if (op == D3DTOP_SELECTARG1)
        return arg == 1;
    if (op == D3DTOP_SELECTARG2)
        return arg == 2;
    return true;
}

} // namespace

// Reads the stage states into the list that RunFixedFunction walks for a pixel. The first stage
// with a disabled colour operation ends it; when that is stage 0, the count stays 0 and the pixel
// keeps its diffuse colour.
void SetupFixedFunction(const DeviceState& state, const TextureLevels* textures, FixedFunctionSetup& out)
{
    out.stageCount = 0;
    out.factor = FromArgb(state.RenderState(D3DRS_TEXTUREFACTOR));
    for (UINT i = 0; i < DeviceState::kStages; ++i) {
        const DWORD* ts = state.stageStates[i];
        if (ts[D3DTSS_COLOROP] == D3DTOP_DISABLE)
            break;
        StageSetup& s = out.stages[out.stageCount++];
        s.colorOp = ts[D3DTSS_COLOROP];
        s.colorArg1 = ts[D3DTSS_COLORARG1];
        s.colorArg2 = ts[D3DTSS_COLORARG2];
        s.alphaOp = ts[D3DTSS_ALPHAOP];
        s.alphaArg1 = ts[D3DTSS_ALPHAARG1];
        s.alphaArg2 = ts[D3DTSS_ALPHAARG2];
        // The low 16 bits are the coordinate set; the high bits hold coordinate generation flags,
        // which are dropped. PixelInput carries three sets, so an index above 2 falls back to set
        // 0.
        s.texCoord = ts[D3DTSS_TEXCOORDINDEX] & 0xFFFF;
        if (s.texCoord > 2)
            s.texCoord = 0;
        // BLENDTEXTUREALPHA is tested apart because it reads the texture's alpha even when neither
        // argument selects the texture.
        s.usesTexture = (OpUsesArg(s.colorOp, 1) && ReadsTexture(s.colorArg1)) ||
                        (OpUsesArg(s.colorOp, 2) && ReadsTexture(s.colorArg2)) ||
                        (OpUsesArg(s.alphaOp, 1) && ReadsTexture(s.alphaArg1)) ||
                        (OpUsesArg(s.alphaOp, 2) && ReadsTexture(s.alphaArg2)) ||
                        s.colorOp == D3DTOP_BLENDTEXTUREALPHA || s.alphaOp == D3DTOP_BLENDTEXTUREALPHA;
        s.sampler = SetupSampler(state, int(i), textures ? &textures[i] : nullptr);
    }
}

namespace {

struct Args {
    const Color* diffuse;
    const Color* specular;
    const Color* current;
    const Color* texture;
    const Color* factor;
};

Color Arg(DWORD a, const Args& in)
{
    Color c;
    switch (a & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: c = *in.diffuse; break;
    case D3DTA_CURRENT: c = *in.current; break;
    case D3DTA_TEXTURE: c = *in.texture; break;
    case D3DTA_TFACTOR: c = *in.factor; break;
    case D3DTA_SPECULAR: c = *in.specular; break;
    default: c = {0, 0, 0, 0}; break;
    }
    // The complement comes before the replicate: with both flags an alpha of 0.25 gives 0.75 in
    // all four channels.
    if (a & D3DTA_COMPLEMENT)
        c = {1 - c.r, 1 - c.g, 1 - c.b, 1 - c.a};
    if (a & D3DTA_ALPHAREPLICATE)
        c = {c.a, c.a, c.a, c.a};
    return c;
}

// Works on one channel and may leave the range 0 to 1, as 0.8 * 0.8 * 2 = 1.28 for MODULATE2X; the
// caller saturates. The blends weigh a1 by the chosen alpha and a2 by the rest: 1 and 0 at alpha
// 0.25 give 0.25. An operation not listed returns a1.
float Op(DWORD op, float a1, float a2, const Args& in)
{
    switch (op) {
    case D3DTOP_SELECTARG1: return a1;
    case D3DTOP_SELECTARG2: return a2;
    case D3DTOP_MODULATE: return a1 * a2;
    case D3DTOP_MODULATE2X: return a1 * a2 * 2;
    case D3DTOP_MODULATE4X: return a1 * a2 * 4;
    case D3DTOP_ADD: return a1 + a2;
    case D3DTOP_ADDSIGNED: return a1 + a2 - 0.5f;
    case D3DTOP_ADDSIGNED2X: return (a1 + a2 - 0.5f) * 2;
    case D3DTOP_SUBTRACT: return a1 - a2;
    case D3DTOP_ADDSMOOTH: return a1 + a2 - a1 * a2;
    case D3DTOP_BLENDDIFFUSEALPHA: return a1 * in.diffuse->a + a2 * (1 - in.diffuse->a);
    case D3DTOP_BLENDTEXTUREALPHA: return a1 * in.texture->a + a2 * (1 - in.texture->a);
    case D3DTOP_BLENDFACTORALPHA: return a1 * in.factor->a + a2 * (1 - in.factor->a);
    case D3DTOP_BLENDCURRENTALPHA: return a1 * in.current->a + a2 * (1 - in.current->a);
    default: return a1;
    }
}

float Saturate(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

} // namespace

Color RunFixedFunction(const FixedFunctionSetup& s, const PixelInput& in)
{
    Color current = in.diffuse;
    for (int i = 0; i < s.stageCount; ++i) {
        const StageSetup& st = s.stages[i];
        // A stage that reads a texture with none bound passes the current colour on.
        if (st.usesTexture && !st.sampler.texture)
            continue;
        Color tex{1, 1, 1, 1};
        if (st.usesTexture)
            tex = Sample(st.sampler, in.uv[st.texCoord][0], in.uv[st.texCoord][1], in.lod[st.texCoord]);
        Args args{&in.diffuse, &in.specular, &current, &tex, &s.factor};
        Color c1 = Arg(st.colorArg1, args), c2 = Arg(st.colorArg2, args);
        // The result is built in a copy because args points at current: the later channels and the
        // alpha step must still see the colour from before this stage.
        Color next = current;
        next.r = Saturate(Op(st.colorOp, c1.r, c2.r, args));
        next.g = Saturate(Op(st.colorOp, c1.g, c2.g, args));
        next.b = Saturate(Op(st.colorOp, c1.b, c2.b, args));
        // With alpha disabled, the alpha from before this stage passes through while the colour
        // still changes.
        if (st.alphaOp != D3DTOP_DISABLE) {
            float a1 = Arg(st.alphaArg1, args).a, a2 = Arg(st.alphaArg2, args).a;
            next.a = Saturate(Op(st.alphaOp, a1, a2, args));
        }
        current = next;
    }
    return current;
}

} // namespace Zint::D3D9::Raster
