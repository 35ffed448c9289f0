// <version: vs_3_0>
// Shadow-mask vertex shader of the sample game: the position, the texture coordinates, the lightmap coordinates
// (second texture coordinates) and the world position.

float4x4 TWorldViewProjection;
float4 TWorld[3];

struct VS_OUTPUT {
    float4 pos : POSITION;
    float2 uv : TEXCOORD0;
    float2 lightmap : TEXCOORD1;
    float3 world : TEXCOORD2;
};

VS_OUTPUT VS(float4 pos : POSITION, float3 normal : NORMAL, float2 uv : TEXCOORD0, float2 lightmap : TEXCOORD1)
{
    VS_OUTPUT o;
    o.pos = mul(pos, TWorldViewProjection);
    o.uv = uv;
    o.lightmap = lightmap;
    o.world = float3(dot(pos, TWorld[0]), dot(pos, TWorld[1]), dot(pos, TWorld[2]));
    return o;
}
