// The fixed-function texture stages: colour and alpha operations on diffuse, current, texture, factor.
#include "Platform/d3d9/raster/RasterInternal.h"

namespace Zint::D3D9::Raster {

namespace {

// Evaluates the Direct3D 9 texture stage cascade for one pixel at a time. Setup first copies the
// device's stage states into a compact list that ends at the first disabled colour operation, and
// notes which stages need a texel. The per-pixel run then starts from the diffuse colour and
// passes a current colour from stage to stage, resolving arguments, applying the operation and
// clamping. Setup must have filled the structure before pixels are run.
bool ReadsTexture(DWORD arg) { return (arg & D3DTA_SELECTMASK) == D3DTA_TEXTURE; }

// Answers true for operations it does not single out, so a texture argument counts as read unless
// the operation is known to ignore it.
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

void SetupFixedFunction(const DeviceState& state, const TextureLevels* textures, FixedFunctionSetup& out)
{
    out.stageCount = 0;
    out.factor = FromArgb(state.RenderState(D3DRS_TEXTUREFACTOR));
    for (UINT i = 0; i < DeviceState::kStages; ++i) {
        const DWORD* ts = state.stageStates[i];
        // A disabled colour operation ends the whole cascade, so later stages are dropped even if
        // they are enabled.
        if (ts[D3DTSS_COLOROP] == D3DTOP_DISABLE)
            break;
        StageSetup& s = out.stages[out.stageCount++];
        s.colorOp = ts[D3DTSS_COLOROP];
        s.colorArg1 = ts[D3DTSS_COLORARG1];
        s.colorArg2 = ts[D3DTSS_COLORARG2];
        s.alphaOp = ts[D3DTSS_ALPHAOP];
        s.alphaArg1 = ts[D3DTSS_ALPHAARG1];
        s.alphaArg2 = ts[D3DTSS_ALPHAARG2];
        // The high word of this state holds coordinate generation flags, so only the low word is
        // kept as the index. Sets 0 to 2 pass; an index of 5 falls back to 0.
        s.texCoord = ts[D3DTSS_TEXCOORDINDEX] & 0xFFFF;
        if (s.texCoord > 2)
            s.texCoord = 0;
        // The texture alpha blend reads the texel without naming it as an argument, so it is
        // tested apart from the arguments.
        s.usesTexture = (OpUsesArg(s.colorOp, 1) && ReadsTexture(s.colorArg1)) ||
                        (OpUsesArg(s.colorOp, 2) && ReadsTexture(s.colorArg2)) ||
                        (OpUsesArg(s.alphaOp, 1) && ReadsTexture(s.alphaArg1)) ||
                        (OpUsesArg(s.alphaOp, 2) && ReadsTexture(s.alphaArg2)) ||
                        s.colorOp == D3DTOP_BLENDTEXTUREALPHA || s.alphaOp == D3DTOP_BLENDTEXTUREALPHA;
        s.sampler = SetupSampler(state, int(i), textures ? &textures[i] : nullptr);
    }
}

namespace {

V4 ToV4(const Color& c) { return V4{c.r, c.g, c.b, c.a}; }
V4 Splat(float v) { return V4{v, v, v, v}; }

struct Args {
    V4 diffuse, specular, current, texture, factor;
};

V4 Arg(DWORD a, const Args& in)
{
    V4 c;
    switch (a & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: c = in.diffuse; break;
    case D3DTA_CURRENT: c = in.current; break;
    case D3DTA_TEXTURE: c = in.texture; break;
    case D3DTA_TFACTOR: c = in.factor; break;
    case D3DTA_SPECULAR: c = in.specular; break;
    default: c = V4{0, 0, 0, 0}; break;
    }
    if (a & D3DTA_COMPLEMENT)
        c = 1 - c;
    if (a & D3DTA_ALPHAREPLICATE)
        c = Splat(c[3]);
    return c;
}

// Results may leave the 0 to 1 range, as 0.75 + 0.75 does, so RunFixedFunction clamps them.
// Operations not listed return the first argument.
V4 Op(DWORD op, V4 a1, V4 a2, const Args& in)
{
    // The weight belongs to the first argument: alpha 0.25 with 0.8 and 0.4 gives 0.2 + 0.3 = 0.5.
    auto blend = [&](float alpha) { return a1 * alpha + a2 * (1 - alpha); };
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
    case D3DTOP_BLENDDIFFUSEALPHA: return blend(in.diffuse[3]);
    case D3DTOP_BLENDTEXTUREALPHA: return blend(in.texture[3]);
    case D3DTOP_BLENDFACTORALPHA: return blend(in.factor[3]);
    case D3DTOP_BLENDCURRENTALPHA: return blend(in.current[3]);
    default: return a1;
    }
}

} // namespace

Color RunFixedFunction(const FixedFunctionSetup& s, const PixelInput& in)
{
    // Current starts as diffuse, so with no stages the diffuse colour is returned.
    Args args{ToV4(in.diffuse), ToV4(in.specular), ToV4(in.diffuse), V4{1, 1, 1, 1}, ToV4(s.factor)};
    for (int i = 0; i < s.stageCount; ++i) {
        const StageSetup& st = s.stages[i];
        // A stage that reads a texture with none bound passes the current colour on.
        if (st.usesTexture && !st.sampler.texture)
            continue;
        // Reset for each stage so that a texel from an earlier one does not carry over.
        args.texture = V4{1, 1, 1, 1};
        if (st.usesTexture)
            args.texture = ToV4(Sample(st.sampler, in.uv[st.texCoord][0], in.uv[st.texCoord][1], in.lod[st.texCoord]));
        V4 next = Saturate(Op(st.colorOp, Arg(st.colorArg1, args), Arg(st.colorArg2, args), args));
        // The colour operation also computed a fourth channel; it is replaced by the incoming
        // alpha, which stays if the alpha operation is disabled.
        next[3] = args.current[3];
        if (st.alphaOp != D3DTOP_DISABLE)
            next[3] = Saturate(Op(st.alphaOp, Arg(st.alphaArg1, args), Arg(st.alphaArg2, args), args))[3];
        // Stored last because the alpha operation must still see the current colour from before
        // this stage.
        args.current = next;
    }
    return {args.current[0], args.current[1], args.current[2], args.current[3]};
}

} // namespace Zint::D3D9::Raster
