// <version: vs_3_0>
// Projector vertex shader of the sample game: the position, the texture coordinates, the position in the projector's
// texture (first projector transform) and in its shadow map (second).

float4x4 TWorldViewProjection;
float4x4 TProjectmapID1;
float4x4 TProjectmapID2;

struct VS_OUTPUT {
    float4 pos : POSITION;
    float2 uv : TEXCOORD0;
    float4 proj : TEXCOORD1;
    float4 shadow : TEXCOORD2;
};

VS_OUTPUT VS(float4 pos : POSITION, float3 normal : NORMAL, float2 uv : TEXCOORD0)
{
    VS_OUTPUT o;
    o.pos = mul(pos, TWorldViewProjection);
    o.uv = uv;
    o.proj = mul(pos, TProjectmapID1);
    o.shadow = mul(pos, TProjectmapID2);
    return o;
}
