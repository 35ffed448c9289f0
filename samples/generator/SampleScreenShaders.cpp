// The screen passes' shaders of the sample game. Each draws the render server's screen quad, whose
// positions are already in clip space and whose texture coordinates run 0..1 over the target.
#include "SampleScreenShaders.h"

namespace Zint {

namespace {

// The quad as it is, its coordinates unchanged (c0: the target's texel size, unused here).
const char* const kPostProcessSimpleVsh = R"(// <version: vs_2_0>
// The screen quad of the post passes: position and texture coordinates as they are.

struct VS_OUTPUT {
    float4 pos : POSITION;
    float2 uv : TEXCOORD0;
};

VS_OUTPUT VS(float4 pos : POSITION, float2 uv : TEXCOORD0)
{
    VS_OUTPUT o;
    o.pos = pos;
    o.uv = uv;
    return o;
}
)";

// The offsets are added straight to the texture coordinates, so they are fractions of the picture
// and not pixels: half a texel of a 256 wide source is 0.5 / 256, about 0.00195. Only x and y of
// each register are read. The four sums are made per vertex and interpolated, which leaves the
// pixel shader nothing to compute before its fetches. The outputs TEXCOORD0 to TEXCOORD3 are the
// inputs kPostProcessBlurPsh expects.
const char* const kPostProcessOffsetsVsh = R"(// <version: vs_2_0>
// The screen quad with four sets of coordinates, each moved by one of the offsets c0 to c3.

float4 Offsets[4] : register(c0);

struct VS_OUTPUT {
    float4 pos : POSITION;
    float2 uv0 : TEXCOORD0;
    float2 uv1 : TEXCOORD1;
    float2 uv2 : TEXCOORD2;
    float2 uv3 : TEXCOORD3;
};

VS_OUTPUT VS(float4 pos : POSITION, float2 uv : TEXCOORD0)
{
    VS_OUTPUT o;
    o.pos = pos;
    o.uv0 = uv + Offsets[0].xy;
    o.uv1 = uv + Offsets[1].xy;
    o.uv2 = uv + Offsets[2].xy;
    o.uv3 = uv + Offsets[3].xy;
    return o;
}
)";

// Each tap has a sampler of its own, so the source has to be bound to all four stages; a different
// texture on one of them would be mixed in at a quarter. The weights add up to 1, which keeps the
// brightness: taps of 1, 1, 0 and 0 give 0.5. Alpha is averaged along with the colour.
const char* const kPostProcessBlurPsh = R"(// <version: ps_2_0>
// The four taps of the offsets shader averaged (stages 0 to 3 hold the same picture).

sampler2D Tap0 : register(s0);
sampler2D Tap1 : register(s1);
sampler2D Tap2 : register(s2);
sampler2D Tap3 : register(s3);

float4 PS(float2 uv0 : TEXCOORD0, float2 uv1 : TEXCOORD1, float2 uv2 : TEXCOORD2, float2 uv3 : TEXCOORD3) : COLOR
{
    return (tex2D(Tap0, uv0) + tex2D(Tap1, uv1) + tex2D(Tap2, uv2) + tex2D(Tap3, uv3)) * 0.25;
}
)";

// c0.zw: one texel of the source.
const char* const kBlurGaussVsh = R"(// <version: vs_2_0>
// The blur's quad: the centre and four neighbours a texel and a half away on either axis.

float4 Texel : register(c0);

struct VS_OUTPUT {
    float4 pos : POSITION;
    float2 centre : TEXCOORD0;
    float4 across : TEXCOORD1;
    float4 down : TEXCOORD2;
};

VS_OUTPUT VS(float4 pos : POSITION, float2 uv : TEXCOORD0)
{
    VS_OUTPUT o;
    o.pos = pos;
    o.centre = uv;
    float2 step = Texel.zw * 1.5;
    o.across = float4(uv.x - step.x, uv.y, uv.x + step.x, uv.y);
    o.down = float4(uv.x, uv.y - step.y, uv.x, uv.y + step.y);
    return o;
}
)";

// c0.x: the centre's weight.
const char* const kBlurGaussPsh = R"(// <version: ps_2_0>
// The centre by its weight (c0.x) and the four neighbours sharing the rest.

float4 Weights : register(c0);
sampler2D Source : register(s0);

float4 PS(float2 centre : TEXCOORD0, float4 across : TEXCOORD1, float4 down : TEXCOORD2) : COLOR
{
    float4 sides = tex2D(Source, across.xy) + tex2D(Source, across.zw) + tex2D(Source, down.xy) + tex2D(Source, down.zw);
    float w = saturate(Weights.x * 2);
    return tex2D(Source, centre) * w + sides * ((1 - w) * 0.25);
}
)";

// Two points are packed into each float4, a with the upper pair and b with the lower one, every
// point one source texel from the centre on both axes. When the target is a quarter of the
// source's size and uv falls on the middle of a 4 x 4 block, the points lie where texels meet: for
// texels 0 to 3 the middle is at 2 and the points are at 1 and 3. A linear filter then averages 2
// x 2 texels per fetch, so four fetches cover all 16.
const char* const kDownsample4xVsh = R"(// <version: vs_2_0>
// The down-sampling quad: four points of the source around each target pixel (c0.zw: a source texel).

float4 Texel : register(c0);

struct VS_OUTPUT {
    float4 pos : POSITION;
    float4 a : TEXCOORD0;
    float4 b : TEXCOORD1;
};

VS_OUTPUT VS(float4 pos : POSITION, float2 uv : TEXCOORD0)
{
    VS_OUTPUT o;
    o.pos = pos;
    float2 d = Texel.zw;
    o.a = float4(uv - d, uv + float2(d.x, -d.y));
    o.b = float4(uv + d, uv + float2(-d.x, d.y));
    return o;
}
)";

// Reads both halves of the two packed coordinates, so it depends on the layout kDownsample4xVsh
// writes. With linear filtering on whole 2 x 2 groups each source texel counts 1/16; with point
// filtering only four texels are read. Nothing is clamped here, so values above 1 survive if the
// target's format can hold them.
const char* const kDownsample4xPsh = R"(// <version: ps_2_0>
// The four points of the source averaged.

sampler2D Source : register(s0);

float4 PS(float4 a : TEXCOORD0, float4 b : TEXCOORD1) : COLOR
{
    return (tex2D(Source, a.xy) + tex2D(Source, a.zw) + tex2D(Source, b.xy) + tex2D(Source, b.zw)) * 0.25;
}
)";

// c1, c2: the four half-texel offsets of the bright pass.
const char* const kHdrBrightPassPsh = R"(// <version: ps_2_0>
// The HDR bright pass: the picture's four nearest texels averaged, only what is above 1 kept.

float4 Offsets[3] : register(c0);
sampler2D Scene : register(s0);

float4 PS(float2 uv : TEXCOORD0) : COLOR
{
    float3 c = tex2D(Scene, uv + Offsets[1].xy).rgb + tex2D(Scene, uv + Offsets[1].zw).rgb +
               tex2D(Scene, uv + Offsets[2].xy).rgb + tex2D(Scene, uv + Offsets[2].zw).rgb;
    return float4(max(c * 0.25 - 1, 0), 1);
}
)";

// The curve 1 - exp(-1.4 c) works on each channel alone and stays below 1 however bright the sum
// is, so highlights are compressed and not cut off: 0 stays 0, 0.5 gives about 0.50, 1 gives about
// 0.75 and 4 about 0.996. The bloom is added before the curve, so it is compressed too: a scene of
// 1 with a bloom of 1 makes 1.6, which comes out at about 0.89.
const char* const kHdrFinalPassPsh = R"(// <version: ps_2_0>
// The HDR tone pass: the picture with its blurred bright parts added, brought into range by an
// exposure curve that keeps the middle tones.

sampler2D Scene : register(s0);
sampler2D Bloom : register(s1);

float4 PS(float2 uv : TEXCOORD0) : COLOR
{
    float3 c = tex2D(Scene, uv).rgb + tex2D(Bloom, uv).rgb * 0.6;
    return float4(1 - exp(-1.4 * c), 1);
}
)";

// Unlike the HDR tone pass this is a plain sum with no weight and no curve. A black glow leaves
// the picture's colour unchanged, while 0.8 plus 0.5 gives 1.3, which a target with a 0 to 1 range
// stores as 1. Both textures are read at the same 0..1 coordinates, so the glow may be smaller
// than the picture.
const char* const kPostAdditivePsh = R"(// <version: ps_2_0>
// The glow composite: the picture with the blurred glow added.

sampler2D Scene : register(s0);
sampler2D Glow : register(s1);

float4 PS(float2 uv : TEXCOORD0) : COLOR
{
    return float4(tex2D(Scene, uv).rgb + tex2D(Glow, uv).rgb, 1);
}
)";

// Red is the coordinate across the table and green the one down it, so blue takes no part. The
// shader does not mix the result with the picture itself: it puts c0.w in the output alpha and
// relies on alpha blending being set for the draw. With a w of 0.3 and the usual source alpha
// blend the target gets 0.3 of the table's colour and keeps 0.7 of its own.
const char* const kPostFilterTablePsh = R"(// <version: ps_2_0>
// The colour table: the picture looked up by its red and green in the table's first slice, blended
// over it by c0.w.

float4 Alpha : register(c0);
sampler2D Scene : register(s0);
sampler2D Table : register(s1);

float4 PS(float2 uv : TEXCOORD0) : COLOR
{
    float3 c = tex2D(Scene, uv).rgb;
    return float4(tex2D(Table, c.rg).rgb, Alpha.w);
}
)";

// c0.zw: the filter texture's repeats over the target.
const char* const kAmbientOcclusionVsh = R"(// <version: vs_3_0>
// The ambient occlusion quad: the target's coordinates and those of the filter pattern repeated
// every four pixels.

float4 Repeat : register(c0);

struct VS_OUTPUT {
    float4 pos : POSITION;
    float2 uv : TEXCOORD0;
    float2 pattern : TEXCOORD1;
};

VS_OUTPUT VS(float4 pos : POSITION, float2 uv : TEXCOORD0)
{
    VS_OUTPUT o;
    o.pos = pos;
    o.uv = uv;
    o.pattern = uv * Repeat.zw;
    return o;
}
)";

// c0: far, near x far, far - near; c1: radius, bias, scale, power; c2: half a texel.
const char* const kAmbientOcclusionPsh = R"(// <version: ps_3_0>
// Ambient occlusion from the depth map: eight neighbours at a distance that shrinks with the depth,
// turned by the filter pattern; each one nearer than the pixel by more than the bias, and less than
// the radius, occludes it.

float4 DepthRange : register(c0);
float4 Params : register(c1);
float4 HalfTexel : register(c2);
sampler2D Depth : register(s0);
sampler2D Pattern : register(s1);

float ViewDepth(float2 uv)
{
    return DepthRange.y / max(DepthRange.x - tex2D(Depth, uv).r * DepthRange.z, 0.0001);
}

float Occludes(float centre, float2 uv)
{
    float nearer = centre - ViewDepth(uv);
    return step(Params.y, nearer) * saturate(1 - nearer / Params.x);
}

float4 PS(float2 uv : TEXCOORD0, float2 pattern : TEXCOORD1) : COLOR
{
    float centre = ViewDepth(uv);
    float2 turn = tex2D(Pattern, pattern).rg * 2 - 1;
    float2 reach = HalfTexel.xy * 2 * Params.x * 12 / max(centre, 1);
    float2 a = float2(turn.x, turn.y) * reach, b = float2(-turn.y, turn.x) * reach;
    float occluded = Occludes(centre, uv + a) + Occludes(centre, uv - a) + Occludes(centre, uv + b) +
                     Occludes(centre, uv - b) + Occludes(centre, uv + (a + b) * 0.5) +
                     Occludes(centre, uv - (a + b) * 0.5) + Occludes(centre, uv + (a - b) * 0.5) +
                     Occludes(centre, uv - (a - b) * 0.5);
    float ao = saturate(1 - occluded * 0.125 * Params.z);
    return float4(ao, ao, ao, 1);
}
)";

// c0, c1: the four diagonal neighbours.
const char* const kAmbientOcclusionBlurPsh = R"(// <version: ps_3_0>
// The occlusion term blurred over the four diagonal neighbours.

float4 Offsets[2] : register(c0);
sampler2D Occlusion : register(s2);

float4 PS(float2 uv : TEXCOORD0) : COLOR
{
    float ao = tex2D(Occlusion, uv + Offsets[0].xy).r + tex2D(Occlusion, uv + Offsets[0].zw).r +
               tex2D(Occlusion, uv + Offsets[1].xy).r + tex2D(Occlusion, uv + Offsets[1].zw).r;
    ao = ao * 0.25;
    return float4(ao, ao, ao, 1);
}
)";

} // namespace

std::vector<std::pair<std::string, std::string>> SampleScreenShaderFiles()
{
    // Shaders meet through their TEXCOORD inputs, so a pixel shader that takes only TEXCOORD0 as
    // uv can follow PostProcessSimple.vsh. Direct3D 9 wants a ps_3_0 shader paired with a vs_3_0
    // one, and AmbientOcclusion.vsh is the only one here, so it also suits
    // AmbientOcclusionBlur.psh, which needs just its unchanged uv. Vertex and pixel constants are
    // separate registers, so both BlurGauss shaders can use c0 for different values.
    return {
        {"PostProcessSimple.vsh", kPostProcessSimpleVsh},
        {"PostProcessOffsets.vsh", kPostProcessOffsetsVsh},
        {"PostProcessBlur.psh", kPostProcessBlurPsh},
        {"BlurGauss.vsh", kBlurGaussVsh},
        {"BlurGauss.psh", kBlurGaussPsh},
        {"Downsample4x.vsh", kDownsample4xVsh},
        {"Downsample4x.psh", kDownsample4xPsh},
        {"HDRBrightPass.psh", kHdrBrightPassPsh},
        {"HDRFinalPass.psh", kHdrFinalPassPsh},
        {"PostAdditive.psh", kPostAdditivePsh},
        {"PostFilterTable.psh", kPostFilterTablePsh},
        {"AmbientOcclusion.vsh", kAmbientOcclusionVsh},
        {"AmbientOcclusion.psh", kAmbientOcclusionPsh},
        {"AmbientOcclusionBlur.psh", kAmbientOcclusionBlurPsh},
    };
}

} // namespace Zint
