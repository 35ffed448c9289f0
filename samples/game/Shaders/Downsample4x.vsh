// <version: vs_2_0>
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
