// <version: vs_3_0>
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
